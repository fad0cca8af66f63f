/*
 * Sets up both sides of a sync and lets a test look at each. Commands go in through ok and error,
 * which call the core as its dispatcher is called; the outcome is read from the local database
 * with row and count_rows, and from Jira's side through store and jira. Rows written by add_local
 * and synced_pair bypass the commands, so a test can begin in the middle of a sync. The members
 * are built in the order they are declared, and the constructor connects the core last, once the
 * fake can say who the user is.
 */
#pragma once
// A headless core connected by API token to a fake Jira that remembers its
// issues and worklogs, in a fixed local zone, with helpers to put rows in the
// local store and read them back.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "support/core_fixture.hpp"
#include "support/fake_jira.hpp"
#include "support/fake_jira_worklogs.hpp"
#include "support/temp_dir.hpp"

namespace zentik::testing {

class SyncTest : public ::testing::Test {
protected:
    static constexpr const char* kMe = "acc-me";
    // Has to match the address and token given in connect(), joined by a colon and Base64-encoded
    // as HTTP Basic asks; change them together.
    static constexpr const char* kAuth = "Basic bWlhQGV4YW1wbGUuY29tOnRvaw==";  // mia@example.com:tok

    SyncTest() : store(jira, kMe) {
        jira.serve_myself(jira_shapes::user(kMe, "Mia Krystof"), kAuth);
        connect();
    }

    // Writes the configuration straight into the core's state, so no command checks it first. It
    // may be called again after disconnect().
    void connect() {
        core.state().replace_jira_config(
            state::JiraConfig{jira.base_url(), state::ApiTokenAuth{"mia@example.com", "tok"}});
    }
    // Takes away the configuration alone: local rows stay, and so does what the fake holds.
    void disconnect() { core.state().replace_jira_config(std::nullopt); }

    // The answer is dumped and parsed again to get a plain nlohmann value, which compares without
    // regard to key order. A failed call gives null, just like a command that answers nothing, so
    // it is the expectation in here that tells the two apart.
    nlohmann::json ok(const std::string& command, const std::string& args = "{}") {
        auto r = core.call(command, args);
        EXPECT_TRUE(r.ok()) << command << ": " << r.error();
        return r.ok() ? nlohmann::json::parse(r.value().dump()) : nlohmann::json();
    }
    std::string error(const std::string& command, const std::string& args = "{}") {
        auto r = core.call(command, args);
        EXPECT_FALSE(r.ok()) << command << " answered " << (r.ok() ? r.value().dump() : "");
        return r.ok() ? std::string() : r.error();
    }

    // A failed ASSERT leaves this function only; the calling test runs on.
    void exec(const std::string& sql, const std::vector<db::Value>& params = {}) {
        auto r = core.pool().execute(sql, params);
        ASSERT_TRUE(r.ok()) << r.error();
    }

    // The defaults describe a row that was never pushed. Designated initialisers have to name the
    // members in the order declared here.
    struct Local {
        std::string issue_key{};
        std::string started_at{};
        std::string started_date{};
        std::int64_t duration_seconds = 60;
        std::string description{};
        std::string sync_status = "pending";
        std::optional<std::string> jira_worklog_id{};
        std::optional<std::string> jira_updated_at{};
        // SQLite modifier of datetime('now') for updated_at.
        std::string updated_ago = "-0 seconds";
    };
    std::int64_t add_local(const Local& w) {
        // An unset optional becomes NULL, which is not the same as an empty string.
        auto dbv = [](const std::optional<std::string>& v) { return v ? db::Value(*v) : db::Value(nullptr); };
        auto r = core.pool().execute(
            "INSERT INTO worklogs (issue_key, started_at, started_date, duration_seconds, description, sync_status, "
            "jira_worklog_id, jira_updated_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "datetime('now', ?9))",
            {w.issue_key, w.started_at, w.started_date, w.duration_seconds, w.description, w.sync_status,
             dbv(w.jira_worklog_id), dbv(w.jira_updated_at), w.updated_ago});
        EXPECT_TRUE(r.ok()) << r.error();
        // The highest id is the new row's as long as ids ascend and nothing else inserts in
        // between.
        auto id = core.pool().query_one("SELECT max(id) AS id FROM worklogs");
        return (*id)->int64("id");
    }

    // A worklog of this user in Jira (start in Jira's form) and its synced
    // local row (the same start as stored, filed under `day`); answers the row id.
    std::int64_t synced_pair(const std::string& key, const std::string& jira_started, const std::string& started_at,
                             const std::string& day, std::int64_t seconds = 600, const std::string& note = "Notes",
                             const std::string& updated_ago = "-0 seconds") {
        // Jira's side comes first because the row needs the id it yields. The two starts are not
        // checked against each other: the caller passes one instant in both forms, such as
        // 10:00:00.000+0100 and 10:00:00+01:00.
        const auto jira_id = store.seed(key, kMe, jira_started, seconds, note);
        return add_local(Local{.issue_key = key,
                               .started_at = started_at,
                               .started_date = day,
                               .duration_seconds = seconds,
                               .description = note,
                               .sync_status = "synced",
                               .jira_worklog_id = jira_id,
                               .jira_updated_at = store.worklogs(key).back()["updated"].get<std::string>(),
                               .updated_ago = updated_ago});
    }

    // One row as the tests compare it; none when it is gone.
    std::optional<nlohmann::json> row(std::int64_t id) {
        auto r = core.pool().query_one(
            "SELECT issue_key, started_at, started_date, duration_seconds, description, sync_status, "
            "jira_worklog_id, jira_updated_at, sync_error, sync_error_code FROM worklogs WHERE id = ?1",
            {id});
        EXPECT_TRUE(r.ok());
        // A failed query and a missing row both give nullopt; the expectation above marks the
        // first as a failure.
        if (!r.ok() || !*r) return std::nullopt;
        const auto& x = **r;
        auto opt = [&](const char* c) { return x.is_null(c) ? nlohmann::json(nullptr) : nlohmann::json(x.text(c)); };
        return nlohmann::json{
            {"issue_key", x.text("issue_key")},          {"started_at", x.text("started_at")},
            {"started_date", x.text("started_date")},    {"duration_seconds", x.int64("duration_seconds")},
            {"description", x.text("description")},      {"sync_status", x.text("sync_status")},
            {"jira_worklog_id", opt("jira_worklog_id")}, {"jira_updated_at", opt("jira_updated_at")},
            {"sync_error", opt("sync_error")},           {"sync_error_code", opt("sync_error_code")}};
    }
    // The condition is pasted into the SQL as it stands; the default 1 is true for each row.
    std::int64_t count_rows(const std::string& where = "1") {
        auto r = core.pool().query_one("SELECT count(*) AS n FROM worklogs WHERE " + where);
        return (*r)->int64("n");
    }

    // Waits (bounded) until `done` holds; false when it never did.
    template <class F>
    static bool eventually(F done) {
        // Sleeps add up to ten seconds or more before it gives up. The condition may be called
        // thousands of times, so it should change nothing.
        for (int i = 0; i < 10'000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Declared first, so the zone is set before the core is built and put back after the core is
    // gone. jira has to stand before store, which is built from it.
    ScopedEnv tz{"TZ", "Europe/Berlin"};
    FakeJira jira;
    FakeJiraWorklogs store;
    CoreFixture core;
};

// The sync with two issues the user can log on: ABC-1, and ABC-2 to move
// worklogs to.
class TwoIssueSyncTest : public SyncTest {
protected:
    TwoIssueSyncTest() {
        store.add_issue("ABC-1", "Login page");
        store.add_issue("ABC-2", "Search");
    }
};

}  // namespace zentik::testing
