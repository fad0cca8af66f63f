// The meetings that wait for a decision: the quick reading of stored instants
// against the database's own, and the listing read in parts against the one
// statement that uses the database's date functions on every row.
#include "db/calendar_range.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calendar_store.hpp"

namespace zentik::db {
namespace {

using calendar::EventFilters;
using test::CalendarStore;
using test::Meeting;

// Every field of a listed meeting, for a readable comparison.
std::string line(const calendar::PendingEvent& e) {
    // Quotes keep a missing value apart from the text "null", and around the title they make a
    // trailing space visible.
    auto opt = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("null"); };
    return std::to_string(e.id) + "|" + std::to_string(e.account_id) + "|" + e.provider + "|" + e.calendar_name + "|" +
           opt(e.calendar_color) + "|" + e.external_id + "|" + opt(e.series_id) + "|\"" + e.title + "\"|" +
           e.text_snippet + "|" + e.starts_at + "|" + e.ends_at + "|" + (e.all_day ? "all-day" : "timed") + "|" +
           e.my_response + "|" + e.transparency + "|" + (e.is_online_meeting ? "online" : "in person");
}

// Pads to two digits but does not cut longer numbers; the buffer has room for any int.
std::string two_digits(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

TEST(StoredInstant, ReadsTheSyncedFormLikeTheDatabaseAndLeavesTheRest) {
    CalendarStore c;
    // Doubles as read from the database, printed in full.
    auto db = [&](const std::string& text) {
        // Both values of the database are needed, since the quick reading returns a Julian day and
        // Unix seconds together.
        auto rows = c.pool().query("SELECT julianday(?1) AS jd, CAST(strftime('%s', ?1) AS INTEGER) AS s", {text});
        // "NULL" differs from the "none" used below, so a text that neither side can read does not
        // pass as agreement.
        if (!rows.ok() || rows->empty() || rows->front().is_null("jd")) return std::string("NULL");
        char b[64];
        // 17 significant digits tell any two doubles apart, so equal text means equal numbers and
        // not merely close ones.
        std::snprintf(b, sizeof b, "%.17g|%lld", rows->front().real("jd"),
                      static_cast<long long>(rows->front().int64("s")));
        return std::string(b);
    };
    auto quick = [](const std::string& text) {
        auto q = calendar::quick_stored_instant(text);
        if (!q) return std::string("none");
        char b[64];
        std::snprintf(b, sizeof b, "%.17g|%lld", q->julian_day, static_cast<long long>(q->unix_seconds));
        return std::string(b);
    };
    // Texts outside the synced form are left to the database.
    for (const char* other :
         {"2025-03-04T10:00:00.250+01:00", "2025-03-04 10:00:00+01:00", "2025-03-04T10:00:00", "2025-03-04T10:00+01:00",
          "2025-03-04T10:00:00z", "2025-02-30T10:00:00Z", "2025-04-31T10:00:00Z", "2025-03-04T24:00:00Z",
          "2025-03-04T10:00:00+15:00", "2025-03-04T10:00:00+01:60", "0999-12-31T23:00:00Z", "9000-01-01T00:00:00Z",
          "2025-3-4T10:00:00+01:00", "2460738.875", "", "tomorrow", "2025-03-04T10:00:00+0100"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(quick(other), "none");
    }
    // The edges of the quick form: offsets up to 14:59 either way, the years 1000 and 8999, leap
    // days, and offsets that move the instant into another day or year.
    std::vector<std::string> texts = {
        "2025-03-04T10:00:00+02:00", "2025-03-04T08:00:00Z",      "2025-03-04T08:00:00+00:00",
        "2025-03-04T08:00:00-00:00", "2024-02-29T23:59:59-14:59", "2000-02-29T00:00:00+14:59",
        "1900-02-28T12:30:45+05:30", "2025-12-31T23:30:00-05:00", "2026-01-01T00:15:00+01:00",
        "1000-01-01T00:00:00Z",      "8999-12-31T23:59:59Z"};
    // A fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937 rng(20250304);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int i = 0; i < 3000; ++i) {
        // Every third text takes a year from the whole range from 1000 to 8999, the others one
        // from 1990 to 2040.
        const int y = i % 3 ? pick(1990, 2040) : pick(1000, 8999), m = pick(1, 12);
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        // kDays gives February 29 days, and only years that are not leap years are cut to 28. An
        // impossible date such as 30 February would read as "none" and fail the test below.
        const int d = pick(1, m == 2 && !leap ? 28 : kDays[m - 1]);
        std::string t = std::to_string(y) + "-" + two_digits(m) + "-" + two_digits(d) + "T" + two_digits(pick(0, 23)) +
                        ":" + two_digits(pick(0, 59)) + ":" + two_digits(pick(0, 59));
        if (pick(0, 4) == 0)
            t += "Z";
        else
            t += std::string(pick(0, 1) ? "+" : "-") + two_digits(pick(0, 14)) + ":" + two_digits(pick(0, 59));
        texts.push_back(t);
    }
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        // First make sure that the quick reading took the text at all, as each text here is in the
        // form it must handle.
        ASSERT_NE(quick(t), "none");
        EXPECT_EQ(quick(t), db(t));
    }
}

// Many meetings with copies in other offsets and calendars, decisions of each
// kind and worklogs at the same or a nearby instant: the listing equals the
// single-statement reading for every filter and range.
class RangeAgreement : public ::testing::Test {
protected:
    // Stores 240 meetings with their decisions and worklogs, then deletes some of the meetings.
    // With odd_texts about one meeting in ten has a start or end in another form, and another seed
    // gives other data. It must run before expect_agreement, which only reads.
    void fill(bool odd_texts) {
        std::mt19937 rng(odd_texts ? 7 : 3);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const std::vector<std::string> titles = {"Standup", "Planning", "Review", "1:1", "Sync", ""};
        // The same instant gets many spellings, and the far offsets move it into the day before or
        // after, where a comparison of plain text would go wrong.
        const std::vector<int> offsets = {0, 60, -300, 330, 840, -720, 120};  // minutes
        const std::vector<std::string> responses = {"accepted", "tentative", "declined", "none"};
        // A local text of a UTC instant (seconds since 2025-03-03T00:00:00Z) in an offset.
        auto text = [&](long long s, int offset, bool zulu) {
            long long local = s + offset * 60LL;
            // Rounds down for negative values too. For s = 0 and offset -300, local is -18000, so
            // day is -1 and rest is 68400: 2025-03-02T19:00:00-05:00. Plain division would give
            // day 0 and a negative time.
            long long day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
            long long rest = local - day * 86400;
            // 2025-03-03 plus `day` days, within March 2025 or the end of February.
            int dom = static_cast<int>(3 + day);
            // Day 0 of March is 28 February. The starts, lengths and offsets used below stay
            // between 2 and 8 March, so no longer calendar is needed.
            std::string date = dom >= 1 ? "2025-03-" + two_digits(dom) : "2025-02-" + two_digits(28 + dom);
            std::string out = date + "T" + two_digits(static_cast<int>(rest / 3600)) + ":" +
                              two_digits(static_cast<int>(rest / 60 % 60)) + ":" +
                              two_digits(static_cast<int>(rest % 60));
            // "Z" is possible only at offset zero; other offsets ignore the wish for it.
            if (zulu && offset == 0) return out + "Z";
            // The sign is written separately, so hours and minutes are taken from the absolute
            // value: -300 becomes "-05:00".
            int a = offset < 0 ? -offset : offset;
            return out + (offset < 0 ? "-" : "+") + two_digits(a / 60) + ":" + two_digits(a % 60);
        };
        // Start and length are kept as numbers in UTC, so a copy can be written in another offset
        // and still be the same instant.
        struct Made {
            std::string title;
            long long start, length;
        };
        std::vector<Made> made;
        for (int i = 0; i < 240; ++i) {
            Made m;
            // About one meeting in four repeats an earlier title, start and length, which is what
            // makes twins.
            const bool copy = !made.empty() && pick(0, 3) == 0;
            if (copy) {
                m = made[static_cast<std::size_t>(pick(0, static_cast<int>(made.size()) - 1))];
                if (pick(0, 5) == 0) m.title += " ";  // a near copy, not a twin
            } else {
                m.title = titles[static_cast<std::size_t>(pick(0, 5))];
                // Starts lie on a grid of quarter hours over four days, so different meetings
                // often share an instant. One in ten is moved off the grid by 1 to 59 seconds.
                m.start = pick(0, 4 * 96) * 900LL + (pick(0, 9) == 0 ? pick(1, 59) : 0);
                // The lengths sit around limits: 299, 300 and 301 seconds around five minutes, and
                // 2700 is exactly the 45 minutes that one filter asks for. Zero and -60 give
                // meetings that end at or before their start.
                const long long lengths[] = {0, 240, 299, 300, 301, 1800, 2700, 3600, 86400, -60};
                m.length = lengths[pick(0, 9)];
            }
            made.push_back(m);
            const int offset = offsets[static_cast<std::size_t>(pick(0, 6))];
            // Sometimes the end has another offset than the start, so a length cannot be taken
            // from the two local times.
            const int end_offset = pick(0, 4) == 0 ? offsets[static_cast<std::size_t>(pick(0, 6))] : offset;
            std::string starts = text(m.start, offset, pick(0, 1) == 0);
            std::string ends = text(m.start + m.length, end_offset, pick(0, 1) == 0);
            if (odd_texts && pick(0, 9) == 0) {
                // Date and time fill the first 19 characters, with the T at index 10, so the
                // fraction goes in just before the offset and cutting at 19 removes only the
                // offset.
                switch (pick(0, 3)) {
                    case 0: starts.insert(19, ".250"); break;      // a fraction of a second
                    case 1: starts[10] = ' '; break;               // a space for the T
                    case 2: starts = starts.substr(0, 19); break;  // no offset: read as UTC
                    default: ends = "soon"; break;                 // no instant at all
                }
            }
            Meeting meeting{pick(1, 10) == 1 ? 3 : pick(1, 2), m.title, starts, ends};
            meeting.all_day = pick(0, 12) == 0;
            meeting.my_response = responses[static_cast<std::size_t>(pick(0, 3))];
            meeting.transparency = pick(0, 5) == 0 ? "free" : "busy";
            meeting.is_cancelled = pick(0, 15) == 0;
            const std::int64_t id = c.meeting(meeting);
            // Four of the ten outcomes leave a trace: ignored, logged with a worklog, logged
            // without one, and a worklog that no decision points to. The other six leave the
            // meeting undecided.
            switch (pick(0, 9)) {
                case 0:
                    c.sql("INSERT INTO calendar_event_decisions (event_id, status, source) VALUES (?1, 'ignored', "
                          "'manual')",
                          {id});
                    break;
                case 1: {
                    // The worklog has the same instant as the meeting but is written at +01:00, so
                    // finding it by its text alone would often fail.
                    c.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description) "
                          "VALUES ('A-1', ?1, '2025-03-04', ?2, ?3)",
                          {text(m.start, 60, false), std::int64_t{m.length}, m.title});
                    // MAX(id) is meant to be the worklog inserted just above, so that statement
                    // has to come first.
                    c.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) "
                          "VALUES (?1, 'logged', 'A-1', (SELECT MAX(id) FROM worklogs), 'manual')",
                          {id});
                    break;
                }
                case 2:
                    c.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) "
                          "VALUES (?1, 'logged', 'A-1', NULL, 'manual')",
                          {id});
                    break;
                case 3:
                    // Recorded by hand, in another offset, exactly or one second short.
                    c.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description) "
                          "VALUES ('A-2', ?1, '2025-03-04', ?2, ?3)",
                          {text(m.start, -300, false), std::int64_t{m.length - pick(0, 1)}, m.title});
                    break;
                default: break;
            }
        }
        // Some rows go (cancelled, made private): their decisions are kept
        // and still hide the copies that stay.
        c.sql("DELETE FROM calendar_events WHERE id % 7 = 0");
        // Makes sure that the deletion left enough kept decisions with a title; otherwise the
        // comparison would not touch that case.
        EXPECT_GT(test::count(c.pool(), "SELECT COUNT(*) FROM calendar_kept_decisions WHERE title IS NOT NULL"), 5);
    }

    void expect_agreement() {
        // One day, two days, a range around all the data, and one whose end lies before its start.
        const std::vector<std::pair<std::string, std::string>> ranges = {{"2025-03-03", "2025-03-03"},
                                                                         {"2025-03-04", "2025-03-05"},
                                                                         {"2025-02-01", "2025-03-31"},
                                                                         {"2025-03-06", "2025-03-02"}};
        // The first filter keeps the defaults. The last asks for the largest 64-bit number of
        // minutes, which no longer fits once turned into seconds, so both readings must handle it
        // alike.
        std::vector<EventFilters> filters(4);
        filters[1] = {false, false, false, false, 0};
        filters[2].min_minutes = 45;
        filters[3] = {true, false, true, false, 9223372036854775807};
        for (const auto& [from, to] : ranges)
            for (const auto& f : filters) {
                SCOPED_TRACE(from + ".." + to + " min " + std::to_string(f.min_minutes));
                auto quick = calendar::pending_events(c.pool(), from, to, f);
                auto plain = calendar::pending_events_single_query(c.pool(), from, to, f);
                // Both must succeed before their lists are read below.
                ASSERT_TRUE(quick.ok()) << quick.error();
                ASSERT_TRUE(plain.ok()) << plain.error();
                auto dump = [](const std::vector<calendar::PendingEvent>& list) {
                    std::vector<std::string> out;
                    for (const auto& e : list) out.push_back(line(e));
                    return out;
                };
                // Lists are compared item by item, so the order has to agree as well as the
                // content.
                EXPECT_EQ(dump(*quick), dump(*plain));
                // Two empty lists would agree too. The widest range with every filter off must
                // therefore list more than 50 meetings, which shows that the comparison had
                // something to compare.
                if (from == "2025-02-01" && f == EventFilters{false, false, false, false, 0}) {
                    EXPECT_GT(quick->size(), 50u);
                }
            }
    }

    // Google Test builds a new fixture for every test, so the two tests below do not share this
    // member.
    CalendarStore c;
};

TEST_F(RangeAgreement, SyncedTexts) {
    fill(false);
    expect_agreement();
}

// Fractions, a space for the T and missing offsets are forms that the quick reading leaves to the
// database, so here both ways of reading an instant have to work together in one listing.
TEST_F(RangeAgreement, TextsInOtherForms) {
    fill(true);
    expect_agreement();
}

}  // namespace
}  // namespace zentik::db
