/*
 * Pins the text forms of decision sources and match kinds from two sides. The first test runs the
 * conversions alone, in both directions, and needs no database. The second builds a CalendarStore
 * and writes one row per value through the calendar functions, so that a text the migrated tables'
 * checks refuse shows up as a failed statement.
 */
#include "db/calendar.hpp"

#include <gtest/gtest.h>

#include "calendar_store.hpp"

namespace zentik::db {
namespace {

using calendar::DecisionSource;
using calendar::MatchKind;
using test::CalendarStore;

// The stored texts are what every existing database holds, and what the
// tables' checks accept: they never change.
TEST(CalendarTexts, EachSourceAndKindReadsBackFromItsStoredText) {
    const struct {
        DecisionSource source;
        const char* text;
    } sources[] = {{DecisionSource::Manual, "manual"},        {DecisionSource::RuleSeries, "rule_series"},
                   {DecisionSource::RuleTitle, "rule_title"}, {DecisionSource::Key, "key"},
                   {DecisionSource::Keyword, "keyword"},      {DecisionSource::Default, "default"}};
    for (const auto& c : sources) {
        EXPECT_EQ(calendar::to_text(c.source), c.text);
        EXPECT_EQ(calendar::parse_decision_source(c.text), c.source) << c.text;
    }
    EXPECT_EQ(calendar::to_text(MatchKind::Series), "series");
    EXPECT_EQ(calendar::to_text(MatchKind::Title), "title");
    EXPECT_EQ(calendar::parse_match_kind("series"), MatchKind::Series);
    EXPECT_EQ(calendar::parse_match_kind("title"), MatchKind::Title);
    // Near misses in case, length and spacing: the parsers match the whole text exactly, so "rule"
    // is not taken for "rule_series". Both parsers run on the same list, so an entry must be
    // unknown to both.
    for (const char* other : {"", "Manual", "rule", " key", "series ", "ignored"}) {
        EXPECT_EQ(calendar::parse_decision_source(other), std::nullopt) << '"' << other << '"';
        EXPECT_EQ(calendar::parse_match_kind(other), std::nullopt) << '"' << other << '"';
    }
}

TEST(CalendarTexts, TheTablesAcceptEverySourceAndKind) {
    CalendarStore c;
    c.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds) VALUES "
          "('A-1', '2025-03-04T10:00:00+01:00', '2025-03-04', 60)");
    const DecisionSource all[] = {DecisionSource::Manual, DecisionSource::RuleSeries, DecisionSource::RuleTitle,
                                  DecisionSource::Key,    DecisionSource::Keyword,    DecisionSource::Default};
    std::vector<std::int64_t> ids;
    // A decision's key is its event id, so six sources need six meetings.
    for (int i = 0; i < 6; ++i)
        ids.push_back(
            c.meeting({1, "M" + std::to_string(i), "2025-03-04T10:00:00+01:00", "2025-03-04T11:00:00+01:00"}));
    auto tx = c.pool().write_tx();
    ASSERT_TRUE(tx.ok()) << tx.error();
    for (int i = 0; i < 6; ++i) {
        // A refused row undoes only its own statement, so the loop goes on and names each refused
        // value. The checks run with the statement, before any commit.
        auto st = calendar::insert_logged(tx->conn(), ids[i], "A-1", 1, all[i]);
        EXPECT_TRUE(st.ok()) << calendar::to_text(all[i]) << ": " << st.error();
    }
    for (auto k : {MatchKind::Series, MatchKind::Title}) {
        auto st = calendar::touch_rule(tx->conn(), "ws", k, "v", "A-1", std::nullopt);
        EXPECT_TRUE(st.ok()) << calendar::to_text(k) << ": " << st.error();
    }
}

}  // namespace
}  // namespace zentik::db
