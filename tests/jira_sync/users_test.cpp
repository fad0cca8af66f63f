/*
 * Checks the jira_search_users tool against a fake Jira whose user search gives one canned reply.
 * The fixture installs seven users differing in account type and display name; the tests then
 * compare what the tool returns with what it sent. The reply is the same whatever the query or
 * limit, so a shorter result was narrowed on the tool's side.
 */
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class UsersTest : public SyncTest {
protected:
    UsersTest() {
        auto person = [](const char* id, const char* name, std::optional<const char*> type) {
            json u = jira_shapes::user(id, name);
            // Without a type the key is removed, not set to null, so u3, u4 and u5 have no
            // accountType at all.
            if (type)
                u["accountType"] = *type;
            else
                u.erase("accountType");
            return u;
        };
        const json users = {person("u1", "Ann", "atlassian"),
                            person("u2", "Jira Bot", "app"),
                            person("u3", "ci@example.com", std::nullopt),
                            person("u4", "   ", std::nullopt),
                            person("u5", "Bob", std::nullopt),
                            person("u6", "Cem", "atlassian"),
                            person("u7", "Dee", "customer")};
        jira.route("GET", FakeJira::kUserSearch, Reply::json(users.dump()));
    }
};

TEST_F(UsersTest, LimitsAndThePeopleOfABlankQuery) {
    struct Case {
        const char* name;
        json args;
        std::string sent_query;
        std::string sent_max;
        std::vector<std::string> returned;
    };
    const std::vector<std::string> everyone{"u1", "u2", "u3", "u4", "u5", "u6", "u7"};
    // Typed text returns all seven users even with maxResults 0: the limit is only forwarded. A
    // blank query sends four times the limit, capped at 200, so 15 gives 60; the tool then drops
    // u2, u3, u4 and u7 and cuts to the limit, so 2 leaves u1 and u5.
    const Case cases[] = {
        {"typed text, default limit", {{"query", "mia"}}, "mia", "10", everyone},
        {"typed text is sent untrimmed", {{"query", " mia "}, {"maxResults", 0}}, " mia ", "0", everyone},
        {"blank asks for four times the limit", {{"query", ""}}, "", "40", {"u1", "u5", "u6"}},
        {"limit above 200", {{"query", "  "}, {"maxResults", 500}}, "  ", "200", {"u1", "u5", "u6"}},
        {"fifteen", {{"query", ""}, {"maxResults", 15}}, "", "60", {"u1", "u5", "u6"}},
        {"two", {{"query", ""}, {"maxResults", 2}}, "", "8", {"u1", "u5"}},
        {"zero", {{"query", ""}, {"maxResults", 0}}, "", "0", {}},
        {"null is no limit", {{"query", "x"}, {"maxResults", nullptr}}, "x", "10", everyone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, requests from earlier cases would break the check for exactly one.
        jira.clear_requests();
        auto users = ok("jira_search_users", c.args.dump());
        std::vector<std::string> ids;
        for (const auto& u : users) ids.push_back(u["accountId"]);
        EXPECT_EQ(ids, c.returned);
        auto sent = jira.requests_to("GET", FakeJira::kUserSearch);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param("query"), c.sent_query);
        EXPECT_EQ(sent[0].param("maxResults"), c.sent_max);
    }
}

TEST_F(UsersTest, UserRecordsKeepJirasKeys) {
    auto users = ok("jira_search_users", R"({"query":"Ann","maxResults":1})");
    ASSERT_FALSE(users.empty());
    std::vector<std::string> keys;
    for (auto it = users[0].begin(); it != users[0].end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"accountId", "accountType", "avatarUrls", "displayName", "emailAddress"}));

    // This route must take over from the one set in the constructor.
    jira.route("GET", FakeJira::kUserSearch, Reply::json(R"([{"accountId":"u9"}])"));
    // rfind from position 0 matches only at the start, so text after the prefix is left open.
    EXPECT_EQ(error("jira_search_users", R"({"query":"x"})")
                  .rfind("Failed to parse response: missing field `displayName`", 0),
              0u);
}

}  // namespace
}  // namespace zentik::testing
