// Title normalisation, the rule upsert and list, and the rule commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "calendar/meetings_fixture.hpp"
#include "commands/calendar_rules.hpp"

namespace zentik::testing {
namespace {

// The table is shared with the interface's twin of the normalisation.
TEST(NormalizeTitle, FollowsTheSharedFixtureTable) {
    auto file = std::filesystem::path(ZENTIK_TEST_FIXTURES) / "title_normalisation.json";
    std::ifstream in(file);
    // Names the path when the table cannot be opened, instead of failing later in the parser.
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    auto table = json::Json::parse(text.str());
    // Guards against a table that lost its cases: with an empty list the loop below would check
    // nothing and the test would still pass.
    ASSERT_GE(table["cases"].size(), 20u);
    for (const auto& c : table["cases"]) {
        const std::string title = c["title"];
        SCOPED_TRACE(title);
        std::string normalized = commands::normalize_title(title);
        EXPECT_EQ(normalized, c["normalized"].get<std::string>());
        // Eligibility is judged on the normalised title, so it is asked with the result from above
        // and not with the raw title.
        EXPECT_EQ(commands::title_rule_eligible(normalized), c["eligible"].get<bool>());
    }
}

TEST(NormalizeTitle, InvalidBytesStayAndPunctuationAloneIsEmpty) {
    // Bytes that are not UTF-8 are not letters of any kind; they stay inside their word.
    EXPECT_EQ(commands::normalize_title("Plan\xff review"), "plan\xff review");
    // Punctuation is dropped, and with no word left nothing remains, not even blanks.
    EXPECT_EQ(commands::normalize_title("!!!---???"), "");
}

// Each test gets its own core, so the counts and ids of rules start anew.
class RulesTest : public ::testing::Test {
protected:
    // Runs touch_rule_impl in its own committed transaction.
    void touch(const std::string& ws, const std::string& kind, const std::string& value,
               std::optional<std::string> issue, std::optional<std::string> title) {
        auto tx = c.core().pool().write_tx();
        // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
        // to its own checks.
        ASSERT_TRUE(tx.ok()) << tx.error();
        auto match_kind = db::calendar::parse_match_kind(kind);
        ASSERT_TRUE(match_kind) << kind;
        auto s = commands::touch_rule_impl(tx->conn(), ws, *match_kind, value, issue, title);
        ASSERT_TRUE(s.ok()) << s.error();
        // The rule is written on this transaction's connection; the commit comes before the tests
        // read the table through c.rules().
        ASSERT_TRUE(tx->commit().ok());
    }
    CalendarCore c;
};

// Workspace, kind and value together identify a rule, so three touches of s1 stay one row with
// three hits. A missing title and a missing issue act differently: the title keeps its old text,
// the issue is overwritten with NULL.
TEST_F(RulesTest, UpsertCountsHitsTakesTheNewIssueAndKeepsTheOldTitle) {
    touch(kWorkspace, "series", "s1", "PROJ-1", "Weekly sync");
    touch(kWorkspace, "series", "s1", "PROJ-2", std::nullopt);
    EXPECT_EQ(c.rules(), (std::vector<std::string>{std::string(kWorkspace) + "|series|s1|PROJ-2|2|Weekly sync"}));
    // No issue over a binding hides the series.
    touch(kWorkspace, "series", "s1", std::nullopt, "Weekly sync 2");
    EXPECT_EQ(c.rules(), (std::vector<std::string>{std::string(kWorkspace) + "|series|s1|NULL|3|Weekly sync 2"}));
    // An empty workspace or value writes nothing.
    touch("", "series", "s2", "PROJ-1", std::nullopt);
    touch(kWorkspace, "title", "", "PROJ-1", std::nullopt);
    // The helper also requires an ok status, so a skipped write is not reported as an error.
    EXPECT_EQ(c.rules().size(), 1u);
}

// Rules 2 and 3 were last used at the same time, and the higher id comes first, which gives 3, 2,
// 1. Rule 4 was used later than any of them but belongs to another workspace.
TEST_F(RulesTest, ListShowsTheWorkspaceRulesNewestFirstWithSeriesTitles) {
    // Three meetings of one series compete to name rule 1. Compared as text, the third start looks
    // latest, but 10:00+02:00 is 08:00 in UTC and lies before 09:30+00:00, so "Latest name" must
    // win.
    c.meeting({1, "Old name", "2025-03-03T10:00:00+01:00", "2025-03-03T10:30:00+01:00", "s-fallback"});
    c.meeting({1, "Latest name", "2025-03-04T09:30:00+00:00", "2025-03-04T10:00:00+00:00", "s-fallback"});
    c.meeting({1, "Earlier by instant", "2025-03-04T10:00:00+02:00", "2025-03-04T10:30:00+02:00", "s-fallback"});
    // Each rule covers one source of the title: rule 1 has none and takes it from its series'
    // meetings, rule 2 is a title rule whose stored title is not shown, and rule 3 has neither a
    // stored title nor a meeting left, so it answers null.
    c.sql("INSERT INTO calendar_bind_rules (id, workspace_id, match_kind, match_value, issue_key, hits, last_used_at, "
          "title) VALUES "
          "(1, ?1, 'series', 's-fallback', 'A-1', 2, '2025-03-01 10:00:00', NULL), "
          "(2, ?1, 'title', 'design review', 'A-2', 1, '2025-03-02 10:00:00', 'ignored title'), "
          "(3, ?1, 'series', 's-pruned', NULL, 1, '2025-03-02 10:00:00', NULL), "
          "(4, 'https://other.atlassian.net', 'title', 'design review', 'B-1', 1, '2025-03-05 10:00:00', NULL)",
          {kWorkspace});
    auto list = c.ok("calendar_rules_list");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].dump(), R"({"id":3,"match_kind":"series","match_value":"s-pruned","issue_key":null,"hits":1,)"
                              R"("last_used_at":"2025-03-02 10:00:00","title":null})");
    EXPECT_EQ(list[1]["id"], 2);
    EXPECT_TRUE(list[1]["title"].is_null());
    EXPECT_EQ(list[2]["id"], 1);
    EXPECT_EQ(list[2]["title"], "Latest name");

    // Deleting by id ignores the workspace; an unknown id is no error.
    EXPECT_EQ(c.call("calendar_rule_delete", R"({"ruleId":4})"), "null");
    EXPECT_EQ(c.call("calendar_rule_delete", R"({"ruleId":999})"), "null");
    // Rule 4 is gone although it was never listed, and the unknown id took no other row with it.
    EXPECT_EQ(c.lines("SELECT id FROM calendar_bind_rules ORDER BY id"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(RulesNoWorkspace, ListIsEmptyWithoutAJiraSite) {
    CalendarCore c(false);
    // A rule is stored first, so that the empty list comes from the missing site and not from an
    // empty table.
    c.sql("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key) VALUES ('', 'title', "
          "'x y', 'A-1')");
    EXPECT_EQ(c.call("calendar_rules_list"), "[]");
    // A blank site address counts as none.
    c.setting("jira_site_url", "   ");
    EXPECT_EQ(c.call("calendar_rules_list"), "[]");
}

}  // namespace
}  // namespace zentik::testing
