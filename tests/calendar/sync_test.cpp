/*
 * Runs calendar sync passes against a fake Google service and checks what each pass stores in the
 * accounts, calendars, events and bind-rule tables. A test scripts the fake's answers, starts a
 * pass through the calendar_sync_now command, then compares the pass's report, the account row and
 * the requests the fake recorded. Time comes from a test clock that moves when a test advances it,
 * so waits, expiries and ages are exact. Failures fall into groups that the tests keep apart:
 * those that delay the account, those that need a new sign-in, those of single calendars, and an
 * account deleted in mid-pass.
 */
#include "calendar_fixture.hpp"

namespace zentik::testing {
namespace {

using nlohmann::json;

class SyncEngineTest : public CalendarCoreTest {
protected:
    void SetUp() override {
        // The fake takes this token as valid, so an account stored with another one, such as
        // "stale" below, is rejected until its token is renewed to "acc".
        google.expect_token("acc");
        // The third argument marks the primary calendar, which a first sync selects by itself.
        // "birthdays" goes without it and so stays unselected and is not fetched.
        google.set_calendars({google_shapes::calendar("work", "Work", true, "#a6d1f5"),
                              google_shapes::calendar("birthdays", "Birthdays")});
    }
    // Throws when the command itself fails, so a test stops there instead of reading a missing
    // result. An account's failure is no command error: it comes back in the "failed" list of the
    // returned report.
    json sync_now() {
        auto r = call("calendar_sync_now");
        if (!r.ok()) throw std::runtime_error(r.error());
        return *r;
    }
    // Reads the id through count(), which hands back the single integer a query yields. The row
    // exists only after a sync has listed the calendar, and the lookup names no account, so
    // external ids must be unique within a test.
    std::int64_t calendar_id(const std::string& external) {
        return count("SELECT id FROM calendar_calendars WHERE external_id = ?1", {external});
    }
    // The condition is pasted into the SQL as written; the default "1" is true for every row and
    // counts the whole table.
    std::int64_t event_count(const std::string& where = "1") {
        return count("SELECT COUNT(*) FROM calendar_events WHERE " + where);
    }
    // Moves the engine's clock, while at() keeps counting from the starting instant. After
    // advance(60), a 30-second wait therefore ends at at(90), not at(30).
    void advance(std::int64_t secs) { clock->advance(std::chrono::seconds(secs)); }
};

TEST_F(SyncEngineTest, FirstSyncStoresThePrimaryCalendarsEventsAndReconcilesTheWindow) {
    // The token lasts 30 days, so the jump of 7 days further down does not bring a token renewal
    // into the test.
    const auto id = add_account("google", "acc", "ref", 30 * 86400);
    google.set_events("work",
                      {google_shapes::event("e1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00"),
                       google_shapes::event("e2", "Retro", "2024-05-13T15:00:00+02:00", "2024-05-13T16:00:00+02:00")});
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    EXPECT_EQ(desktop->events, std::vector<std::string>{"calendar-synced"});
    EXPECT_EQ(count("SELECT selected FROM calendar_calendars WHERE external_id = 'work'"), 1);
    EXPECT_EQ(count("SELECT selected FROM calendar_calendars WHERE external_id = 'birthdays'"), 0);
    // An unselected calendar is listed and stored, but its events are not requested.
    EXPECT_EQ(google.count("GET", FakeGoogle::events_path("birthdays")), 0u);
    EXPECT_EQ(event_count(), 2);
    auto row = account(id);
    EXPECT_EQ(row->text("last_sync_at"), "2024-05-10T12:00:00+02:00");
    EXPECT_EQ(row->text("last_full_sync_at"), "2024-05-10T12:00:00+02:00");
    EXPECT_TRUE(row->is_null("last_error"));
    // The fetched calendar keeps the cursor its answer ended with; "birthdays" was not fetched and
    // has none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_calendars WHERE sync_cursor = 'sync-1'"), 1);

    // Seed what a later full fetch must settle: an event the service dropped
    // inside the window, one wholly before it, and one ended 61 days ago.
    const auto cal = calendar_id("work");
    // By the second pass these rows are 7 days older: "gone" ended about 7 days before it, "old"
    // about 47 days and "ancient" 68 days. The first lies in the fetched window, the second before
    // it but still within the retention age, the third beyond that age.
    for (auto [ext, start, end] :
         {std::tuple{"gone", at(-3600), at(-1800)}, std::tuple{"old", at(-40 * 86400), at(-40 * 86400 + 600)},
          std::tuple{"ancient", at(-61 * 86400 - 600), at(-61 * 86400)}})
        ASSERT_TRUE(pool->execute("INSERT INTO calendar_events (calendar_id, external_id, starts_at, ends_at) VALUES "
                                  "(?1, ?2, ?3, ?4)",
                                  {cal, ext, start, end})
                        .ok());
    // A rebaseline is due after 7 days: every selected calendar is fetched in full again.
    advance(7 * 86400);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    // The full answer does not contain this event although it lies inside the window, so the
    // stored copy is removed.
    EXPECT_EQ(event_count("external_id = 'gone'"), 0);
    // Absence from the answer proves nothing about an event before the window, so this one has to
    // stay.
    EXPECT_EQ(event_count("external_id = 'old'"), 1);
    EXPECT_EQ(event_count("external_id = 'ancient'"), 0);
    EXPECT_EQ(event_count("external_id IN ('e1', 'e2')"), 2);
    auto reqs = google.requests_to("GET", FakeGoogle::events_path("work"));
    // A cursor was stored by the first pass, so a request without syncToken shows that the
    // rebaseline set it aside.
    EXPECT_FALSE(reqs.back().param("syncToken").has_value());
}

TEST_F(SyncEngineTest, IncrementalSyncAppliesChangesAndARefusedCursorFetchesInFullAtOnce) {
    add_account("google", "acc", "ref");
    google.set_events(
        "work", {google_shapes::event("e1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00")});
    // This pass stores e1 and the cursor; without them the next one would have nothing to cancel
    // and would fetch in full.
    sync_now();
    // A cancelled entry in an incremental answer deletes the stored event, while an ordinary entry
    // such as e3 adds one.
    google.add_change("work", google_shapes::cancelled("e1"));
    google.add_change("work",
                      google_shapes::event("e3", "Demo", "2024-05-11T09:00:00+02:00", "2024-05-11T10:00:00+02:00"));
    advance(60);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    EXPECT_EQ(event_count("external_id = 'e1'"), 0);
    EXPECT_EQ(event_count("external_id = 'e3'"), 1);

    google.expire_sync_tokens("work");
    // Emptying the log makes the indexes below count from the pass with the refused cursor.
    google.clear_requests();
    advance(60);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    auto reqs = google.requests_to("GET", FakeGoogle::events_path("work"));
    // Both requests belong to one pass: the first offers the old cursor and is refused, the second
    // asks for the window from timeMin. The refusal does not surface in the report.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].param("syncToken").has_value());
    EXPECT_TRUE(reqs[1].param("timeMin").has_value());
}

TEST_F(SyncEngineTest, RetryAfterHoldsTheAccountBackUntilItPasses) {
    const auto id = add_account("google", "acc", "ref");
    google.set_calendars({google_shapes::calendar("work", "Work", true), google_shapes::calendar("team", "Team")});
    google.set_events("work", {});
    // The first pass creates the calendar rows, so "team" has an id that can be selected next. As
    // it is not primary, it has to be selected by command.
    sync_now();
    ASSERT_TRUE(call("calendar_set_calendar_selected",
                     R"({"calendarId":)" + std::to_string(calendar_id("team")) + R"(,"selected":true})")
                    .ok());
    google.add_change("work",
                      google_shapes::event("e1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00"));
    Reply limited = Reply::json(R"({"error":{"message":"Rate Limit Exceeded"}})", 429);
    // The header asks for 30 seconds, which replaces the ordinary first delay of 60.
    limited.headers.emplace_back("Retry-After", "30");
    google.route("GET", FakeGoogle::events_path("team"), limited);
    const std::string last_sync = account(id)->text("last_sync_at");
    advance(60);
    // An earlier pass left only its calendars' errors.
    ASSERT_TRUE(pool->execute("UPDATE calendar_accounts SET last_error = 'Google HTTP 404: Not Found', "
                              "last_error_calendars = 1 WHERE id = ?1",
                              {id})
                    .ok());

    // A rate limit on one calendar fails the whole account. The literal id 1 holds because this is
    // the first account added to the test's database.
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[{"account_id":1,"error":"rate_limited"}]})"));
    auto row = account(id);
    EXPECT_EQ(row->int64("last_error_calendars"), 0) << "the account failed as a whole";
    // The pass ran 60 seconds after the start and was told to wait 30, which gives 90.
    EXPECT_EQ(row->text("next_sync_after"), at(90));
    EXPECT_EQ(row->text("last_error"), "rate_limited");
    EXPECT_EQ(row->text("last_sync_at"), last_sync);
    // The change to "work" is kept although the account failed, while last_sync_at above stays at
    // the earlier pass.
    EXPECT_EQ(event_count("external_id = 'e1'"), 1);
    EXPECT_EQ(calendar::current_attempt(*st, id), 1u);

    // Not due: skipped without a failure; due once the instant has passed.
    google.clear_requests();
    // The clock now stands exactly at next_sync_after (60 + 30 = 90). That instant still counts as
    // waiting; one second more makes the account due.
    advance(30);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[]})"));
    EXPECT_EQ(google.requests().size(), 0u);
    // Puts an ordinary answer in place of the 429, so the next pass can succeed and clear both the
    // wait and the attempt count.
    google.set_events("team", {});
    advance(1);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    EXPECT_EQ(calendar::current_attempt(*st, id), 0u);
    EXPECT_TRUE(account(id)->is_null("next_sync_after"));
}

TEST_F(SyncEngineTest, TransientFailuresBackOffDoublingUpToAnHour) {
    const auto id = add_account("google", "acc", "ref", 30 * 86400);
    // Listing the calendars is the first step for an account, so an error here fails it as a whole
    // and no calendar is reached.
    google.route("GET", "/calendar/v3/users/me/calendarList", Reply::json(R"({"error":{"message":"down"}})", 500));
    std::vector<std::int64_t> delays;
    for (int i = 0; i < 8; ++i) {
        const auto report = sync_now();
        ASSERT_EQ(report["failed"][0]["error"], "Google HTTP 500: down");
        auto next = datetime::parse_rfc3339(account(id)->text("next_sync_after"));
        // Measures the delay from the clock's present time, since each round starts later than the
        // one before.
        const auto delay = std::chrono::duration_cast<std::chrono::seconds>(next->utc - clock->now()).count();
        delays.push_back(delay);
        // The extra second is needed because an account is not yet due at the exact instant;
        // without it the next pass would skip it and report no failure.
        advance(delay + 1);
    }
    // The delay is 60 seconds doubled per earlier failure: the sixth is 60 * 32 = 1920, and the
    // seventh would be 3840 but is cut to 3600.
    EXPECT_EQ(delays, (std::vector<std::int64_t>{60, 120, 240, 480, 960, 1920, 3600, 3600}));
    // The hour also caps a wait the service asks for, here 7200 seconds. An attempt count of 64
    // must reach the cap without overflowing, and attempt 3 gives 60 * 8 = 480.
    EXPECT_EQ(calendar::backoff_delay_secs(7200, 0), 3600u);
    EXPECT_EQ(calendar::backoff_delay_secs(std::nullopt, 64), 3600u);
    EXPECT_EQ(calendar::backoff_delay_secs(std::nullopt, 3), 480u);
}

TEST_F(SyncEngineTest, ARejectedTokenIsRenewedOnceThenTheAccountWaitsForSignIn) {
    const auto id = add_account("google", "stale", "ref");
    // The stored token has not run out; it is Google's rejection of "stale" that leads to the
    // renewal, which exchanges "ref" for "acc".
    FakeCalendarVendor::serve_refresh(vendor, "ref", "acc");
    google.set_events("work", {});
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":1,"failed":[]})"));
    EXPECT_EQ(vendor.count("POST", FakeCalendarVendor::kRefresh), 1u);

    // Rejected again after the renewal: flagged, and never selected after that.
    google.expect_token("nobody");
    advance(60);
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[{"account_id":1,"error":"needs_reauth"}]})"));
    EXPECT_EQ(account(id)->int64("needs_reauth"), 1);
    EXPECT_EQ(account(id)->text("last_error"), "needs_reauth");
    advance(60);
    // A flagged account is left out of the pass altogether: it counts neither as synced nor as
    // failed.
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[]})"));
}

TEST_F(SyncEngineTest, AccountsFailOnTheirOwnAndAppleHasNoToken) {
    add_account("apple", "", "", 3600, "Calendar.app");
    const auto ok = add_account("google", "acc", "ref");
    google.set_events("work", {});
    EXPECT_EQ(
        sync_now(),
        json::parse(
            R"({"synced_accounts":1,"failed":[{"account_id":1,"error":"Calendar.app accounts have no access token"}]})"));
    EXPECT_EQ(account(1)->text("last_error"), "Calendar.app accounts have no access token");
    // Waiting cannot give this account a token, so the failure is recorded without a retry time.
    // The Google account in the same pass syncs regardless.
    EXPECT_TRUE(account(1)->is_null("next_sync_after"));
    EXPECT_FALSE(account(ok)->is_null("last_sync_at"));
}

TEST_F(SyncEngineTest, ARefusedRenewalBacksOffWhileALostGrantDoesNot) {
    // The token ran out 5 seconds ago, so the pass has to renew it before it can ask Google for
    // anything.
    const auto id = add_account("google", "old", "ref", -5);
    vendor.route("POST", FakeCalendarVendor::kRefresh, Reply::json(R"({"error":"busy"})", 500));
    EXPECT_EQ(sync_now(),
              json::parse(R"({"synced_accounts":0,"failed":[{"account_id":1,"error":"refresh_failed:500"}]})"));
    EXPECT_EQ(account(id)->text("next_sync_after"), at(60));
    EXPECT_EQ(account(id)->text("last_error"), "refresh_failed:500");
    EXPECT_EQ(calendar::current_attempt(*st, id), 1u);

    // One second past the 60-second wait, so the account is due again.
    advance(61);
    vendor.route("POST", FakeCalendarVendor::kRefresh, Reply::json(R"({"error":"invalid_grant"})", 401));
    EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[{"account_id":1,"error":"needs_reauth"}]})"));
    EXPECT_EQ(account(id)->int64("needs_reauth"), 1);
    // The count stays at 1 from the earlier 500. A lost grant sets the flag and does not count as
    // another attempt to back off from.
    EXPECT_EQ(calendar::current_attempt(*st, id), 1u);
}

TEST_F(SyncEngineTest, CalendarErrorsAreJoinedAndPruningKeepsHiddenSeriesRules) {
    const auto id = add_account("google", "acc", "ref", 30 * 86400);
    // Both calendars are marked primary, so the first pass selects and fetches both, and each
    // fails with its own status.
    google.set_calendars(
        {google_shapes::calendar("work", "Work", true), google_shapes::calendar("team", "Team", true)});
    google.route("GET", FakeGoogle::events_path("work"), Reply::json(R"({"error":{"message":"Not Found"}})", 404));
    google.route("GET", FakeGoogle::events_path("team"), Reply::json(R"({"error":{"message":"Forbidden"}})", 403));
    // Ages count from the pass's clock, which stands still in 2024 here.
    ASSERT_TRUE(pool->execute("INSERT INTO calendar_bind_rules (workspace_id, match_kind, match_value, issue_key, "
                              "last_used_at) VALUES ('ws', 'series', 'old-bound', 'ABC-1', ?1), "
                              "('ws', 'series', 'old-hidden', NULL, ?2), ('ws', 'title', 'recent', 'ABC-2', ?3)",
                              {at(-91 * 86400), at(-400 * 86400), at(-89 * 86400)})
                    .ok());
    EXPECT_EQ(
        sync_now(),
        json::parse(
            R"({"synced_accounts":0,"failed":[{"account_id":1,"error":"Google HTTP 404: Not Found; Google HTTP 403: Forbidden"}]})"));
    auto row = account(id);
    EXPECT_EQ(row->text("last_error"), "Google HTTP 404: Not Found; Google HTTP 403: Forbidden");
    // The column is a flag and not a count: two calendars failed and it still holds 1.
    EXPECT_EQ(row->int64("last_error_calendars"), 1) << "the account itself synced";
    // Errors of single calendars cause no wait and no attempt, and last_sync_at moves on, although
    // the report does not count the account as synced.
    EXPECT_TRUE(row->is_null("next_sync_after"));
    EXPECT_FALSE(row->is_null("last_sync_at"));
    EXPECT_EQ(calendar::current_attempt(*st, id), 0u);
    // Pruning runs even though both calendars failed. A bound rule unused for 91 days goes and one
    // of 89 days stays, which puts the limit between them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_bind_rules WHERE match_value = 'old-bound'"), 0);
    // A rule without an issue key hides its series. It outlives the limit even at 400 days, since
    // deleting it would bring the series back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_bind_rules WHERE match_value IN ('old-hidden', 'recent')"), 2);
}

TEST_F(SyncEngineTest, AnAccountDisconnectedWhileItsPassRunsEndsThePassWithoutAnError) {
    // The disconnect lands while the calendars are listed, or while a
    // calendar's meetings are fetched: the pass's next write names rows that
    // went with the account.
    const json calendars = {{"kind", "calendar#calendarList"},
                            {"items", {google_shapes::calendar("work", "Work", true)}}};
    // A complete answer with a cursor, so the pass goes on to store the event and meets the
    // missing rows there.
    const json events = {
        {"kind", "calendar#events"},
        {"items", {google_shapes::event("e1", "Standup", "2024-05-10T09:00:00+02:00", "2024-05-10T09:15:00+02:00")}},
        {"nextSyncToken", "sync-1"}};
    const std::vector<std::pair<std::string, json>> cases = {{"/calendar/v3/users/me/calendarList", calendars},
                                                             {FakeGoogle::events_path("work"), events}};
    for (const auto& [path, answer] : cases) {
        SCOPED_TRACE(path);
        // Both are set anew each round, so the round starts from plain answers before the route
        // below takes over one path.
        google.set_calendars({google_shapes::calendar("work", "Work", true)});
        google.set_events("work", {});
        const auto id = add_account("google", "acc", "ref");
        // The account is deleted inside the request handler, between the pass's request and its
        // use of the answer. The id and the text are captured by value because the fake keeps the
        // handler after this statement.
        google.route("GET", path, [this, id, text = answer.dump()](const RecordedRequest&) {
            // If the delete fails, the 500 turns up in the "failed" list and breaks the comparison
            // below, so the test cannot pass without the disconnect.
            if (!pool->execute("DELETE FROM calendar_accounts WHERE id = ?1", {id}).ok())
                return Reply::json(R"({"error":{"message":"the test could not disconnect"}})", 500);
            return Reply::json(text);
        });
        // A vanished account is neither a success nor a failure, and it must leave no event and no
        // attempt count behind.
        EXPECT_EQ(sync_now(), json::parse(R"({"synced_accounts":0,"failed":[]})"));
        EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_accounts"), 0);
        EXPECT_EQ(event_count(), 0);
        EXPECT_EQ(calendar::current_attempt(*st, id), 0u);
    }
}

TEST_F(SyncEngineTest, BackgroundLoopStampsThePassAndAnnouncesOnlyWhenSomethingHappened) {
    runtime = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{2, 1});
    add_account("google", "acc", "ref");
    google.set_events("work", {});
    std::atomic<int> announced{0};
    std::promise<void> ran;
    auto handle = calendar::start_calendar_sync_loop(
        *runtime, st,
        [&] {
            // The callback runs on the loop's side, hence the atomic. Only the first call may
            // fulfil the promise, since a second set_value would throw.
            if (announced++ == 0) ran.set_value();
        },
        std::chrono::milliseconds(1), std::chrono::hours(1));
    // The first pass starts after a millisecond and the next an hour later, so one announcement is
    // expected. The limit of 10 seconds turns a loop that never announces into a failure instead
    // of a hang.
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    handle.cancel();
    EXPECT_TRUE(st->last_calendar_sync.get().has_value());
    EXPECT_EQ(announced.load(), 1);
}

}  // namespace
}  // namespace zentik::testing
