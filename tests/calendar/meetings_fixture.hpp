/*
 * Sets up a core with a fixed zone and clock whose database already holds accounts and calendars,
 * then lets a test add rows and read results as short strings that are easy to compare. The
 * constructor inserts the accounts before the calendars that refer to them, so a test can add
 * meetings at once. Writes go straight to the tables by SQL. Reading goes two ways: range_ids runs
 * the real command, while decisions and rules look at the tables a command has changed.
 */
#pragma once
// A headless core with stored calendar accounts, calendars and meetings, and
// short helpers to add and read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timer/tracking_fixture.hpp"

namespace zentik::testing {

inline constexpr const char* kWorkspace = "https://acme.atlassian.net";

// Tests fill this by position, as in {1, "Old name", start, end, "s-fallback"}, so the order of
// the fields is part of its use. The defaults describe a timed, accepted, busy meeting in the
// selected calendar 1.
struct Meeting {
    std::int64_t calendar_id = 1;
    std::string title;
    std::string starts_at;
    std::string ends_at;
    std::optional<std::string> series_id;
    int all_day = 0;
    std::string my_response = "accepted";
    std::string transparency = "busy";
    int is_cancelled = 0;
};

class CalendarCore : public TrackingCore {
public:
    // Two accounts (Google 1, Microsoft 2), calendars 1 and 2 selected (one
    // per account), calendar 3 of account 1 not selected; the workspace is
    // known through the stored Jira site address unless `workspace` is false.
    explicit CalendarCore(bool workspace = true, const char* zone = "Europe/Berlin",
                          const std::string& now = "2025-03-10T12:00:00Z")
        : TrackingCore(zone, now) {
        sql("INSERT INTO calendar_accounts (id, provider, label, external_id) VALUES "
            "(1, 'google', 'me@gmail.com', 'g1'), (2, 'microsoft', 'me@corp.com', 'm1')");
        sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color, selected) VALUES "
            "(1, 1, 'primary', 'Work', '#4285f4', 1), (2, 2, 'AAMk', 'Calendar', NULL, 1), "
            "(3, 1, 'holidays', 'Holidays', '#0b8043', 0)");
        // Without this row the core knows no workspace, which is what the tests that pass false
        // rely on.
        if (workspace) sql("INSERT INTO settings (key, value) VALUES ('jira_site_url', ?1)", {kWorkspace});
    }

    // Each call makes its own external id from the counter, "ext-1", then "ext-2". A missing
    // series is stored as NULL. The answer is the largest id in the table, which is the new row's
    // as long as ids grow with each insert.
    std::int64_t meeting(const Meeting& m) {
        sql("INSERT INTO calendar_events (calendar_id, external_id, series_id, title, starts_at, ends_at, all_day, "
            "my_response, transparency, is_cancelled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
            {m.calendar_id, "ext-" + std::to_string(++seq_), m.series_id ? db::Value(*m.series_id) : db::Value(nullptr),
             m.title, m.starts_at, m.ends_at, std::int64_t{m.all_day}, m.my_response, m.transparency,
             std::int64_t{m.is_cancelled}});
        return max_event_id();
    }

    // Needs at least one stored event, since MAX over an empty table gives NULL and not a number.
    std::int64_t max_event_id() { return std::stoll(lines("SELECT MAX(id) FROM calendar_events").front()); }

    // Overwrites an existing key, so a test may set the same key twice or replace the site address
    // the constructor stored.
    void setting(const std::string& key, const std::string& value) {
        sql("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2",
            {key, value});
    }

    // The ids that calendar_events_range answers, in order, or the error text.
    std::string range_ids(const std::string& from, const std::string& to) {
        // Both dates are pasted into the JSON text as they are, so they must not contain quotes or
        // backslashes.
        auto r = core().call("calendar_events_range", R"({"dateFrom":")" + from + R"(","dateTo":")" + to + "\"}");
        if (!r.ok()) return "error: " + r.error();
        // Ids 3 and 1, answered in that order, become "3,1"; no events give an empty string, which
        // differs from the "error: " text.
        std::string out;
        for (const auto& e : *r) {
            if (!out.empty()) out += ',';
            out += std::to_string(e["id"].get<std::int64_t>());
        }
        return out;
    }

    std::vector<std::string> decisions() {
        // NULL columns are read as the word NULL, and the fixed order makes the lines comparable
        // as a list.
        return lines("SELECT event_id, status, IFNULL(issue_key, 'NULL'), IFNULL(worklog_id, 'NULL'), source "
                     "FROM calendar_event_decisions ORDER BY event_id");
    }
    std::vector<std::string> rules() {
        return lines("SELECT workspace_id, match_kind, match_value, IFNULL(issue_key, 'NULL'), hits, "
                     "IFNULL(title, 'NULL') FROM calendar_bind_rules ORDER BY id");
    }

private:
    // Raised before use, so the first meeting gets number 1; it counts per core, not across tests.
    int seq_ = 0;
};

}  // namespace zentik::testing
