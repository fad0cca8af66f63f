// Sign-in to the vendor service: the device-flow relay, and the session kept
// as a keyring entry plus the e-mail setting.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

#include "jira/jira_core_fixture.hpp"
#include "support/raw_http_server.hpp"

namespace zentik::commands {
namespace {

using nlohmann::json;
using testing::JiraCoreTest;
using testing::Reply;

constexpr const char* kStart = "/api/v1/auth/device";
constexpr const char* kPoll = "/api/v1/auth/device/token";

class AuthTest : public JiraCoreTest {
protected:
    // Folds success and failure into one string, so a table row can expect either. The JSON is
    // compared as text, which makes member order part of the check. The type is qualified because
    // plain Reply here means the fake server's HTTP reply.
    std::string answer(const commands::Reply& r) { return r.ok() ? r->dump() : r.error(); }
};

TEST_F(AuthTest, StartAnswers) {
    struct Case {
        Reply reply;
        std::string want;  // the JSON answer, or the error
    };
    // Wrong types, a negative number, a fraction and null all fall back to a default: empty text,
    // 600 for expires_in, 5 for interval. A missing verification address also becomes empty and is
    // accepted; only an address that is present must be https.
    const Case cases[] = {
        {Reply::json(R"({"device_code":"dc","user_code":"ABCD-1234","verification_url":"https://v.example/act",)"
                     R"("expires_in":900,"interval":3})"),
         R"({"device_code":"dc","user_code":"ABCD-1234","verification_url":"https://v.example/act",)"
         R"("expires_in":900,"interval":3})"},
        // 201 is a success; junk members take their defaults.
        {Reply::json(R"({"device_code":12,"expires_in":-5,"interval":2.5,"extra":true})", 201),
         R"({"device_code":"","user_code":"","verification_url":"","expires_in":600,"interval":5})"},
        {Reply::json(R"({"device_code":"d","expires_in":null,"interval":"7"})"),
         R"({"device_code":"d","user_code":"","verification_url":"","expires_in":600,"interval":5})"},
        // The body of a refusal is not read.
        {Reply::text(404, "<html>"), "Server error: 404 Not Found"},
        {Reply::json("{}", 500), "Server error: 500 Internal Server Error"},
        {Reply::json("{}", 599), "Server error: 599 <unknown status code>"},
        // Opened in the browser: never anything but https.
        {Reply::json(R"({"device_code":"d","verification_url":"http://v.example/act"})"),
         "Failed to start device flow: the verification address is not an https address"},
        {Reply::json(R"x({"device_code":"d","verification_url":"javascript:alert(1)"})x"),
         "Failed to start device flow: the verification address is not an https address"},
    };
    // Every row reuses the same path, so each route call has to take the place of the one before
    // it.
    for (const auto& c : cases) {
        vendor.route("POST", kStart, c.reply);
        EXPECT_EQ(answer(call("auth_start_device_flow")), c.want);
    }
    vendor.route("POST", kStart, Reply::text(200, "not json"));
    auto broken = call("auth_start_device_flow");
    ASSERT_FALSE(broken.ok());
    // rfind with position 0 is a starts-with test; the parser's own wording after the prefix is
    // left open.
    EXPECT_EQ(broken.error().rfind("Failed to parse response: ", 0), 0u) << broken.error();

    // The rows all send the same request, so looking at the first one is enough. It must carry no
    // authorization header, as nobody is signed in yet.
    auto sent = vendor.requests_to("POST", kStart).at(0);
    EXPECT_EQ(json::parse(sent.body), json({{"client_name", "Zentik Time Tracker"}}));
    EXPECT_EQ(sent.header("content-type").value_or(""), "application/json");
    EXPECT_FALSE(sent.header("authorization").has_value());
    EXPECT_TRUE(sent.query.empty());
}

TEST_F(AuthTest, PollAnswers) {
    struct Case {
        Reply reply;
        std::string want;
    };
    // With a JSON object body, 200 means approved; otherwise a status named in the body wins over
    // the HTTP code, as in the 500 row that answers slow_down. Failing that, 404, 410 and 428 have
    // their own words and the other codes shown give error. A token is passed on only with
    // approval: the 428 row carries one and it is dropped.
    const Case cases[] = {
        {Reply::json(R"({"token":"tok-1","email":"ann@example.com"})"),
         R"({"status":"approved","token":"tok-1","email":"ann@example.com"})"},
        // Approved without a usable token: the interface keeps polling.
        {Reply::json(R"({"token":5})"), R"({"status":"approved","token":null,"email":null})"},
        {Reply::json("{}", 404), R"({"status":"invalid","token":null,"email":null})"},
        {Reply::json("{}", 410), R"({"status":"expired","token":null,"email":null})"},
        {Reply::json(R"({"token":"x"})", 428), R"({"status":"authorization_pending","token":null,"email":null})"},
        {Reply::json(R"({"status":"slow_down"})", 500), R"({"status":"slow_down","token":null,"email":null})"},
        {Reply::json("{}", 500), R"({"status":"error","token":null,"email":null})"},
        // Only 200 approves.
        {Reply::json(R"({"token":"t","email":"e"})", 201), R"({"status":"error","token":null,"email":null})"},
    };
    for (const auto& c : cases) {
        vendor.route("POST", kPoll, c.reply);
        EXPECT_EQ(answer(call("auth_poll_device_token", R"({"deviceCode":"dc-9"})")), c.want);
    }
    // The body is read as JSON whatever the status: one that is not JSON is a
    // parse failure, also where the status alone would have said enough.
    const Reply not_json[] = {
        Reply::text(200, "not json"),
        Reply::text(404, "gone"),
        Reply::empty(428),
        Reply::text(410, "<html>expired</html>", "text/html"),
        Reply::text(500, "<html><body>Internal error</body></html>", "text/html"),
        Reply::text(429, "slow down"),
    };
    for (const auto& reply : not_json) {
        vendor.route("POST", kPoll, reply);
        auto broken = call("auth_poll_device_token", R"({"deviceCode":"dc-9"})");
        // The prefix is 26 characters long. An unexpected success becomes an empty string, so it
        // fails the comparison rather than reading an error that is not there.
        EXPECT_EQ(broken.ok() ? "" : broken.error().substr(0, 26), "Failed to parse response: ")
            << reply.status << " " << answer(broken);
    }
    // The command takes deviceCode, while the vendor is sent device_code.
    EXPECT_EQ(json::parse(vendor.requests_to("POST", kPoll).at(0).body), json({{"device_code", "dc-9"}}));
    // Polling stores nothing: saving is the interface's next step.
    EXPECT_TRUE(keyring->entries().empty());
    EXPECT_TRUE(all_settings().empty());
}

// A sign-in that fails tells why: a cut answer or a time-out after the status
// came is the transfer's failure for both calls, never "Failed to parse
// response"; the start looks at the status (a 500 page) before the body.
TEST_F(AuthTest, SignInFailuresTellTheirCause) {
    const std::string html = "<html><body>Internal error</body></html>";
    // Promises 200 bytes but carries 20, stopping inside a member name. Parsing what arrived would
    // also fail, so the test can tell whether the transfer error is reported first.
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n"
                            R"({"token":"tok-1","em)";
    struct Case {
        const char* name;
        // Called only when its row is reached, so each raw server is started for its own row and
        // not while the table is built.
        std::function<std::string()> serve;  // points the vendor somewhere; gives its address
        std::string start_error;             // or its prefix when `prefix`
        std::string poll_error;
        ErrorCode code;
        bool prefix;
    };
    // Declared before the table because the rows' functions capture it by reference, and kept
    // outside them so that the server stays up during the calls.
    std::unique_ptr<testing::RawHttpServer> raw;
    const Case cases[] = {
        {"500 page",
         [&] {
             vendor.route("POST", kStart, Reply::text(500, html, "text/html"));
             vendor.route("POST", kPoll, Reply::text(500, html, "text/html"));
             return vendor.base_url();
         },
         "Server error: 500 Internal Server Error", "", ErrorCode::internal, false},
        {"cut answer",
         [&] {
             raw = std::make_unique<testing::RawHttpServer>(cut, false);
             return raw->base_url();
         },
         "Failed to start device flow: ", "Failed to poll device token: ", ErrorCode::network, true},
        {"time-out after the status",
         [&] {
             // Sends the same bytes as the row above; only the flag differs, and this row must end
             // through the client's time limit.
             raw = std::make_unique<testing::RawHttpServer>(cut, true);
             return raw->base_url();
         },
         "Failed to start device flow: ", "Failed to poll device token: ", ErrorCode::network, true},
    };
    for (const auto& c : cases) {
        http::ClientOptions options;
        // Kept short so that the time-out row fails quickly.
        options.total_timeout = std::chrono::milliseconds(500);
        rebuild(options, c.serve());
        std::vector<std::pair<const char*, std::string>> calls;
        // An empty expectation leaves the call out. The 500 page does so for polling, where a body
        // that is not JSON is rightly a parse failure, as PollAnswers shows, and would break the
        // check against "parse" below.
        if (!c.poll_error.empty()) calls.emplace_back("auth_poll_device_token", c.poll_error);
        if (!c.start_error.empty()) calls.emplace_back("auth_start_device_flow", c.start_error);
        for (const auto& [command, want] : calls) {
            auto r =
                call(command, std::string(command) == "auth_poll_device_token" ? R"({"deviceCode":"dc-9"})" : "{}");
            ASSERT_FALSE(r.ok()) << c.name << " " << command;
            if (c.prefix) {
                EXPECT_EQ(r.error().rfind(want, 0), 0u) << c.name << " " << command << ": " << r.error();
                // A bare prefix is not enough: some text naming the cause must follow it.
                EXPECT_GT(r.error().size(), want.size()) << c.name << " " << command << ": the cause is named";
            } else {
                EXPECT_EQ(r.error(), want) << c.name << " " << command;
            }
            EXPECT_EQ(r.code(), c.code) << c.name << " " << command << ": " << r.error();
            // Searches the whole message, so a parse error tucked in behind the right prefix is
            // caught too.
            EXPECT_EQ(r.error().find("parse"), std::string::npos) << c.name << " " << command << ": " << r.error();
        }
        // Stops this row's server before the next one starts; after the 500 page there is none and
        // this does nothing.
        raw.reset();
    }
}

TEST_F(AuthTest, VendorUnreachable) {
    int dead_port = 0;
    {
        // Takes a port and gives it up at the end of the scope, which leaves an address where
        // nothing should be listening.
        testing::FakeHttpServer gone;
        dead_port = gone.port();
    }
    rebuild({}, "http://127.0.0.1:" + std::to_string(dead_port));
    auto s = call("auth_start_device_flow");
    // Both prefixes in this test are 29 characters long, and a call that succeeds compares as
    // empty and fails.
    EXPECT_EQ(s.ok() ? "" : s.error().substr(0, 29), "Failed to start device flow: ");
    auto p = call("auth_poll_device_token", R"({"deviceCode":"d"})");
    EXPECT_EQ(p.ok() ? "" : p.error().substr(0, 29), "Failed to poll device token: ");
}

// A session has two halves, the token in the keyring and the e-mail in the settings. The test
// follows both through saving, overwriting and signing out, and looks at each store directly as
// well as through the load command.
TEST_F(AuthTest, SessionRoundTripAndSignOut) {
    EXPECT_EQ(answer(call("auth_load_token")), "null");
    ASSERT_TRUE(call("auth_save_token", R"({"token":"tok-1","email":"ann@example.com"})").ok());
    EXPECT_EQ(secret("zentik_session_token"), "tok-1");
    EXPECT_EQ(setting("zentik_email"), "ann@example.com");
    EXPECT_EQ(answer(call("auth_load_token")), R"({"token":"tok-1","email":"ann@example.com"})");

    // A long token is chunked by the store and read back whole.
    const std::string long_token(2500, 'k');
    ASSERT_TRUE(call("auth_save_token", json({{"token", long_token}, {"email", "b@x"}}).dump()).ok());
    auto loaded = call("auth_load_token");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(json::parse(loaded->dump()), json({{"token", long_token}, {"email", "b@x"}}));

    // Filled by hand so that the check after signing out can show it was cleared.
    st->account_id_cache.set(std::string("acc-1"));
    ASSERT_TRUE(call("auth_logout").ok());
    // The whole keyring is checked, not just one entry, so leftover chunks of the long token would
    // be noticed.
    EXPECT_TRUE(keyring->entries().empty());
    EXPECT_FALSE(setting("zentik_email").has_value());
    EXPECT_FALSE(st->account_id_cache.get().has_value());
    EXPECT_EQ(answer(call("auth_load_token")), "null");
    // Signing out with nothing stored is fine.
    EXPECT_TRUE(call("auth_logout").ok());
}

// Loading needs both halves. The token is tried alone first, then removed so that the e-mail is
// tried alone; neither may produce an error or a partial session.
TEST_F(AuthTest, HalfStoredSessionsReadAsSignedOut) {
    ASSERT_TRUE(keyring->set("zentik_session_token", "t").ok());
    EXPECT_EQ(answer(call("auth_load_token")), "null");
    ASSERT_TRUE(keyring->remove("zentik_session_token").ok());
    set_setting("zentik_email", "a@b");
    EXPECT_EQ(answer(call("auth_load_token")), "null");
}

TEST_F(AuthTest, KeyringFailures) {
    keyring->fail_set(true);
    auto saved = call("auth_save_token", R"({"token":"t","email":"a@b"})");
    EXPECT_FALSE(saved.ok());
    // The e-mail is not written when the token could not be.
    EXPECT_FALSE(setting("zentik_email").has_value());
    keyring->fail_set(false);

    // Stores a complete session, which the failing read and the failing delete below both work on.
    ASSERT_TRUE(call("auth_save_token", R"({"token":"t","email":"a@b"})").ok());
    keyring->fail_get(true);
    // A keyring that cannot be read is an error, not the null of a signed-out user, so the two
    // remain distinguishable.
    EXPECT_FALSE(call("auth_load_token").ok());
    keyring->fail_get(false);

    // A failing keyring delete is the sign-out's answer, and the session stays whole.
    keyring->fail_remove(true);
    // Set before the refused sign-out to show that the cache, like the e-mail, is left alone when
    // the token cannot be deleted.
    st->account_id_cache.set(std::string("acc-1"));
    auto refused = call("auth_logout");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("Failed to delete zentik_session_token: ", 0), 0u) << refused.error();
    EXPECT_EQ(setting("zentik_email"), std::optional<std::string>("a@b"));
    // Read back through the command as well, to prove that the session is still usable and not
    // merely present in part.
    EXPECT_EQ(json::parse(answer(call("auth_load_token"))), json({{"token", "t"}, {"email", "a@b"}}));
    EXPECT_EQ(st->account_id_cache.get(), std::optional<std::string>("acc-1"));
    // Once the keyring works again the sign-out goes through.
    keyring->fail_remove(false);
    // The earlier refusal must leave nothing behind that blocks a second attempt.
    EXPECT_TRUE(call("auth_logout").ok());
    EXPECT_FALSE(setting("zentik_email").has_value());
    EXPECT_EQ(answer(call("auth_load_token")), "null");
}

}  // namespace
}  // namespace zentik::commands
