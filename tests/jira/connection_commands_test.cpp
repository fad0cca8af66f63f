/*
 * Runs the Jira connection commands by name with JSON arguments, as the interface would, and
 * compares their replies with exact text. Tests prepare the fake Jira, the settings table, the
 * keyring or the in-memory connection, issue a command, then check both the reply and what was or
 * was not stored. Testing a connection takes its credentials from the arguments, while the other
 * Jira commands here use the connection held in the application state. The last test calls the
 * workspace lookup functions directly.
 */
#include <nlohmann/json.hpp>

#include "commands/jira.hpp"
#include "jira_core_fixture.hpp"

namespace zentik::commands {
namespace {

using testing::FakeJira;
using testing::JiraCoreTest;
using testing::Reply;
namespace shapes = testing::jira_shapes;

class JiraConnectionCommandsTest : public JiraCoreTest {
protected:
    static constexpr const char* kBasic = "Basic bWlhQGV4YW1wbGUuY29tOnRvaw==";  // mia@example.com:tok
    // The same three keys serve both jira_test_connection and settings_save_jira_config, so a test
    // can try a connection and save one with the same arguments.
    std::string test_args(const std::string& base, const std::string& token = "tok") {
        return nlohmann::json{{"baseUrl", base}, {"email", "mia@example.com"}, {"apiToken", token}}.dump();
    }
};

TEST_F(JiraConnectionCommandsTest, TestConnectionReadsTheUserAndChangesNothing) {
    jira.serve_myself(shapes::user("acc-1", "Mia Krystof", "mia@example.com"), kBasic);
    // An older connection is put in place first, so that a command which wrongly saved its
    // arguments would overwrite something and be noticed.
    set_setting("jira_base_url", "https://old.atlassian.net");
    ASSERT_TRUE(keyring->set("jira_api_token", "old-token").ok());
    const auto settings_before = all_settings();
    const auto keyring_before = keyring->entries();
    // Equal entries would not reveal a write of the same value; the write counter does.
    const int writes_before = keyring->writes();

    auto user = call("jira_test_connection", test_args(jira.base_url() + "//"));
    ASSERT_TRUE(user.ok()) << user.error();
    // Comparing the dumped text pins the order of the keys as well as their values, so reordering
    // the fields of the user type breaks this check.
    EXPECT_EQ(user->dump(), R"({"accountId":"acc-1","displayName":"Mia Krystof","emailAddress":"mia@example.com",)"
                            R"("avatarUrls":{"16x16":"https://avatar-management.example/acc-1/16",)"
                            R"("24x24":"https://avatar-management.example/acc-1/24",)"
                            R"("32x32":"https://avatar-management.example/acc-1/32",)"
                            R"("48x48":"https://avatar-management.example/acc-1/48"},"accountType":"atlassian"})");
    auto seen = jira.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The two slashes added to the base URL are trimmed before the path is appended; otherwise the
    // path would begin with extra slashes.
    EXPECT_EQ(seen[0].path, "/rest/api/3/myself");
    EXPECT_EQ(seen[0].header("Authorization"), kBasic);
    EXPECT_EQ(all_settings(), settings_before);
    EXPECT_EQ(keyring->entries(), keyring_before);
    EXPECT_EQ(keyring->writes(), writes_before);
    EXPECT_FALSE(st->jira_config_copy().has_value());
}

TEST_F(JiraConnectionCommandsTest, TestConnectionFailures) {
    jira.serve_myself(shapes::user("acc-1", "Mia"), kBasic);
    struct Case {
        std::string args;
        std::string error;
        const char* code;
    };
    // Each case fails at a different stage: the fake refuses a Basic value other than kBasic, has
    // no route below `/wiki`, and never sees the third request, because credentials are not sent
    // over plain http to a remote host.
    const Case cases[] = {
        {test_args(jira.base_url(), "wrong"), "Jira API error: HTTP 401 Unauthorized", "unauthorized"},
        // A base URL below the site: Jira has no such path.
        {test_args(jira.base_url() + "/wiki"), "Jira API error: HTTP 404 Not Found", "not_found"},
        {test_args("http://jira.example.com"),
         "Request failed: refusing to send credentials over plain http to jira.example.com: use an https:// "
         "address (http:// is allowed only for this computer's own loopback address)",
         "internal"},
    };
    for (const auto& c : cases) {
        auto r = call("jira_test_connection", c.args);
        ASSERT_FALSE(r.ok()) << c.args;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(error_code_name(r.code()), c.code) << c.error;
    }
    // Nothing listens there: the command answers the network's failure.
    auto unreachable = call("jira_test_connection", test_args("http://127.0.0.1:1"));
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().rfind("Request failed: ", 0), 0u) << unreachable.error();
    EXPECT_EQ(error_code_name(unreachable.code()), "network");
    auto garbled = call("jira_test_connection", test_args("not an address"));
    ASSERT_FALSE(garbled.ok());
    EXPECT_EQ(garbled.error().rfind("Request failed: ", 0), 0u) << garbled.error();
    // Arguments are checked before a request is made, so the missing key is reported although `x`
    // is no usable address either.
    EXPECT_EQ(call("jira_test_connection", R"({"baseUrl":"x","email":"e"})").error(),
              "invalid args `apiToken` for command `jira_test_connection`: command jira_test_connection missing "
              "required key apiToken");
}

TEST_F(JiraConnectionCommandsTest, GetMyselfUsesTheSavedConnection) {
    jira.serve_myself(shapes::user("acc-1", "Mia", std::nullopt, false), kBasic);
    auto saved = call("settings_save_jira_config", test_args(jira.base_url() + "/"));
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto user = call("jira_get_myself");
    ASSERT_TRUE(user.ok()) << user.error();
    // A missing email or avatar set appears as an explicit null, so the interface finds the same
    // keys for each user.
    EXPECT_EQ(user->dump(), R"({"accountId":"acc-1","displayName":"Mia","emailAddress":null,"avatarUrls":null,)"
                            R"("accountType":"atlassian"})");
    EXPECT_EQ(jira.requests_to("GET", FakeJira::kMyself).at(0).header("Authorization"), kBasic);

    // Registering the route again replaces the earlier reply. With no messages, the `errors`
    // object alone makes up the text after the status.
    jira.route("GET", FakeJira::kMyself, Reply::json(shapes::error({}, {{"token", "revoked"}}).dump(), 401));
    EXPECT_EQ(call("jira_get_myself").error(), "Jira API error (401): token: revoked");
}

TEST_F(JiraConnectionCommandsTest, ResolveSiteUrlStoresTheSitesOwnAddress) {
    // Sets the connection in memory without saving it, so the site address found below can come
    // from no other place than the serverInfo reply.
    st->jira_config.set(state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"mia@example.com", "tok"}});
    jira.route("GET", FakeJira::kServerInfo, Reply::json(shapes::server_info("https://acme.atlassian.net/").dump()));
    auto site = call("jira_resolve_site_url");
    ASSERT_TRUE(site.ok()) << site.error();
    EXPECT_EQ(*site, "https://acme.atlassian.net");
    EXPECT_EQ(setting("jira_site_url"), "https://acme.atlassian.net");

    // Trimming happens before the check for emptiness: `///` shrinks to nothing and is refused, so
    // a blank address does not replace the stored one.
    jira.route("GET", FakeJira::kServerInfo, Reply::json(shapes::server_info("///").dump()));
    EXPECT_EQ(call("jira_resolve_site_url").error(), "serverInfo returned an empty baseUrl");
    jira.route("GET", FakeJira::kServerInfo, Reply::text(200, "<html>"));
    auto unreadable = call("jira_resolve_site_url");
    EXPECT_EQ(unreadable.error().rfind("Failed to parse serverInfo: ", 0), 0u) << unreadable.error();
    EXPECT_EQ(setting("jira_site_url"), "https://acme.atlassian.net");  // failures keep the old value
}

TEST_F(JiraConnectionCommandsTest, WorkspaceId) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> fallback;
        std::optional<std::string> want;
    };
    // A stored value wins over the fallback and is returned unchanged, leading space included.
    // Trimming serves just to decide whether it is blank, so `"  \t"` and an empty string both
    // give way to the fallback.
    const Case cases[] = {
        {"https://acme.atlassian.net", "https://api.atlassian.com/ex/jira/c1", "https://acme.atlassian.net"},
        {" https://acme.atlassian.net", std::nullopt, " https://acme.atlassian.net"},
        {"  \t", "https://fallback", "https://fallback"},
        {"", "https://fallback", "https://fallback"},
        {std::nullopt, "https://fallback", "https://fallback"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Removing the row first keeps the previous case's value from leaking in, and leaves the
        // two cases without a stored value with no row at all, which differs from a row holding an
        // empty string.
        ASSERT_TRUE(pool->execute("DELETE FROM settings WHERE key = 'jira_site_url'").ok());
        if (c.stored) set_setting("jira_site_url", *c.stored);
        EXPECT_EQ(resolve_workspace_id(*pool, c.fallback), c.want) << (c.stored ? *c.stored : "(none)");
    }
    ASSERT_TRUE(pool->execute("DELETE FROM settings WHERE key = 'jira_site_url'").ok());
    // With no stored address and no connection there is nothing to name the workspace by; once a
    // connection is set, its base URL serves as the fallback.
    EXPECT_EQ(workspace_id_for_state(*st), std::nullopt);
    st->jira_config.set(state::JiraConfig{"https://acme.atlassian.net", state::ApiTokenAuth{"e", "t"}});
    EXPECT_EQ(workspace_id_for_state(*st), "https://acme.atlassian.net");

    // An unreadable settings table counts as no stored value.
    ASSERT_TRUE(pool->execute("DROP TABLE settings").ok());
    EXPECT_EQ(resolve_workspace_id(*pool, "https://fallback"), "https://fallback");
}

}  // namespace
}  // namespace zentik::commands
