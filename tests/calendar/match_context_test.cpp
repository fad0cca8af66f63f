// calendar_match_context: issues of the workspace with their last work, rules,
// project keys and the default issue.
#include <gtest/gtest.h>

#include "calendar/meetings_fixture.hpp"
#include "commands/calendar_match.hpp"

namespace zentik::testing {
namespace {

// One reply is compared whole, so this also pins which rows stay out. The seed rows go in unsorted
// and one belongs to another site; the answer must be in key order, A-1, B-1, B-2, C-1, with no
// Z-1.
TEST(MatchContext, GathersTheWorkspaceIssuesRulesAndProjects) {
    CalendarCore c;  // today is 2025-03-10 in Berlin; the look-back starts 2025-01-09
    // The labels column covers every outcome: a list of strings is kept, while text that is no
    // JSON, a list of numbers and NULL each answer an empty list instead of failing the command.
    c.sql("INSERT INTO issues (issue_key, summary, project_key, parent_summary, labels, status, workspace_id) VALUES "
          "('B-2', 'Second', 'B', NULL, '[\"ops\",\"infra\"]', 'In Progress', ?1), "
          "('A-1', 'First', 'A', 'Epic one', 'not json', NULL, ?1), "
          "('B-1', 'Third', 'B', NULL, '[1,2]', 'Done', ?1), "
          "('C-1', 'Today', 'C', NULL, NULL, NULL, ?1), "
          "('Z-1', 'Other site', 'Z', NULL, NULL, NULL, 'https://other.atlassian.net')",
          {kWorkspace});
    // These rows sit on the edges of the look-back. A-1 was worked on 2025-01-08, one day too
    // early, so its last work answers null. B-2 has a row on the first day that counts and one the
    // day before, and C-1 shows that today counts as well.
    c.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds) VALUES "
          "('A-1', '2025-01-08T10:00:00+01:00', '2025-01-08', 60), "
          "('B-2', '2025-01-09T10:00:00+01:00', '2025-01-09', 60), "
          "('B-2', '2025-01-08T23:00:00+01:00', '2025-01-08', 60), "
          "('C-1', '2025-03-10T08:00:00+01:00', '2025-03-10', 60)");
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, last_used_at) VALUES "
          "(?1, 'title', 'design review', 'A-1', '2025-03-01 10:00:00')",
          {kWorkspace});
    auto ctx = c.ok("calendar_match_context");
    // Comparing the dumped text also fixes the field order and requires explicit nulls; a field
    // that is left out fails here.
    EXPECT_EQ(ctx["issues"].dump(),
              R"([{"issue_key":"A-1","summary":"First","parent_summary":"Epic one","labels":[],"status":null,)"
              R"("last_worked_at":null},)"
              R"({"issue_key":"B-1","summary":"Third","parent_summary":null,"labels":[],"status":"Done",)"
              R"("last_worked_at":null},)"
              R"({"issue_key":"B-2","summary":"Second","parent_summary":null,"labels":["ops","infra"],)"
              R"("status":"In Progress","last_worked_at":"2025-01-09T10:00:00+01:00"},)"
              R"({"issue_key":"C-1","summary":"Today","parent_summary":null,"labels":[],"status":null,)"
              R"("last_worked_at":"2025-03-10T08:00:00+01:00"}])");
    // B has two issues but is listed once, and Z is absent because its issue belongs to the other
    // site.
    EXPECT_EQ(ctx["project_keys"].dump(), R"(["A","B","C"])");
    ASSERT_EQ(ctx["rules"].size(), 1u);
    EXPECT_EQ(ctx["rules"][0]["match_value"], "design review");
    EXPECT_TRUE(ctx["default_issue_key"].is_null());
}

// The stored key is trimmed, but the stored workspace must equal the current one exactly: "
// PROJ-7 " answers "PROJ-7", while a single space after the workspace address makes the default
// null.
TEST(MatchContext, DefaultIssueOnlyForTheWorkspaceItWasChosenIn) {
    struct Case {
        std::string key, workspace;
        json::Json expected;
    };
    const std::string ws = kWorkspace;
    const std::vector<Case> cases = {
        {"  PROJ-7 ", ws, "PROJ-7"},   {"", ws, nullptr},
        {"   ", ws, nullptr},          {"PROJ-7", "https://other.atlassian.net", nullptr},
        {"PROJ-7", ws + " ", nullptr},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.key + "@" + cs.workspace);
        // A new core for each case keeps the settings of one case from reaching the next.
        CalendarCore c;
        c.setting("calendar_default_issue_key", cs.key);
        c.setting("calendar_default_issue_workspace", cs.workspace);
        EXPECT_EQ(c.ok("calendar_match_context")["default_issue_key"], cs.expected);
    }
    // A key stored without any workspace is not taken as valid for the current one.
    CalendarCore c;
    c.setting("calendar_default_issue_key", "PROJ-7");
    EXPECT_TRUE(c.ok("calendar_match_context")["default_issue_key"].is_null());
}

TEST(MatchContext, EmptyWithoutAWorkspace) {
    // No site address is stored here, so the issue inserted below must not show up, and the reply
    // still carries all four fields.
    CalendarCore c(false);
    c.sql("INSERT INTO issues (issue_key, summary, project_key, workspace_id) VALUES ('A-1', 'x', 'A', '')");
    EXPECT_EQ(c.call("calendar_match_context"),
              R"({"issues":[],"rules":[],"project_keys":[],"default_issue_key":null})");
}

}  // namespace
}  // namespace zentik::testing
