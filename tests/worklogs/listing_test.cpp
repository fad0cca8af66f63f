// get_worklogs: filters, order, the issue and calendar context, strict reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/worklogs.hpp"
#include "timer/tracking_fixture.hpp"

namespace zentik::testing {
namespace {

// Ids of the answer in answer order.
std::vector<std::int64_t> ids(const json::Json& list) {
    std::vector<std::int64_t> out;
    for (const auto& w : list) out.push_back(w["id"].get<std::int64_t>());
    return out;
}

void insert(TrackingCore& t, const std::string& key, const std::string& started_at, const std::string& date,
            const std::string& status) {
    t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status) "
          "VALUES (?1, ?2, ?3, 60, '', ?4)",
          {key, started_at, date, status});
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "pending");  // 1
        insert(t, "B-2", "2024-05-02T09:00:00+02:00", "2024-05-02", "synced");   // 2
        insert(t, "A-1", "2024-05-03T09:00:00+02:00", "2024-05-03", "error");    // 3
        insert(t, "A-1", "2024-05-02T10:00:00+02:00", "2024-05-02", "pending");  // 4
    }
    TrackingCore t;
};

TEST_F(Listing, FiltersCombineWithAnd) {
    struct Case {
        const char* args;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"{}", {3, 4, 2, 1}},
        {R"({"filter":null})", {3, 4, 2, 1}},
        {R"({"filter":{}})", {3, 4, 2, 1}},
        {R"({"filter":{"sync_status":"all"}})", {3, 4, 2, 1}},
        {R"({"filter":{"sync_status":"All"}})", {}},
        {R"({"filter":{"sync_status":"pending"}})", {4, 1}},
        {R"({"filter":{"issue_key":"A-1"}})", {3, 4, 1}},
        {R"({"filter":{"issue_key":"a-1"}})", {}},
        {R"({"filter":{"issue_key":"A-1","sync_status":"pending","date":"2024-05-02"}})", {4}},
        {R"({"filter":{"date":"2024-05-02"}})", {4, 2}},
        {R"({"filter":{"date":"2024-5-2"}})", {}},
        {R"({"filter":{"date_from":"2024-05-02","date_to":"2024-05-03"}})", {3, 4, 2}},
        {R"({"filter":{"date_from":"2024-05-03","date_to":"2024-05-01"}})", {}},
        {R"({"filter":{"date":"2024-05-01","date_from":"2024-05-02"}})", {}},
        {R"({"filter":{"issue_key":null,"date_to":"2024-05-02","unknown":5}})", {4, 2, 1}},
        // The record's array form: issue_key, sync_status, date, date_from, date_to.
        {R"({"filter":["A-1",null,null,"2024-05-02",null]})", {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(ids(t.ok("get_worklogs", c.args)), c.ids);
    }
}

TEST_F(Listing, MalformedFilterIsAnArgumentError) {
    struct Case {
        const char* args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {R"({"filter":5})",
         "error: invalid args `filter` for command `get_worklogs`: invalid type: integer `5`, expected struct "
         "WorklogFilter"},
        {R"({"filter":{"date":"2024-05-01","date":"2024-05-02"}})",
         "error: invalid args `filter` for command `get_worklogs`: duplicate field `date`"},
        {R"({"filter":{"date":7}})",
         "error: invalid args `filter` for command `get_worklogs`: invalid type: integer `7`, expected a string"},
        {R"({"filter":["A-1"]})",
         "error: invalid args `filter` for command `get_worklogs`: invalid length 1, expected struct WorklogFilter "
         "with 5 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto reply = t.call("get_worklogs", c.args);
        EXPECT_EQ(reply.rfind(c.error, 0), 0u) << reply;
    }
}

TEST(ListingOrder, StartTextsOrderAsTextNotAsInstants) {
    TrackingCore t;
    // 10:00+05:00 is 05:00Z, earlier than 08:00+02:00 (06:00Z), yet its text is greater.
    insert(t, "A-1", "2024-05-01T08:00:00+02:00", "2024-05-01", "pending");
    insert(t, "A-1", "2024-05-01T10:00:00+05:00", "2024-05-01", "pending");
    EXPECT_EQ(ids(t.ok("get_worklogs")), (std::vector<std::int64_t>{2, 1}));
}

TEST(ListingRecord, IssueAndCalendarContext) {
    TrackingCore t;
    t.sql("INSERT INTO issues (issue_key, summary, project_key, status, parent_key, parent_summary) "
          "VALUES ('A-1', 'Fix login', 'A', 'In Progress', 'A-0', 'Auth epic')");
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "pending");  // issue known, a meeting
    insert(t, "Z-9", "2024-05-01T08:00:00+02:00", "2024-05-01", "pending");  // issue unknown, a meeting
    insert(t, "Z-9", "2024-05-01T07:00:00+02:00", "2024-05-01", "pending");  // nothing linked
    t.sql("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')");
    t.sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color) VALUES "
          "(1, 1, 'c1', 'Work', '#336699'), (2, 1, 'c2', 'Other', NULL)");
    t.sql("INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES "
          "(1, 1, 'e1', 'Standup', '2024-05-01T07:00:00Z', '2024-05-01T07:15:00Z'), "
          "(2, 2, 'e2', 'Planning', '2024-05-01T06:00:00Z', '2024-05-01T07:00:00Z')");
    t.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES "
          "(1, 'logged', 'A-1', 1, 'manual'), (2, 'logged', 'Z-9', 2, 'manual')");
    t.sql("UPDATE worklogs SET jira_worklog_id = '10001', created_at = '2024-05-01 07:00:00', "
          "updated_at = '2024-05-01 07:05:00' WHERE id = 1");

    auto list = t.ok("get_worklogs");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].dump(),
              R"({"id":1,"issue_key":"A-1","started_at":"2024-05-01T09:00:00+02:00","duration_seconds":60,)"
              R"("description":"","sync_status":"pending","jira_worklog_id":"10001","sync_error":null,)"
              R"("sync_error_code":null,)"
              R"("created_at":"2024-05-01 07:00:00","updated_at":"2024-05-01 07:05:00","issue_summary":"Fix login",)"
              R"("issue_parent_key":"A-0","issue_parent_summary":"Auth epic","issue_status":"In Progress",)"
              R"("calendar_event_title":"Standup","calendar_event_color":"#336699"})");
    auto context = [](const json::Json& w) {
        return w["issue_summary"].dump() + " " + w["calendar_event_title"].dump() + " " +
               w["calendar_event_color"].dump();
    };
    EXPECT_EQ(context(list[1]), R"(null "Planning" null)");
    EXPECT_EQ(context(list[2]), "null null null");
}

// The stored code of an error goes out by its name; a name this build does
// not know (a newer version wrote it) goes out as no code.
TEST(ListingRecord, ErrorCodeIsAKnownCodeOrNull) {
    TrackingCore t;
    const std::pair<const char*, const char*> cases[] = {
        {"'unauthorized'", R"("unauthorized")"}, {"'not_found'", R"("not_found")"}, {"'network'", R"("network")"},
        {"'internal'", R"("internal")"},         {"'gone_away'", "null"},           {"''", "null"},
        {"NULL", "null"},
    };
    for (const auto& [stored, listed] : cases) {
        SCOPED_TRACE(stored);
        t.sql("DELETE FROM worklogs");
        insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "error");
        t.sql(std::string("UPDATE worklogs SET sync_error = 'failed', sync_error_code = ") + stored);
        auto list = t.ok("get_worklogs");
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["sync_error_code"].dump(), listed);
    }
}

TEST(ListingRecord, ValueOfTheWrongTypeFailsTheWholeListing) {
    TrackingCore t;
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "pending");
    t.sql("UPDATE worklogs SET duration_seconds = 'an hour' WHERE id = 1");
    EXPECT_EQ(t.call("get_worklogs"),
              "error: error occurred while decoding column \"duration_seconds\": mismatched types; expected INTEGER, "
              "found TEXT");
}

TEST(ListingQuery, EveryFilterColumnNamesItsTable) {
    commands::WorklogFilter f;
    f.issue_key = "A-1";
    f.sync_status = "pending";
    f.date = "2024-05-01";
    f.date_from = "2024-04-01";
    f.date_to = "2024-05-31";
    auto q = commands::worklog_listing_query(f);
    const std::string tail = q.sql.substr(commands::kWorklogSelect.size());
    EXPECT_EQ(tail,
              " WHERE 1=1 AND worklogs.sync_status = ?1 AND worklogs.issue_key = ?2 AND worklogs.started_date = ?3"
              " AND worklogs.started_date >= ?4 AND worklogs.started_date <= ?5 ORDER BY started_at DESC");
    EXPECT_EQ(q.params, (std::vector<db::Value>{std::string("pending"), std::string("A-1"), std::string("2024-05-01"),
                                                std::string("2024-04-01"), std::string("2024-05-31")}));
}

}  // namespace
}  // namespace zentik::testing
