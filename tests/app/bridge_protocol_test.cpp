/*
 * Covers the text that crosses between the page and the app in both directions. A page message is
 * parsed into a command and its arguments; results and failures go back as JSON envelopes, and
 * events and start-up settings go out as script text. Most checks parse the JSON again and compare
 * values, so key order and spacing do not matter. The reply test is the exception: it compares
 * bytes, because several ways of writing one reply must agree exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bridge_protocol.hpp"

#include <set>

namespace zentik::app {
namespace {

// Only cmd is required, and it must be a string inside an object. Absent and null args both read
// as an empty object, while args of another shape, such as [1], pass through for the command to
// judge.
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
        // Has to stop the test on a mismatch, because the lines below read the parsed message
        // through r.
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r->cmd, c.cmd);
        EXPECT_EQ(r->args.to_json().dump(), json::Json::parse(c.args).dump()) << c.text;
    }
}

TEST(BridgeProtocol, RefusesAMessageAboveTheLimitBeforeReadingIt) {
    // {"cmd":"create_worklog","args":{"description":"xxx…"}} of exactly `size` bytes.
    auto message = [](std::size_t size) {
        const std::string head = R"({"cmd":"create_worklog","args":{"description":")", tail = R"("}})";
        // The fixed parts take 47 and 3 bytes, so a message at the limit holds 67,108,814 x's. A
        // size under 50 would wrap the unsigned subtraction, so callers must ask for more.
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // Written out as 67,108,864 instead of taken from the constant, so a change to the constant
    // shows up here. The limit is inclusive: that many bytes are accepted and one more is refused.
    const std::size_t limit = 64u * 1024 * 1024;
    EXPECT_EQ(kMaxBridgeMessageBytes, limit);
    const struct {
        std::string text;
        std::string error;  // empty: taken
    } cases[] = {
        {message(limit), ""},
        {message(limit + 1), "The request is too large (more than 64 MiB)."},
        {message(100'000'000), "The request is too large (more than 64 MiB)."},
        // Not even JSON: the size is what is refused, before any parsing.
        {std::string(limit + 1, '['), "The request is too large (more than 64 MiB)."},
    };
    for (const auto& c : cases) {
        auto r = parse_bridge_message(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r->cmd, "create_worklog");
        } else {
            // Reports the length on failure, as printing the text would put over 64 MiB in the
            // log.
            ASSERT_FALSE(r.ok()) << c.text.size();
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(BridgeProtocol, EnvelopesAreJsonThatSurvivesAnyText) {
    EXPECT_EQ(json::Json::parse(ok_envelope(nullptr)), json::Json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(json::Json::parse(ok_envelope(json::Json::array({1, "a"}))),
              json::Json::parse(R"({"ok":true,"value":[1,"a"]})"));
    EXPECT_EQ(json::Json::parse(error_envelope("Command x not found")),
              json::Json::parse(R"({"ok":false,"error":{"code":"internal","message":"Command x not found"}})"));
    // Broken UTF-8 in an error is replaced rather than failing the reply.
    auto broken = json::Json::parse(error_envelope("bad \xFF byte"));
    EXPECT_EQ(broken["error"]["message"], "bad \xEF\xBF\xBD byte");
    // Line and paragraph separators never appear raw in script text.
    std::string sep = ok_envelope(std::string("a\xE2\x80\xA8"
                                              "b"));
    // JSON allows U+2028 unescaped inside a string, but older JavaScript engines end the line
    // there, which would break a script holding the reply. The envelope must therefore carry the
    // six-character escape checked next.
    EXPECT_EQ(sep.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_NE(sep.find("\\u2028"), std::string::npos);
}

// A failed command reaches the page as {code, message}: the code the interface
// decides on, the text exactly as the command made it.
TEST(BridgeProtocol, ErrorEnvelopesCarryTheCodeBesideTheText) {
    struct Case {
        Error error;
        const char* want;
    } cases[] = {
        {err("No active timer"), R"({"ok":false,"error":{"code":"internal","message":"No active timer"}})"},
        {err(ErrorCode::database_busy, "error returned from database: (code: 5) database is locked"),
         R"({"ok":false,"error":{"code":"database_busy","message":"error returned from database: (code: 5) database is locked"}})"},
        {err(ErrorCode::keyring, "Failed to save to keyring: locked"),
         R"({"ok":false,"error":{"code":"keyring","message":"Failed to save to keyring: locked"}})"},
        {err(ErrorCode::rate_limited, "Server error: 429 Too Many Requests"),
         R"({"ok":false,"error":{"code":"rate_limited","message":"Server error: 429 Too Many Requests"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(json::Json::parse(error_envelope(c.error)), json::Json::parse(c.want));
        // Passing message and code separately must give the same envelope as passing the Error
        // whole.
        EXPECT_EQ(json::Json::parse(error_envelope(c.error.message, c.error.code)), json::Json::parse(c.want));
    }
}

// Every code has its own name on the wire, which the interface's list holds.
TEST(BridgeProtocol, EveryErrorCodeHasOneName) {
    std::set<std::string_view> names;
    for (const auto& [code, name] : kErrorCodes) {
        EXPECT_EQ(error_code_name(code), name);
        EXPECT_EQ(error_code_named(name), code) << name;  // a stored name reads back as its code
        // insert reports false for a name already in the set, which is how two codes sharing one
        // name are caught.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(names.size(), kErrorCodes.size());
    // Lookup is exact: a capital letter, a space in place of the underscore or a trailing space
    // all give no code.
    for (std::string_view unknown : {"", "Internal", "not found", "auth_expired "})
        EXPECT_EQ(error_code_named(unknown), std::nullopt) << unknown;
}

// Words put before a failure's text leave its code as it was.
TEST(BridgeProtocol, PrefixedErrorKeepsItsCode) {
    const Error e = prefixed("Request failed: ", err(ErrorCode::network, "Connection refused"));
    EXPECT_EQ(e.message, "Request failed: Connection refused");
    EXPECT_EQ(e.code, ErrorCode::network);
}

TEST(BridgeProtocol, ReplyEnvelopesReadTheSameWhetherDomOrWritten) {
    // The envelope as an object holding the value dumps, which is what the
    // page has always been sent.
    auto as_object = [](const json::Json& v) {
        json::Json env = json::Json::object();
        env["ok"] = true;
        env["value"] = v;
        // No indentation, everything outside ASCII escaped, and invalid UTF-8 replaced where the
        // default would throw. This output is the reference for the three forms below.
        return env.dump(-1, ' ', true, json::Json::error_handler_t::replace);
    };
    json::Json row = json::Json::object();
    row["id"] = 7;
    // Mixes what escaping can get wrong: a two-byte character, an emoji that needs a surrogate
    // pair, U+2028, DEL, quotes, a backslash and a newline.
    row["title"] = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8 \x7f \"q\" \\ \n";
    // One stray byte and one sequence cut short after two of its three bytes, so both kinds of
    // replacement must match.
    row["broken"] = "lone \xFF and cut \xE2\x82";
    row["none"] = nullptr;
    row["flag"] = false;
    // The last value is the lowest 64-bit integer. It is written as a subtraction because
    // 9223372036854775808 does not fit in a long long before the minus sign applies.
    const std::vector<json::Json> values = {nullptr, json::Json::array(), json::Json::array({row, row}),
                                            row,     "text \xE2\x80\xA9", -9223372036854775807LL - 1};
    for (const auto& v : values) {
        SCOPED_TRACE(v.dump(-1, ' ', true, json::Json::error_handler_t::replace));
        const std::string want = as_object(v);
        EXPECT_EQ(ok_envelope(v), want);
        EXPECT_EQ(ok_envelope(commands::Reply(v)), want);
        // Here the value arrives as finished JSON text, so the envelope has to be written around
        // it without a document to dump.
        EXPECT_EQ(ok_envelope(commands::Reply(json::Rendered{json::dump_text(v, false)})), want);
    }
}

TEST(BridgeProtocol, EventScriptCallsTheDispatchEntryPoint) {
    // The guard before && makes the script do nothing in a page where window.__zentik has not been
    // set up.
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
        // The nested braces build an object, since a list of pairs that start with a string is
        // read as keys and values. An absent target must show up as a null windowLabel, not as a
        // missing key.
        std::string script = event_dispatch_script("settings-changed", json::Json{{"refreshTasks", true}}, c.target);
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test. It and the next check must hold before the argument is cut out below.
        ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
        ASSERT_EQ(script.substr(script.size() - 2), ");");
        // Drops the prefix and the closing two characters, leaving the single JSON argument.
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

TEST(BridgeProtocol, ThemeStartScriptMarksOnlyAChosenTheme) {
    struct Case {
        const char* theme;
        const char* want_script;
        // Absent whenever want_script is empty: a theme that is not chosen sets neither the
        // attribute nor a background.
        std::optional<std::string_view> want_background;
    };
    const Case cases[] = {
        {"dark", "document.documentElement && document.documentElement.setAttribute('data-theme', 'dark');\n",
         "#1c1c1e"},
        {"light", "document.documentElement && document.documentElement.setAttribute('data-theme', 'light');\n",
         "#ffffff"},
        // The desktop decides, and nothing else may reach the script.
        {"system", "", std::nullopt},
        {"", "", std::nullopt},
        {"dark'); alert(1); ('", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the exact words dark and light yield a script. Any other text in the table gives an
        // empty one, so the input is never pasted into the script.
        EXPECT_EQ(theme_start_script(c.theme), c.want_script) << c.theme;
        EXPECT_EQ(theme_background(c.theme), c.want_background) << c.theme;
    }
}

}  // namespace
}  // namespace zentik::app
