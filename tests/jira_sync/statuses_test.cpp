/*
 * Runs the commands that list an issue's transitions, apply one and list the status names through
 * the core, against canned answers of the fake Jira. A test registers its route before it calls,
 * since the command sends its request within the call, and afterwards may look at what the fake
 * recorded. The routes belong to the test's own fixture object, so nothing passes from one test to
 * the next.
 */
#include "jira_sync/sync_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

constexpr const char* kTransitions = "/rest/api/3/issue/ABC-1/transitions";

class StatusesTest : public SyncTest {};

TEST_F(StatusesTest, AnIssuesTransitionsAndApplyingOne) {
    // The three transitions differ in their fields: an empty object, one required field beside an
    // optional one, and no such member. One required field is enough for true, and a missing
    // member counts as none required.
    const json jira_answer = {
        {"expand", "transitions"},
        {"transitions",
         {{{"id", "11"},
           {"name", "Start work"},
           {"to", {{"name", "In Progress"}, {"id", "3"}}},
           {"fields", json::object()}},
          {{"id", "31"},
           {"name", "Resolve"},
           {"to", {{"name", "Done"}}},
           {"fields",
            {{"resolution", {{"required", true}, {"name", "Resolution"}}}, {"comment", {{"required", false}}}}}},
          {{"id", "41"}, {"name", "Reopen"}, {"to", {{"name", "Reopened"}}}}}}};
    jira.route("GET", kTransitions, Reply::json(jira_answer.dump()));

    EXPECT_EQ(ok("jira_get_transitions", R"({"issueKey":"ABC-1"})"), json::parse(R"([
                {"id":"11","name":"Start work","to_status_name":"In Progress","has_required_fields":false},
                {"id":"31","name":"Resolve","to_status_name":"Done","has_required_fields":true},
                {"id":"41","name":"Reopen","to_status_name":"Reopened","has_required_fields":false}])"));
    auto asked = jira.requests_to("GET", kTransitions);
    ASSERT_EQ(asked.size(), 1u);
    // Jira sends the fields only when asked with this expand value; without it has_required_fields
    // could not be told.
    EXPECT_EQ(asked[0].query, "expand=transitions.fields");

    // The whole body is compared, so a further member beside the transition id would get the 400
    // too.
    jira.route("POST", kTransitions, [](const RecordedRequest& r) {
        if (json::parse(r.body) == json{{"transition", {{"id", "11"}}}}) return Reply::empty(204);
        return Reply::json(jira_shapes::error({}, {{"resolution", "Resolution is required."}}).dump(), 400);
    });
    EXPECT_EQ(ok("jira_apply_transition", R"({"issueKey":"ABC-1","transitionId":"11"})"), json(nullptr));
    EXPECT_EQ(error("jira_apply_transition", R"({"issueKey":"ABC-1","transitionId":"31"})"),
              "Jira API error (400): resolution: Resolution is required.");
    auto applied = jira.requests_to("POST", kTransitions);
    // One request per call: the refused transition is not sent again.
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[0].header("Content-Type"), "application/json");
}

TEST_F(StatusesTest, TransitionWithoutTargetFailsTheWholeAnswer) {
    // rfind with position 0 gives 0 only for a message that begins with this text; what follows it
    // is left open.
    jira.route("GET", kTransitions, Reply::json(R"({"transitions":[{"id":"11","name":"Start"}]})"));
    EXPECT_EQ(error("jira_get_transitions", R"({"issueKey":"ABC-1"})")
                  .rfind("Failed to parse response: missing field `to`", 0),
              0u);
}

TEST_F(StatusesTest, StatusNamesOncePerSpellingInCaseBlindOrder) {
    // Spellings that differ only in case count as one and the first met stays, so blocked wins
    // over Blocked. Entries with no name or a numeric one are passed over instead of failing the
    // list.
    jira.route("GET", FakeJira::kStatus,
               Reply::json(R"([{"name":"to do","id":"1"},{"name":"Backlog"},{"name":"\u00c9pica"},{"name":"blocked"},
                               {"name":"Blocked"},{"id":"7"},{"name":7}])"));
    EXPECT_EQ(ok("jira_list_statuses"), json({"Backlog", "blocked", "to do", "\u00c9pica"}));
}

TEST_F(StatusesTest, NothingIsAskedWithoutAConnection) {
    disconnect();
    const std::string not_configured = "Jira not configured. Go to Settings to set up connection.";
    EXPECT_EQ(error("jira_list_statuses"), not_configured);
    EXPECT_EQ(error("jira_get_transitions", R"({"issueKey":"ABC-1"})"), not_configured);
    EXPECT_EQ(error("jira_apply_transition", R"({"issueKey":"ABC-1","transitionId":"11"})"), not_configured);
    // Holds for the fixture's connect() as well: it sends nothing.
    EXPECT_TRUE(jira.requests().empty());
}

}  // namespace
}  // namespace zentik::testing
