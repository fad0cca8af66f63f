#include "db/worklogs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "db/migrations.hpp"
#include "db_helpers.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db {
namespace {

using test::count;
using test::exec;
using test::open_pool;
using worklogs::SyncStatus;
using zentik::testing::TempDir;

Status done(Result<std::int64_t> changed) {
    if (!changed.ok()) return std::move(changed).take_error();
    return ok_status();
}

// The stored texts are what every existing database holds: they never change.
TEST(SyncStatusText, EachStatusReadsBackFromItsStoredText) {
    const struct {
        SyncStatus status;
        const char* text;
    } cases[] = {{SyncStatus::Pending, "pending"}, {SyncStatus::Synced, "synced"}, {SyncStatus::Error, "error"}};
    for (const auto& c : cases) {
        EXPECT_EQ(worklogs::to_text(c.status), c.text);
        EXPECT_EQ(worklogs::parse_sync_status(c.text), c.status) << c.text;
    }
}

TEST(SyncStatusText, AnyOtherTextIsNoStatus) {
    for (const char* text : {"", "Synced", "PENDING", " error", "all", "deleted"})
        EXPECT_EQ(worklogs::parse_sync_status(text), std::nullopt) << '"' << text << '"';
}

class WorklogTable : public ::testing::Test {
protected:
    void SetUp() override {
        pool = open_pool(dir / "db.sqlite");
        ASSERT_TRUE(pool);
        ASSERT_TRUE(run_migrations(*pool).ok());
    }
    std::int64_t insert(const std::string& status) {
        exec(*pool, "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, sync_status) "
                    "VALUES ('A-1', '2024-05-01T09:00:00+02:00', '2024-05-01', 60, " +
                        status + ")");
        return next_id++;
    }
    Result<std::optional<worklogs::StoredStatus>> status_of(std::int64_t id) {
        auto conn = pool->acquire();
        if (!conn.ok()) return std::move(conn).take_error();
        return worklogs::status_of(**conn, id);
    }
    TempDir dir;
    std::shared_ptr<Pool> pool;
    std::int64_t next_id = 1;
};

// A hand-edited status is kept apart from a missing row and from the three
// known ones: it reads as a row with no known status, never as "synced".
TEST_F(WorklogTable, StatusOfTellsMissingKnownAndUnknownApart) {
    const auto synced = insert("'synced'");
    const auto odd = insert("'archived'");

    auto known = status_of(synced);
    ASSERT_TRUE(known.ok()) << known.error();
    EXPECT_EQ(*known, std::optional<worklogs::StoredStatus>(SyncStatus::Synced));

    auto unknown = status_of(odd);
    ASSERT_TRUE(unknown.ok()) << unknown.error();
    ASSERT_TRUE(unknown->has_value());
    EXPECT_EQ(**unknown, std::nullopt);

    auto missing = status_of(99);
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value());
}

// Each write stores the status the function names, in its stored text.
TEST_F(WorklogTable, WritesStoreTheirStatusText) {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());
    auto id = worklogs::insert_pending(**conn, {"A-1", "2024-05-01T09:00:00+02:00", "2024-05-01", 60, ""});
    ASSERT_TRUE(id.ok()) << id.error();
    auto text = [&] {
        auto row = pool->query_one("SELECT sync_status FROM worklogs WHERE id = ?1", {*id});
        return row.ok() && *row ? (*row)->text("sync_status") : std::string("?");
    };
    EXPECT_EQ(text(), "pending");
    ASSERT_TRUE(worklogs::mark_error(*pool, *id, "refused", ErrorCode::internal).ok());
    EXPECT_EQ(text(), "error");
    ASSERT_TRUE(worklogs::mark_synced(*pool, *id, "10001", "2024-05-01T10:00:00.000+0000").ok());
    EXPECT_EQ(text(), "synced");
}

// The attempt mark shows in the row a push reads and leaves updated_at alone;
// a known outcome (Jira's worklog recorded, or Jira's refusal) clears it, a
// failure whose outcome is unknown keeps it.
TEST_F(WorklogTable, PushAttemptMarkIsReadBackAndClearedByEitherOutcome) {
    const auto id = insert("'pending'");
    exec(*pool, "UPDATE worklogs SET updated_at = '2020-01-01 00:00:00'");
    auto attempt = [&] {
        auto r = worklogs::read_for_push(*pool, id);
        EXPECT_TRUE(r.ok() && *r);
        return r.ok() && *r && (*r)->attempt_unfinished;
    };
    EXPECT_FALSE(attempt());
    ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok());
    EXPECT_TRUE(attempt());
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs WHERE updated_at = '2020-01-01 00:00:00'"), 1);
    ASSERT_TRUE(worklogs::mark_error(*pool, id, "answer lost", ErrorCode::network).ok());
    EXPECT_TRUE(attempt());
    ASSERT_TRUE(worklogs::mark_error(*pool, id, "refused", ErrorCode::internal, true).ok());
    EXPECT_FALSE(attempt());
    ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok());
    ASSERT_TRUE(worklogs::mark_synced(*pool, id, "10001", "u").ok());
    EXPECT_FALSE(attempt());
}

// The error's code goes in and out with its text: every write that stores an
// error stores its code's wire name, every write that clears it clears both.
TEST_F(WorklogTable, ErrorCodeIsWrittenAndClearedWithTheErrorText) {
    const auto id = insert("'pending'");
    auto stored = [&] {
        auto row = pool->query_one("SELECT sync_status, COALESCE(sync_error, 'NULL') AS e, "
                                   "COALESCE(sync_error_code, 'NULL') AS c FROM worklogs WHERE id = ?1",
                                   {id});
        EXPECT_TRUE(row.ok() && *row);
        if (!row.ok() || !*row) return std::string("?");
        return (*row)->text("sync_status") + "|" + (*row)->text("e") + "|" + (*row)->text("c");
    };
    const worklogs::StoredValues values{60, "d", "2024-05-01T09:00:00+02:00", "2024-05-01"};
    auto edit = [&] {
        worklogs::Changes changes;
        changes.description = "edited";
        auto statement = worklogs::update_statement(id, changes);
        return pool->execute(statement->sql, statement->params);
    };
    struct Case {
        const char* name;
        std::function<Status()> write;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"a refusal",
         [&] {
             return worklogs::mark_error(*pool, id, "Jira API error: HTTP 401 Unauthorized", ErrorCode::unauthorized);
         },
         "error|Jira API error: HTTP 401 Unauthorized|unauthorized"},
        {"pushed", [&] { return worklogs::mark_synced(*pool, id, "10001", "u"); }, "synced|NULL|NULL"},
        {"a failed move keeps its reason",
         [&] {
             return worklogs::store_move_as_draft(*pool, id, "A-2", values, "Request failed: timeout",
                                                  ErrorCode::network);
         },
         "pending|Request failed: timeout|network"},
        {"an edit of a pending draft keeps it", [&] { return done(edit()); },
         "pending|Request failed: timeout|network"},
        {"a failure of ours", [&] { return worklogs::mark_error(*pool, id, "disk full", ErrorCode::internal); },
         "error|disk full|internal"},
        {"an edit of an error row clears it", [&] { return done(edit()); }, "pending|NULL|NULL"},
        {"not found",
         [&] { return worklogs::mark_error(*pool, id, "Jira API error: HTTP 404 Not Found", ErrorCode::not_found); },
         "error|Jira API error: HTTP 404 Not Found|not_found"},
        {"moved in Jira", [&] { return worklogs::store_jira_move(*pool, id, "A-3", values, "10002", "u2"); },
         "synced|NULL|NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write().ok());
        EXPECT_EQ(stored(), c.want);
    }
}

// What a push sent stays on the row until Jira's worklog is recorded, and an
// edit keeps the unknown outcome of the last push: the row is marked and the
// values sent are kept (for a row that kept none, its values before the
// edit); a row whose push has a known outcome is edited plainly.
TEST_F(WorklogTable, EditKeepsAnUnknownOutcomeAndWhatWasSent) {
    auto sent = [&](std::int64_t id) {
        auto row = worklogs::read_for_push(*pool, id);
        EXPECT_TRUE(row.ok() && *row);
        if (!row.ok() || !*row) return std::string("?");
        const auto& r = **row;
        std::string out = std::string(r.status ? worklogs::to_text(*r.status) : "?") +
                          (r.attempt_unfinished ? " marked" : "") + " | now " + r.issue_key + "," + r.started_at + "," +
                          std::to_string(r.duration_seconds) + "," + r.description;
        if (r.sent)
            out += " | sent " + r.sent->issue_key + "," + r.sent->started_at + "," +
                   std::to_string(r.sent->duration_seconds) + "," + r.sent->description;
        return out;
    };
    auto edit = [&](std::int64_t id, worklogs::Changes changes) {
        auto statement = worklogs::update_statement(id, changes);
        ASSERT_TRUE(statement);
        ASSERT_TRUE(pool->execute(statement->sql, statement->params).ok());
    };
    worklogs::Changes note;
    note.description = "edited";
    worklogs::Changes longer;
    longer.duration_seconds = 120;
    longer.started_at = "2024-05-01T10:00:00+02:00";
    constexpr const char* kBefore = "A-1,2024-05-01T09:00:00+02:00,60,";
    struct Case {
        const char* name;
        std::function<void(std::int64_t)> before;
        std::vector<worklogs::Changes> edits;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"answer lost: error after a sent push",
         [&](std::int64_t id) {
             ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok());
             ASSERT_TRUE(worklogs::mark_error(*pool, id, "unreadable", ErrorCode::internal).ok());
         },
         {note, longer},
         std::string("pending marked | now A-1,2024-05-01T10:00:00+02:00,120,edited | sent ") + kBefore},
        {"process ended: still marked",
         [&](std::int64_t id) { ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok()); },
         {longer, note},
         std::string("pending marked | now A-1,2024-05-01T10:00:00+02:00,120,edited | sent ") + kBefore},
        {"refused: an error row without a mark is edited plainly",
         [&](std::int64_t id) {
             ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok());
             ASSERT_TRUE(worklogs::mark_error(*pool, id, "Jira API error (500)", ErrorCode::internal, true).ok());
         },
         {longer, note},
         "pending | now A-1,2024-05-01T10:00:00+02:00,120,edited"},
        {"a mark of an older version likewise",
         [&](std::int64_t id) {
             exec(*pool, "UPDATE worklogs SET push_attempt_at = datetime('now') WHERE id = " + std::to_string(id));
         },
         {note},
         std::string("pending marked | now A-1,2024-05-01T09:00:00+02:00,60,edited | sent ") + kBefore},
        {"never sent", [](std::int64_t) {}, {note}, "pending | now A-1,2024-05-01T09:00:00+02:00,60,edited"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = insert("'pending'");
        c.before(id);
        for (const auto& e : c.edits) edit(id, e);
        EXPECT_EQ(sent(id), c.want);
    }

    // Recording Jira's worklog ends it all; a failed push keeps what was sent
    // and never turns a row an import made "synced" back into "error".
    const auto id = insert("'pending'");
    ASSERT_TRUE(worklogs::mark_push_attempt(*pool, id).ok());
    ASSERT_TRUE(worklogs::mark_error(*pool, id, "timeout", ErrorCode::network).ok());
    EXPECT_EQ(sent(id), std::string("error marked | now ") + kBefore + " | sent " + kBefore);
    ASSERT_TRUE(worklogs::mark_synced(*pool, id, "10001", "u").ok());
    EXPECT_EQ(sent(id), std::string("synced | now ") + kBefore);
    ASSERT_TRUE(worklogs::mark_error(*pool, id, "answer lost", ErrorCode::network).ok());
    EXPECT_EQ(sent(id), std::string("synced | now ") + kBefore);
}

// Every command reads a row's standing with Jira from one place; each stored
// combination reads as one state, and an edit of a row whose delete's answer
// was lost takes the delete back (the row holds its worklog again).
TEST_F(WorklogTable, EachStandingWithJiraReadsAsOneState) {
    using worklogs::JiraState;
    const struct {
        const char* name;
        const char* status;
        const char* set;
        JiraState want;
    } cases[] = {
        {"never sent", "'pending'", "", JiraState::Local},
        {"refused: error without a mark", "'error'", "", JiraState::Local},
        {"synced", "'synced'", "jira_worklog_id = '7'", JiraState::Synced},
        {"a taken copy not brought to the edit", "'pending'", "jira_worklog_id = '8'", JiraState::Held},
        {"a change whose answer was lost", "'error'", "jira_worklog_id = '9', sent_issue_key = 'A-2'", JiraState::Held},
        {"a post in flight or ended with the process", "'pending'", "push_attempt_at = datetime('now')",
         JiraState::MaybePosted},
        {"a post whose answer was lost", "'error'", "push_attempt_at = datetime('now')", JiraState::MaybePosted},
        {"a delete in flight", "'synced'", "jira_worklog_id = '10', delete_sent_at = datetime('now')",
         JiraState::Removing},
        {"a delete whose answer was lost", "'error'", "jira_worklog_id = '11', delete_sent_at = datetime('now')",
         JiraState::Removing},
    };
    auto state_of = [&](std::int64_t id) {
        auto row = worklogs::read_for_push(*pool, id);
        EXPECT_TRUE(row.ok() && *row);
        return row.ok() && *row ? worklogs::jira_state(**row) : JiraState::Local;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = insert(c.status);
        if (*c.set) exec(*pool, std::string("UPDATE worklogs SET ") + c.set + " WHERE id = " + std::to_string(id));
        EXPECT_EQ(state_of(id), c.want);
    }
    worklogs::Changes note;
    note.description = "edited";
    auto statement = worklogs::update_statement(9, note);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(pool->execute(statement->sql, statement->params).ok());
    EXPECT_EQ(state_of(9), JiraState::Held);
    auto row = worklogs::read_for_push(*pool, 9);
    ASSERT_TRUE(row.ok() && *row && (*row)->sent);
    EXPECT_EQ(worklogs::held_issue(**row), "A-1");
}

// Another row holding a Jira id is found (never the row itself), and only a
// "synced" row that still holds that id is dropped as a copy.
TEST_F(WorklogTable, DropSyncedCopyDeletesOnlyThatSyncedHolder) {
    const auto mine = insert("'pending'");
    const auto synced = insert("'synced'");
    const auto failed = insert("'error'");
    exec(*pool, "UPDATE worklogs SET jira_worklog_id = '7' WHERE id = 2");
    exec(*pool, "UPDATE worklogs SET jira_worklog_id = '8' WHERE id = 3");
    auto conn = pool->acquire();
    ASSERT_TRUE(conn.ok());

    auto holder = worklogs::other_holder(**conn, "7", mine);
    ASSERT_TRUE(holder.ok() && *holder);
    EXPECT_EQ((*holder)->id, synced);
    EXPECT_EQ((*holder)->status, worklogs::StoredStatus(SyncStatus::Synced));
    auto itself = worklogs::other_holder(**conn, "7", synced);
    ASSERT_TRUE(itself.ok());
    EXPECT_FALSE(*itself);

    const std::tuple<std::int64_t, const char*, std::int64_t> drops[] = {
        {synced, "8", 3},  // holds another id: kept
        {failed, "8", 3},  // holds it, but not "synced": kept
        {synced, "7", 2},  // the copy: gone
    };
    for (const auto& [row, jira_id, left] : drops) {
        ASSERT_TRUE(worklogs::drop_synced_copy(**conn, row, jira_id).ok());
        EXPECT_EQ(count(*pool, "SELECT COUNT(*) FROM worklogs"), left) << row << " " << jira_id;
    }
}

}  // namespace
}  // namespace zentik::db
