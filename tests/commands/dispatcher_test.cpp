/*
 * Drives the dispatcher with a small table of its own, whose handlers echo their decoded
 * arguments, fail or throw. A call travels from a JSON body through the lookup by name and the
 * decoding of arguments to the handler, and its reply comes back through a callback, inline or
 * from a task. The fixture turns that callback into a blocking call, so most tests can compare one
 * reply with one expected text. The error texts are compared word for word, which makes their
 * wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "commands/dispatcher.hpp"
#include "support/core_fixture.hpp"

namespace zentik::commands {
namespace {

// A record argument as the interface sends it: snake_case fields, one optional.
struct Draft {
    std::string issue_key;
    std::int64_t duration_seconds = 0;
    std::optional<std::string> description;

    // The order of the names given to the reader matters: a record may also arrive as an array,
    // and ["A-1",60,"notes"] is then matched to them by position.
    static Result<Draft> from_arg(const json::Value& v) {
        json::ObjectReader r(v, "Draft", json::Where::NoPosition, {"issue_key", "duration_seconds", "description"});
        Draft d;
        d.issue_key = r.required_string("issue_key");
        d.duration_seconds = r.required_i64("duration_seconds");
        d.description = r.optional_string("description");
        // The reads above do not return early on a bad field. The error is asked for here, so the
        // draft must not be used before this check has passed.
        if (auto e = r.finish()) return err(*e);
        return d;
    }
};

// Handlers that echo what they received, so the tests see the decoded values.
Result<json::Json> echo_int(Context&, std::int64_t v) { return json::Json(v); }
Result<json::Json> echo_uint(Context&, std::uint64_t v) { return json::Json(v); }
// Gives a text for an absent value, so the tests can tell it from any number, including 0.
Result<json::Json> echo_count(Context&, std::optional<std::uint32_t> v) {
    return v ? json::Json(*v) : json::Json("not given");
}
Result<json::Json> echo_flag(Context&, bool v) { return json::Json(v); }
Result<json::Json> echo_list(Context&, std::vector<std::string> v) { return json::Json(v); }
Result<json::Json> echo_opt_text(Context&, std::optional<std::string> v) {
    return v ? json::Json(*v) : json::Json("not given");
}
// The keys come out in the order they are set here, and the expected texts rely on it:
// "description" stays last although it sorts first.
Result<json::Json> echo_draft(Context&, Draft d) {
    json::Json j;
    j["issue_key"] = d.issue_key;
    j["duration_seconds"] = d.duration_seconds;
    j["description"] = d.description ? json::Json(*d.description) : json::Json(nullptr);
    return j;
}
Result<json::Json> echo_two(Context&, std::string a, std::int64_t b) { return json::Json::array({a, b}); }
Result<json::Json> no_args(Context&) { return json::Json("ran"); }
// A reply written as text, as long listings are.
Result<json::Rendered> written(Context&, std::string text) { return json::Rendered{std::move(text)}; }
Status fails(Context&) { return err("it failed"); }
Status throws(Context&) { throw std::runtime_error("library exploded"); }
// Atomic because the handler runs as a task, away from the test that reads the counter.
std::atomic<int> side_effects{0};
Status counts(Context&, std::string) {
    ++side_effects;
    return ok_status();
}

// Each entry ties a handler to the JSON keys it reads, in the order of its parameters after the
// context. The throwing handler is entered twice, so an escaping exception is tested both as a
// task and in the dispatcher.
const std::vector<CommandEntry>& test_table() {
    static const std::vector<CommandEntry> t = {
        command<&echo_int, A<"durationSeconds", Int>>("echo_int", RunMode::Task),
        command<&echo_uint, A<"seq", UInt>>("echo_uint", RunMode::Task),
        command<&echo_count, A<"maxResults", Opt<SmallCount>>>("echo_count", RunMode::Task),
        command<&echo_flag, A<"hold", Flag>>("echo_flag", RunMode::Dispatcher),
        command<&echo_list, A<"ids", TextList>>("echo_list", RunMode::Task),
        command<&echo_opt_text, A<"issueKey", Opt<Text>>>("echo_opt_text", RunMode::Task),
        command<&echo_draft, A<"item", Rec<Draft>>>("echo_draft", RunMode::Task),
        command<&echo_two, A<"name", Text>, A<"count", Int>>("echo_two", RunMode::Task),
        command<&no_args>("no_args", RunMode::Task),
        command<&fails>("fails", RunMode::Task),
        command<&throws>("throws", RunMode::Task),
        command<&throws>("throws_inline", RunMode::Dispatcher),
        command<&counts, A<"key", Text>>("counts", RunMode::Task),
        command<&written, A<"text", Text>>("written", RunMode::Task),
    };
    return t;
}

class DispatcherTest : public ::testing::Test {
protected:
    Reply call(const std::string& name, const std::string& args) {
        Body body;
        body.value = json::parse(args).value();
        return call_body(name, std::move(body));
    }
    // Waits for the reply, whichever way the command runs. A command that never replied would hang
    // here, and a second reply would make set_value throw.
    Reply call_body(const std::string& name, Body body) {
        std::promise<Reply> p;
        auto f = p.get_future();
        bool known =
            dispatcher.dispatch(name, std::move(body), core.context(), [&p](Reply r) { p.set_value(std::move(r)); });
        // For an unknown name dispatch returns false and gives no reply, so waiting on the future
        // would not end. The error is built here instead.
        if (!known) return err(not_found_error(name));
        return f.get();
    }
    testing::CoreFixture core;
    // Declared after the core, so it is destroyed first and the core's context outlives it.
    Dispatcher dispatcher{test_table()};
};

struct Case {
    const char* name;
    const char* args;
    const char* expected;  // the result as JSON text, or "!" + the error text
};

TEST_F(DispatcherTest, DecodesArgumentsOrFailsWithTheFixedTexts) {
    // The rows sit on the edges of each type. A whole number written as 90.0 is still refused as
    // an integer, 4294967295 is the largest u32 and 4294967296 is refused. A missing key and an
    // explicit null mean the same to an optional argument, but give two different errors for a
    // required one.
    const Case cases[] = {
        {"echo_int", R"({"durationSeconds":90})", "90"},
        {"echo_int", R"({"durationSeconds":-9223372036854775808})", "-9223372036854775808"},
        {"echo_int", R"({"durationSeconds":90.5})",
         "!invalid args `durationSeconds` for command `echo_int`: invalid type: floating point `90.5`, expected i64"},
        {"echo_int", R"({"durationSeconds":"90"})",
         "!invalid args `durationSeconds` for command `echo_int`: invalid type: string \"90\", expected i64"},
        {"echo_int", R"({"durationSeconds":90.0})",
         "!invalid args `durationSeconds` for command `echo_int`: invalid type: floating point `90.0`, expected i64"},
        {"echo_int", R"({})",
         "!invalid args `durationSeconds` for command `echo_int`: command echo_int missing required key "
         "durationSeconds"},
        {"echo_int", R"({"durationSeconds":null})",
         "!invalid args `durationSeconds` for command `echo_int`: invalid type: null, expected i64"},
        {"echo_uint", R"({"seq":18446744073709551615})", "18446744073709551615"},
        {"echo_uint", R"({"seq":-1})",
         "!invalid args `seq` for command `echo_uint`: invalid value: integer `-1`, expected u64"},
        {"echo_count", R"({})", R"("not given")"},
        {"echo_count", R"({"maxResults":null})", R"("not given")"},
        {"echo_count", R"({"maxResults":4294967295})", "4294967295"},
        {"echo_count", R"({"maxResults":-1})",
         "!invalid args `maxResults` for command `echo_count`: invalid value: integer `-1`, expected u32"},
        {"echo_count", R"({"maxResults":4294967296})",
         "!invalid args `maxResults` for command `echo_count`: invalid value: integer `4294967296`, expected u32"},
        {"echo_flag", R"({"hold":true})", "true"},
        {"echo_flag", R"({"hold":"true"})",
         "!invalid args `hold` for command `echo_flag`: invalid type: string \"true\", expected a boolean"},
        {"echo_list", R"({"ids":["a","b"]})", R"(["a","b"])"},
        {"echo_list", R"({"ids":["a",1]})",
         "!invalid args `ids` for command `echo_list`: invalid type: integer `1`, expected a string"},
        {"echo_opt_text", R"({"issueKey":null})", R"("not given")"},
        {"echo_opt_text", R"({"issueKey":"PROJ-1"})", R"("PROJ-1")"},
        {"echo_opt_text", R"({"issueKey":5})",
         "!invalid args `issueKey` for command `echo_opt_text`: invalid type: integer `5`, expected a string"},
        {"echo_draft", R"({"item":{"issue_key":"A-1","duration_seconds":60}})",
         R"({"issue_key":"A-1","duration_seconds":60,"description":null})"},
        {"echo_draft", R"({"item":["A-1",60,"notes"]})",
         R"({"issue_key":"A-1","duration_seconds":60,"description":"notes"})"},
        {"echo_draft", R"({"item":{"issue_key":"A-1"}})",
         "!invalid args `item` for command `echo_draft`: missing field `duration_seconds`"},
        // Arguments are decoded in declaration order and the first failure wins.
        {"echo_two", R"({"count":"x"})",
         "!invalid args `name` for command `echo_two`: command echo_two missing required key name"},
        {"echo_two", R"({"name":"n","count":"x"})",
         "!invalid args `count` for command `echo_two`: invalid type: string \"x\", expected i64"},
        // Keys a command does not read are ignored.
        {"no_args", R"({"x":1})", R"("ran")"},
        {"no_args", R"([1,2])", R"("ran")"},
        {"fails", R"({})", "!it failed"},
        // An exception that escapes a library still ends in exactly one reply.
        {"throws", R"({})", "!throws failed: library exploded"},
        {"throws_inline", R"({})", "!throws_inline failed: library exploded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        Reply r = call(c.name, c.args);
        std::string expected = c.expected;
        // No JSON text begins with "!", so the mark cannot be confused with an expected result.
        if (expected.starts_with("!")) {
            ASSERT_FALSE(r.ok()) << r.value().dump();
            EXPECT_EQ(r.error(), expected.substr(1));
            // Every refusal of an argument carries invalid_args; a command's own failure keeps its code.
            const ErrorCode code =
                expected.starts_with("!invalid args") ? ErrorCode::invalid_args : ErrorCode::internal;
            // Compares the names of the codes, so a mismatch prints readable text.
            EXPECT_EQ(error_code_name(r.code()), error_code_name(code));
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            // Compares the compact text, so the key order and the number format count as well as
            // the values.
            EXPECT_EQ(r.value().dump(), expected);
        }
    }
}

TEST_F(DispatcherTest, WrittenRepliesGoOutAsWrittenAndReadAsValues) {
    // The escape is resolved when the arguments are parsed, so the handler receives the accented
    // letter as the two bytes C3 A9 and returns its text in that form.
    Reply r = call("written", R"({"text":"[{\"id\":1,\"t\":\"caf\u00e9\"},null]"})");
    ASSERT_TRUE(r.ok());
    std::string utf8, ascii;
    r.write_value(utf8, false);
    r.write_value(ascii, true);
    EXPECT_EQ(utf8, "[{\"id\":1,\"t\":\"caf\xC3\xA9\"},null]");
    EXPECT_EQ(ascii, R"([{"id":1,"t":"caf\u00e9"},null])");
    // Read as a DOM through a copy and through the reply itself; the text is unchanged by reading.
    const Reply copy = r;
    EXPECT_EQ(copy->dump(), utf8);
    // Reading by index makes the reply parse its text, and the write below must still give the
    // original bytes.
    EXPECT_EQ((*r)[0]["id"], 1);
    std::string again;
    r.write_value(again, false);
    EXPECT_EQ(again, utf8);
}

TEST_F(DispatcherTest, NamesMatchExactlyByteForByte) {
    // Near misses of one real name: another case, a trailing space or newline, a dropped
    // underscore, a missing last letter and an empty name.
    for (const char* name : {"Echo_int", "echo_int ", "echoint", "echo_in", "", "echo_int\n"}) {
        SCOPED_TRACE(name);
        // The arguments would suit "echo_int", so a lookup that was too lenient would succeed and
        // fail the test.
        Reply r = call(name, R"({"durationSeconds":1})");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Command " + std::string(name) + " not found");
    }
}

TEST_F(DispatcherTest, AnArgumentErrorStopsTheCommandBeforeItRuns) {
    // The counter lives as long as the program, so it is set back here rather than relying on its
    // initial value.
    side_effects = 0;
    EXPECT_FALSE(call("counts", R"({"key":1})").ok());
    EXPECT_FALSE(call("counts", R"({})").ok());
    EXPECT_EQ(side_effects.load(), 0);
    // The valid call shows that the handler does count, without which the zero above would prove
    // nothing.
    EXPECT_TRUE(call("counts", R"({"key":"k"})").ok());
    EXPECT_EQ(side_effects.load(), 1);
}

TEST_F(DispatcherTest, BytesPayloadFailsCommandsThatReadArguments) {
    Body bytes;
    bytes.bytes = true;
    // The body is passed as a copy, because the same payload is used again for "no_args" below.
    Reply r = call_body("echo_flag", bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "invalid args `hold` for command `echo_flag`: command echo_flag expected a value for key hold but the "
              "IPC call used a bytes payload");
    // A command without arguments does not look at the body, so the kind of payload does not
    // matter to it.
    EXPECT_TRUE(call_body("no_args", bytes).ok());
}

TEST_F(DispatcherTest, DispatcherCommandsReplyBeforeDispatchReturns) {
    // A plain bool without any waiting is enough only because the reply must arrive on this thread
    // before dispatch returns.
    bool replied = false;
    Body body;
    body.value = json::parse(R"({"hold":false})").value();
    ASSERT_TRUE(dispatcher.dispatch("echo_flag", std::move(body), core.context(), [&](Reply r) {
        // A failed assertion leaves just the callback. The flag then stays false, and the check
        // after the dispatch fails as well.
        ASSERT_TRUE(r.ok());
        replied = true;
    }));
    EXPECT_TRUE(replied);
}

TEST_F(DispatcherTest, TaskCommandsRunConcurrentlyAndEachRepliesOnce) {
    constexpr int kCalls = 32;
    std::atomic<int> replies{0};
    // One promise per call: a missing reply leaves its future waiting, and a second one for the
    // same call would throw in set_value.
    std::vector<std::promise<void>> done(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        Body body;
        body.value = json::parse("{\"durationSeconds\":" + std::to_string(i) + "}").value();
        // The index is captured by value because the loop has moved on by the time a task replies.
        // The rest is captured by reference and must stay alive until the waits below are over.
        dispatcher.dispatch("echo_int", std::move(body), core.context(), [&, i](Reply r) {
            EXPECT_EQ(r.value().get<int>(), i);
            // Counted before the promise is fulfilled, so once all futures are ready the total is
            // complete.
            ++replies;
            done[i].set_value();
        });
    }
    for (auto& d : done) d.get_future().wait();
    EXPECT_EQ(replies.load(), kCalls);
}

}  // namespace
}  // namespace zentik::commands
