#include <gtest/gtest.h>

#include <vector>

#include "app/bridge_protocol.hpp"

namespace zentik::app {
namespace {

TEST(BridgeProtocol, ParsesCommandMessages) {
    struct Case {
        const char* text;
        bool ok;
        const char* cmd;
        const char* args;  // as JSON
    };
    const Case cases[] = {
        {R"({"cmd":"settings_get","args":{"key":"theme"}})", true, "settings_get", R"({"key":"theme"})"},
        {R"({"cmd":"quit_app"})", true, "quit_app", "{}"},
        {R"({"cmd":"quit_app","args":null})", true, "quit_app", "{}"},
        {R"({"cmd":"x","args":[1]})", true, "x", "[1]"},
        {R"({"args":{}})", false, "", ""},
        {R"({"cmd":5})", false, "", ""},
        {R"(["cmd"])", false, "", ""},
        {"not json", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        auto r = parse_bridge_message(c.text);
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r->cmd, c.cmd);
        EXPECT_EQ(r->args.to_json().dump(), json::Json::parse(c.args).dump()) << c.text;
    }
}

TEST(BridgeProtocol, EnvelopesAreJsonThatSurvivesAnyText) {
    EXPECT_EQ(json::Json::parse(ok_envelope(nullptr)), json::Json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(json::Json::parse(ok_envelope(json::Json::array({1, "a"}))),
              json::Json::parse(R"({"ok":true,"value":[1,"a"]})"));
    EXPECT_EQ(json::Json::parse(error_envelope("Command x not found")),
              json::Json::parse(R"({"ok":false,"error":"Command x not found"})"));
    // Broken UTF-8 in an error is replaced rather than failing the reply.
    auto broken = json::Json::parse(error_envelope("bad \xFF byte"));
    EXPECT_EQ(broken["error"], "bad \xEF\xBF\xBD byte");
    // Line and paragraph separators never appear raw in script text.
    std::string sep = ok_envelope(std::string("a\xE2\x80\xA8" "b"));
    EXPECT_EQ(sep.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(sep.find("\\u2028"), std::string::npos);
}

TEST(BridgeProtocol, ReplyEnvelopesReadTheSameWhetherDomOrWritten) {
    // The envelope as an object holding the value dumps, which is what the
    // page has always been sent.
    auto as_object = [](const json::Json& v) {
        json::Json env = json::Json::object();
        env["ok"] = true;
        env["value"] = v;
        return env.dump(-1, ' ', true, json::Json::error_handler_t::replace);
    };
    json::Json row = json::Json::object();
    row["id"] = 7;
    row["title"] = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8 \x7f \"q\" \\ \n";
    row["broken"] = "lone \xFF and cut \xE2\x82";
    row["none"] = nullptr;
    row["flag"] = false;
    const std::vector<json::Json> values = {nullptr, json::Json::array(), json::Json::array({row, row}), row,
                                            "text \xE2\x80\xA9", -9223372036854775807LL - 1};
    for (const auto& v : values) {
        SCOPED_TRACE(v.dump(-1, ' ', true, json::Json::error_handler_t::replace));
        const std::string want = as_object(v);
        EXPECT_EQ(ok_envelope(v), want);
        EXPECT_EQ(ok_envelope(commands::Reply(v)), want);
        EXPECT_EQ(ok_envelope(commands::Reply(json::Rendered{json::dump_text(v, false)})), want);
    }
}

TEST(BridgeProtocol, EventScriptCallsTheDispatchEntryPoint) {
    const std::string prefix = "window.__zentik && window.__zentik.dispatch(";
    struct Case {
        std::optional<std::string> target;
        const char* want_json;
    };
    const Case cases[] = {
        {std::nullopt, R"({"event":"settings-changed","payload":{"refreshTasks":true},"windowLabel":null})"},
        {std::string("main"), R"({"event":"settings-changed","payload":{"refreshTasks":true},"windowLabel":"main"})"},
    };
    for (const auto& c : cases) {
        std::string script = event_dispatch_script("settings-changed", json::Json{{"refreshTasks", true}}, c.target);
        ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
        ASSERT_EQ(script.substr(script.size() - 2), ");");
        std::string arg = script.substr(prefix.size(), script.size() - prefix.size() - 2);
        EXPECT_EQ(json::Json::parse(arg), json::Json::parse(c.want_json));
    }
}

TEST(BridgeProtocol, StartScriptQuotesTheLabel) {
    std::string script = page_start_script("team-stats");
    EXPECT_NE(script.find(R"(value: "team-stats")"), std::string::npos) << script;
    EXPECT_NE(script.find("window.__zentik = {dispatch:"), std::string::npos);
    // A label can never end the string it is placed in.
    std::string odd = page_start_script("a\"b</script>");
    EXPECT_NE(odd.find(R"(value: "a\"b</script>")"), std::string::npos) << odd;
}

}  // namespace
}  // namespace zentik::app
