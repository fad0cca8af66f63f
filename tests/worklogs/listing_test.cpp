// get_worklogs: filters, order, the issue and calendar context, strict reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

// The day is given by the caller and not derived from the start, so the two must be kept in step
// by hand. Duration and description are fixed because the tests that need others change them
// afterwards. In a new database ids run from 1 in the order of the calls.
void insert(TrackingCore& t, const std::string& key, const std::string& started_at, const std::string& date,
            const std::string& status) {
    t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status) "
          "VALUES (?1, ?2, ?3, 60, '', ?4)",
          {key, started_at, date, status});
}

// Four rows with two keys and three statuses; rows 2 and 4 share a day. Row 4 is inserted last but
// starts between rows 2 and 3, so newest first reads 3, 4, 2, 1. An answer in insertion order, or
// in its reverse, would fail.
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
    // No filter, null, an empty object and the status "all" list everything. The comparison is
    // exact: "All" is taken as a status no row has, and "2024-5-2" is a text no day equals, so
    // both give an empty list and no error. Range ends are included, a reversed range is empty,
    // `date` applies together with the range, and unknown fields are ignored.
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
        // Compares the order as well as the members, so every case also checks newest start first.
        EXPECT_EQ(ids(t.ok("get_worklogs", c.args)), c.ids);
    }
}

TEST_F(Listing, MalformedFilterIsAnArgumentError) {
    struct Case {
        const char* args;
        const char* error;
    };
    // A known field of the wrong type or given twice fails the call, although an unknown field is
    // ignored. The array form has no names to tell which fields are left out, so all five places
    // must be present, with null for the unused ones.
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
        // Compares only the start of the reply, so text after the expected part does not matter.
        EXPECT_EQ(reply.rfind(c.error, 0), 0u) << reply;
    }
}

TEST(ListingOrder, StartTextsOrderAsTextNotAsInstants) {
    TrackingCore t;
    // 10:00+05:00 is 05:00Z, earlier than 08:00+02:00 (06:00Z), yet its text is greater.
    insert(t, "A-1", "2024-05-01T08:00:00+02:00", "2024-05-01", "pending");
    insert(t, "A-1", "2024-05-01T10:00:00+05:00", "2024-05-01", "pending");
    // Sorting by instant would give 1, 2. As text "10:00" is greater than "08:00", so row 2 leads
    // in descending order.
    EXPECT_EQ(ids(t.ok("get_worklogs")), (std::vector<std::int64_t>{2, 1}));
}

TEST(ListingRecord, IssueAndCalendarContext) {
    TrackingCore t;
    // Only A-1 has an issue row; the worklogs of Z-9 must still be listed, with null in the issue
    // fields.
    t.sql("INSERT INTO issues (issue_key, summary, project_key, status, parent_key, parent_summary) "
          "VALUES ('A-1', 'Fix login', 'A', 'In Progress', 'A-0', 'Auth epic')");
    insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "pending");  // issue known, a meeting
    insert(t, "Z-9", "2024-05-01T08:00:00+02:00", "2024-05-01", "pending");  // issue unknown, a meeting
    insert(t, "Z-9", "2024-05-01T07:00:00+02:00", "2024-05-01", "pending");  // nothing linked
    t.sql("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')");
    // The second calendar has no colour, so a linked meeting can show a title with a null colour.
    t.sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color) VALUES "
          "(1, 1, 'c1', 'Work', '#336699'), (2, 1, 'c2', 'Other', NULL)");
    t.sql("INSERT INTO calendar_events (id, calendar_id, external_id, title, starts_at, ends_at) VALUES "
          "(1, 1, 'e1', 'Standup', '2024-05-01T07:00:00Z', '2024-05-01T07:15:00Z'), "
          "(2, 2, 'e2', 'Planning', '2024-05-01T06:00:00Z', '2024-05-01T07:00:00Z')");
    // Event 1 goes to worklog 1 and event 2 to worklog 2. Worklog 3 has no decision and must not
    // vanish from the list because of it.
    t.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) VALUES "
          "(1, 'logged', 'A-1', 1, 'manual'), (2, 'logged', 'Z-9', 2, 'manual')");
    // Fixed stamps replace the insertion times, as the whole record is compared as text below.
    t.sql("UPDATE worklogs SET jira_worklog_id = '10001', created_at = '2024-05-01 07:00:00', "
          "updated_at = '2024-05-01 07:05:00' WHERE id = 1");

    auto list = t.ok("get_worklogs");
    ASSERT_EQ(list.size(), 3u);
    // The starts run 09:00, 08:00, 07:00, so the answer order equals the id order here. The dump
    // compares names, order and values of the record together.
    EXPECT_EQ(list[0].dump(),
              R"({"id":1,"issue_key":"A-1","started_at":"2024-05-01T09:00:00+02:00","duration_seconds":60,)"
              R"("description":"","sync_status":"pending","jira_worklog_id":"10001","sync_error":null,)"
              R"("sync_error_code":null,)"
              R"("created_at":"2024-05-01 07:00:00","updated_at":"2024-05-01 07:05:00","issue_summary":"Fix login",)"
              R"("issue_parent_key":"A-0","issue_parent_summary":"Auth epic","issue_status":"In Progress",)"
              R"("calendar_event_title":"Standup","calendar_event_color":"#336699"})");
    // `dump` keeps types apart: a null prints as null, while a text prints with its quotes.
    auto context = [](const json::Json& w) {
        return w["issue_summary"].dump() + " " + w["calendar_event_title"].dump() + " " +
               w["calendar_event_color"].dump();
    };
    // The meeting is known although the issue is not: the issue and calendar contexts are filled
    // independently.
    EXPECT_EQ(context(list[1]), R"(null "Planning" null)");
    EXPECT_EQ(context(list[2]), "null null null");
}

// The stored code of an error goes out by its name; a name this build does
// not know (a newer version wrote it) goes out as no code.
TEST(ListingRecord, ErrorCodeIsAKnownCodeOrNull) {
    TrackingCore t;
    // The left side is SQL source with its own quotes, because it is pasted into the statement;
    // this lets NULL stand for a real null. The right side is the JSON text expected in the
    // answer. An empty code is treated like an unknown one.
    const std::pair<const char*, const char*> cases[] = {
        {"'unauthorized'", R"("unauthorized")"},
        {"'not_found'", R"("not_found")"},
        {"'network'", R"("network")"},
        {"'internal'", R"("internal")"},
        {"'gone_away'", "null"},
        {"''", "null"},
        {"NULL", "null"},
    };
    for (const auto& [stored, listed] : cases) {
        SCOPED_TRACE(stored);
        // Leaves one row per case. The ids keep growing, which does no harm because the update and
        // the check below do not name an id.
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
    // SQLite keeps text that does not look like a number as TEXT, even in an INTEGER column, so a
    // wrong type can really be stored.
    t.sql("UPDATE worklogs SET duration_seconds = 'an hour' WHERE id = 1");
    // The error replaces the whole list; the row is neither skipped nor given a default duration.
    EXPECT_EQ(t.call("get_worklogs"),
              "error: error occurred while decoding column \"duration_seconds\": mismatched types; expected INTEGER, "
              "found TEXT");
}

// The reply text of get_worklogs, written from the statement's columns, and
// the JSON of the records that the record reader makes of the same rows; an
// error reads "error: {text}" in both.
struct ListingTexts {
    std::string written_utf8, written_ascii, records_utf8, records_ascii;
};
// Runs one listing along two paths: the command's reply, which writes its own text, and
// `commands::get_worklogs`, whose records are turned into JSON here. Nothing is written between
// the two, so both read the same rows. The arguments must be valid JSON with a readable filter,
// since the parsed results are used without a check.
ListingTexts listing_texts(TrackingCore& t, const std::string& args = "{}") {
    ListingTexts out;
    commands::Reply reply = t.core().call("get_worklogs", args);
    if (reply.ok()) {
        // The flag chooses the form: false keeps UTF-8 characters as they are, true escapes
        // everything beyond ASCII.
        reply.write_value(out.written_utf8, false);
        reply.write_value(out.written_ascii, true);
    } else {
        out.written_utf8 = out.written_ascii = "error: " + reply.error();
    }
    const auto parsed = json::parse(args);
    // Without a "filter" argument the pointer is null, and an empty object takes its place, which
    // lists everything.
    const json::Value* arg = parsed->find("filter");
    auto filter = commands::WorklogFilter::from_arg(arg ? *arg : json::Value::object({}));
    auto ctx = t.core().context();
    auto records = commands::get_worklogs(ctx, *filter);
    if (!records.ok()) {
        out.records_utf8 = out.records_ascii = "error: " + records.error();
        return out;
    }
    const json::Json dom(*records);
    // An indent of -1 gives compact text. The `replace` handler turns broken UTF-8 into U+FFFD;
    // the default handler would throw on the odd texts used below.
    out.records_utf8 = dom.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    out.records_ascii = dom.dump(-1, ' ', true, json::Json::error_handler_t::replace);
    return out;
}

// Compares the two paths in both forms. The trace adds the arguments to a failure message, since
// one test calls this several times.
void expect_same_texts(TrackingCore& t, const std::string& args = "{}") {
    SCOPED_TRACE(args);
    const ListingTexts x = listing_texts(t, args);
    EXPECT_EQ(x.written_utf8, x.records_utf8);
    EXPECT_EQ(x.written_ascii, x.records_ascii);
}

TEST(ListingText, SameTextAsTheRecordsForOddTextsAndNulls) {
    TrackingCore t;
    // Texts from plain to broken; every one goes into each text column of some row.
    const std::vector<std::string> texts = {
        "plain",
        "",
        "quote \" backslash \\ slash /",
        "controls \x01\x1f\t\n\r\b\f",
        std::string("nul \0 inside", 12),
        "delete \x7f",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        "separators \xE2\x80\xA8 \xE2\x80\xA9",
        "lone \xFF byte",
        "cut \xE2\x82",
        "surrogate \xED\xA0\x80",
        "overlong \xC0\xAF",
    };
    t.sql("INSERT INTO calendar_accounts (id, provider, label) VALUES (1, 'google', 'me')");
    t.sql("INSERT INTO calendar_calendars (id, account_id, external_id, name, color) VALUES (1, 1, 'c1', 'Work', ?1)",
          {texts[6]});
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        // Shifting by 5 pairs each text with a different one, so a column written in place of
        // another shows up. Row 0 gets texts 0 and 5; row 10 wraps round to text 3.
        const std::string& other = texts[(i + 5) % texts.size()];
        const std::string key = "K-" + std::to_string(i);
        // Every other row has its issue known, with odd texts, and a meeting.
        if (i % 2 == 0) {
            // Rows 0, 4 and 8 have an issue without a parent, rows 2, 6 and 10 one with odd parent
            // texts, so nulls and texts both reach these columns.
            t.sql("INSERT INTO issues (issue_key, summary, project_key, status, parent_key, parent_summary) "
                  "VALUES (?1, ?2, 'K', ?3, ?4, ?5)",
                  {key, text, other, i % 4 == 0 ? db::Value(nullptr) : db::Value(other),
                   i % 4 == 0 ? db::Value(nullptr) : db::Value(text)});
        }
        // Direct SQL allows values the commands refuse: row 1 has the smallest 64-bit integer as
        // its duration, to test how it is printed. Minutes run from 10 to 21, always two digits,
        // which gives each row its own start and a definite order. Rows 0, 3, 6 and 9 have the
        // status "error" and an error text.
        t.sql("INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status, "
              "jira_worklog_id, sync_error, created_at, updated_at) VALUES (?1, ?2, '2024-05-01', ?3, ?4, ?5, ?6, ?7, "
              "?8, ?9)",
              {key, "2024-05-01T09:" + std::to_string(10 + i) + ":00+02:00",
               i == 1 ? std::numeric_limits<std::int64_t>::min() : std::int64_t{60} * static_cast<std::int64_t>(i),
               text, i % 3 == 0 ? std::string("error") : other, i % 2 ? db::Value(nullptr) : db::Value(other),
               i % 3 == 0 ? db::Value(text) : db::Value(nullptr), text, other});
        if (i % 2 == 0) {
            t.sql("INSERT INTO calendar_events (calendar_id, external_id, title, starts_at, ends_at) "
                  "VALUES (1, ?1, ?2, '2024-05-01T07:00:00Z', '2024-05-01T07:15:00Z')",
                  {key, other});
            // The ids of event and worklog are looked up by the key both rows share, so the loop
            // need not track generated ids.
            t.sql("INSERT INTO calendar_event_decisions (event_id, status, issue_key, worklog_id, source) "
                  "SELECT e.id, 'logged', ?1, w.id, 'manual' FROM calendar_events e, worklogs w "
                  "WHERE e.external_id = ?1 AND w.issue_key = ?1",
                  {key});
        }
    }
    expect_same_texts(t);
    // Selects rows 0, 3, 6 and 9, so the filtered path is compared with bound values and odd texts
    // together.
    expect_same_texts(t, R"({"filter":{"date":"2024-05-01","sync_status":"error"}})");
    expect_same_texts(t, R"({"filter":{"date":"2024-05-02"}})");  // nothing listed
    // The odd texts did reach the reply, escaped as the page takes them.
    const ListingTexts x = listing_texts(t);
    // Equal texts alone would also pass if both paths lost the odd characters. These searches show
    // that the line separator was escaped, broken bytes became U+FFFD, and the text with a NUL was
    // not cut at it.
    EXPECT_NE(x.written_ascii.find(R"(\u2028)"), std::string::npos);
    EXPECT_NE(x.written_ascii.find(R"(\ufffd)"), std::string::npos);
    EXPECT_NE(x.written_utf8.find(R"(nul \u0000 inside)"), std::string::npos);
}

TEST(ListingText, RowsOfAnotherShapeReadAsTheRecordReaderReadsThem) {
    // Values of a storage type the record does not expect, and a column of
    // the table that shares its name with a context column: the record
    // reader's reading answers, text or error alike.
    struct Case {
        const char* name;
        const char* change;
        bool fails;
    };
    // A blob in a text column is read without an error. The added column makes two result columns
    // share the name `issue_status`, so a reader going by name has to choose the same one in both
    // paths. SQLite keeps 1.5 as REAL in an INTEGER column because converting it would lose the
    // fraction, and such a duration is an error.
    const std::vector<Case> cases = {
        {"blob description", "UPDATE worklogs SET description = X'6869FF00' WHERE id = 2", false},
        {"blob issue summary", "UPDATE issues SET summary = X'C3A9' WHERE issue_key = 'A-1'", false},
        {"blob optional text", "UPDATE worklogs SET sync_error = X'00' WHERE id = 1", false},
        {"table column named like a context column", "ALTER TABLE worklogs ADD COLUMN issue_status TEXT", false},
        {"real duration", "UPDATE worklogs SET duration_seconds = 1.5 WHERE id = 1", true},
        {"text duration", "UPDATE worklogs SET duration_seconds = 'an hour' WHERE id = 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingCore t;
        t.sql("INSERT INTO issues (issue_key, summary, project_key, status) VALUES ('A-1', 'Fix', 'A', 'Open')");
        insert(t, "A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", "pending");
        insert(t, "A-2", "2024-05-01T10:00:00+02:00", "2024-05-01", "pending");
        // Applied after the inserts, since the changes pick rows by the ids 1 and 2 or by the key
        // A-1.
        t.sql(c.change);
        const ListingTexts x = listing_texts(t);
        EXPECT_EQ(x.written_utf8, x.records_utf8);
        EXPECT_EQ(x.written_ascii, x.records_ascii);
        // States which outcome is right; the comparisons above would also hold if both paths
        // failed where they should answer.
        EXPECT_EQ(x.records_utf8.rfind("error: ", 0) == 0, c.fails) << x.records_utf8;
    }
}

TEST(ListingQuery, EveryFilterColumnNamesItsTable) {
    // Every field is set so that each condition appears once. The `issues` table has an
    // `issue_key` of its own, so a bare column name could become ambiguous in a query that joins
    // it.
    commands::WorklogFilter f;
    f.issue_key = "A-1";
    f.sync_status = "pending";
    f.date = "2024-05-01";
    f.date_from = "2024-04-01";
    f.date_to = "2024-05-31";
    auto q = commands::worklog_listing_query(f);
    // Cuts off the constant SELECT, leaving only what the filter adds and the order.
    const std::string tail = q.sql.substr(commands::kWorklogSelect.size());
    // Placeholders are numbered in the order the conditions are written: status, key, day, then
    // the range, not the order of the assignments above. The parameters must follow the same
    // order, or a value would be compared with the wrong column. Rows with `delete_sent_at` set
    // are left out by a condition that needs no parameter.
    EXPECT_EQ(tail,
              " WHERE worklogs.delete_sent_at IS NULL AND worklogs.sync_status = ?1 AND worklogs.issue_key = ?2 AND "
              "worklogs.started_date = ?3 AND worklogs.started_date >= ?4 AND worklogs.started_date <= ?5 ORDER BY "
              "started_at DESC");
    EXPECT_EQ(q.params, (std::vector<db::Value>{std::string("pending"), std::string("A-1"), std::string("2024-05-01"),
                                                std::string("2024-04-01"), std::string("2024-05-31")}));
}

}  // namespace
}  // namespace zentik::testing
