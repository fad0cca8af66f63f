/*
 * Brings the stored calendars and events of due accounts in line with their providers. sync_all
 * takes calendar_sync_lock for one account at a time and calls run_sync, which gets a token,
 * stores the calendar list, fetches and stores events for the selected calendars, stamps the pass
 * and prunes old rows. Each fetched page is stored in its own transaction, so a pass that stops
 * early keeps the calendars it finished. The AccountOutcome that comes back decides what happens
 * to the account's count in calendar_backoff_attempts: a back-off raises it and a success erases
 * it, and the next back-off delay is computed from it.
 */
#include "calendar/sync.hpp"

#include "common/mask.hpp"

#include <limits>
#include <unordered_set>

namespace zentik::calendar {

namespace {

constexpr std::uint64_t kBackoffBaseSecs = 60;
constexpr std::uint64_t kBackoffCapSecs = 3600;
// Seven days. The two retention spans below are 60 and 90 days.
constexpr std::chrono::seconds kRebaselineAge{604'800};
constexpr std::chrono::seconds kEventsKept{5'184'000};
constexpr std::chrono::seconds kRulesKept{7'776'000};

// The cast to a signed count stays in range because the delay passed in comes from
// backoff_delay_secs, which caps it at 3600.
std::string later(const SyncClock& now, std::uint64_t secs) {
    return stamp(now.now + std::chrono::seconds(static_cast<std::int64_t>(secs)), now.zone);
}

Status upsert_calendars(db::Pool& pool, std::int64_t account_id, const std::vector<RemoteCalendar>& calendars) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    // Counted before the loop and in the same transaction, since the first upsert would already
    // make the account look like an old one.
    ZK_TRY_ASSIGN(auto count, db::calendar::count_calendars(tx.conn(), account_id));
    // The primary calendar of a new account starts selected.
    const bool fresh = count == 0;
    for (const auto& c : calendars)
        ZK_TRY(db::calendar::upsert_calendar(tx.conn(), account_id, c, fresh && c.is_primary));
    return tx.commit();
}

// Stores one fetched page together with its cursor, so the cursor cannot move past events that
// were not saved. A non-null window means the page came from a fetch without a cursor and stands
// for everything in that window. A null window means an incremental page, where deletions come
// only from page.removed.
Status store_page(db::Pool& pool, std::int64_t calendar_id, const EventsPage& page, const SyncWindow* window,
                  const date::time_zone* zone) {
    // Built before the transaction: if the list of kept ids cannot be made,
    // nothing is written rather than everything in the window deleted.
    std::string kept_ids;
    if (window) {
        json::Json ids = json::Json::array();
        for (const auto& e : page.events) ids.push_back(e.external_id);
        // dump throws when an id is not valid UTF-8. A page without events gives "[]", which is a
        // valid list that keeps nothing in the window.
        try {
            kept_ids = ids.dump();
        } catch (const std::exception& e) {
            return err(std::string("listing the fetched events failed: ") + e.what());
        }
    }
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    for (const auto& e : page.events) ZK_TRY(db::calendar::upsert_event(tx.conn(), calendar_id, e));
    for (const auto& id : page.removed) ZK_TRY(db::calendar::remove_event(tx.conn(), calendar_id, id));
    ZK_TRY(db::calendar::store_cursor(tx.conn(), calendar_id, page.next_cursor));
    // A stored page also ends any error an earlier pass left on this calendar.
    ZK_TRY(db::calendar::set_calendar_error(tx.conn(), calendar_id, std::nullopt));
    if (window) {
        ZK_TRY(db::calendar::remove_unlisted_in_window(tx.conn(), calendar_id, stamp(window->start, zone),
                                                       stamp(window->end, zone), kept_ids));
    }
    return tx.commit();
}

// No account id is passed, so the cut-offs apply to stored rows at large and not just to the
// account that was synced. Both event removals share one cut-off, and the four steps are committed
// together.
Status prune_impl(db::Pool& pool, const SyncClock& now) {
    ZK_TRY_ASSIGN(auto tx, pool.write_tx());
    const std::string events_kept_since = stamp(now.now - kEventsKept, now.zone);
    ZK_TRY(db::calendar::remove_events_ended_before(tx.conn(), events_kept_since));
    ZK_TRY(db::calendar::remove_kept_decisions_ended_before(tx.conn(), events_kept_since));
    ZK_TRY(db::calendar::remove_bindings_unused_since(tx.conn(), stamp(now.now - kRulesKept, now.zone)));
    ZK_TRY(db::calendar::clear_stale_decisions(tx.conn()));
    return tx.commit();
}

// The token, or the outcome that ends the account's pass.
std::variant<std::string, AccountOutcome> get_token(db::Pool& pool, std::int64_t account_id, TokenSource& tokens,
                                                    bool force, const SyncClock& now, std::uint32_t attempt,
                                                    const state::LogSink& log) {
    auto token = tokens.access_token(force);
    if (token.ok()) return std::move(token).value();
    const std::string& e = token.error();
    // The error text is the only sign of what went wrong, so it is compared with the shared
    // constants. Changing their wording on one side would send the error down the wrong branch.
    if (e == kNeedsReauth) {
        set_last_error(pool, account_id, kNeedsReauth, log);
        return AccountOutcome::failed(kNeedsReauth);
    }
    // A text such as "refresh_failed:503" counts as temporary and backs the account off. Other
    // texts, including a refresh request that got no response, fail the pass without setting a
    // back-off.
    if (e.rfind(kRefreshFailedPrefix, 0) == 0)
        return record_error(pool, account_id, FetchError::transient(e), now, attempt, log);
    set_last_error(pool, account_id, e, log);
    return AccountOutcome::failed(e);
}

// Whether the account's row is known to be gone (a failed read says nothing).
bool account_gone(db::Pool& pool, std::int64_t account_id) {
    auto account = db::calendar::account_state(pool, account_id);
    return account.ok() && !*account;
}

}  // namespace

void to_json(json::Json& j, const CalendarSyncFailure& f) {
    j = json::Json::object();
    j["account_id"] = f.account_id;
    j["error"] = f.error;
}

void to_json(json::Json& j, const CalendarSyncReport& r) {
    j = json::Json::object();
    j["synced_accounts"] = r.synced_accounts;
    // Built as an array first, so a report without failures serialises as [] and not as null.
    json::Json failed = json::Json::array();
    for (const auto& f : r.failed) failed.push_back(f);
    j["failed"] = std::move(failed);
}

// A failed write is only logged, so the caller still returns the error that led here.
void set_last_error(db::Pool& pool, std::int64_t account_id, const std::string& text, const state::LogSink& log) {
    auto r = db::calendar::set_last_error(pool, account_id, text);
    if (!r.ok()) log("calendar sync: storing last_error failed: " + r.error());
}

// Doubles from 60 s with each attempt: 0 gives 60, 1 gives 120, 5 gives 1920, and 6 gives 3840,
// which is cut to 3600. A retry_after replaces the doubling but not the cap, so 7200 becomes 3600.
std::uint64_t backoff_delay_secs(std::optional<std::uint64_t> retry_after, std::uint32_t attempt) {
    std::uint64_t delay;
    if (retry_after) {
        delay = *retry_after;
    } else if (attempt >= 64 ||
               (kBackoffBaseSecs << std::min<std::uint32_t>(attempt, 63)) >> attempt != kBackoffBaseSecs) {
        // Chosen when the shift would lose bits. 60 << 58 still fits in 64 bits, but 60 << 59
        // drops its top bit and shifts back to 28. Attempts of 64 or more are caught first,
        // because shifting a 64-bit value that far is undefined. The maximum is then cut to the
        // cap below.
        delay = std::numeric_limits<std::uint64_t>::max();
    } else {
        delay = kBackoffBaseSecs << attempt;
    }
    return std::min(delay, kBackoffCapSecs);
}

// Turns a fetch error into database state and an outcome. Only the rate-limited and temporary
// kinds yield BackedOff, which is what makes sync_all raise the attempt count. Failed bookkeeping
// writes are logged and do not change the outcome.
AccountOutcome record_error(db::Pool& pool, std::int64_t account_id, const FetchError& error, const SyncClock& now,
                            std::uint32_t attempt, const state::LogSink& log) {
    const std::string message = describe(error);
    switch (error.kind) {
        case FetchError::Kind::NeedsReauth: {
            auto r = db::calendar::flag_needs_reauth(pool, account_id);
            if (!r.ok()) log("calendar sync: flagging needs_reauth failed: " + r.error());
            set_last_error(pool, account_id, message, log);
            return AccountOutcome::failed(message);
        }
        case FetchError::Kind::RateLimited:
        case FetchError::Kind::Transient: {
            // Only a rate limit may dictate the wait. A temporary error at attempt 2 waits 240 s,
            // while a rate limit with a retry_after of 90 waits 90 s at any attempt.
            const std::uint64_t delay = backoff_delay_secs(
                error.kind == FetchError::Kind::RateLimited ? error.retry_after : std::nullopt, attempt);
            auto r = db::calendar::back_off(pool, account_id, later(now, delay), message);
            if (!r.ok()) log("calendar sync: storing backoff failed: " + r.error());
            return AccountOutcome::backed_off(message);
        }
        case FetchError::Kind::CursorExpired:
        case FetchError::Kind::Other: break;
    }
    set_last_error(pool, account_id, message, log);
    return AccountOutcome::failed(message);
}

// A missing or unreadable stamp counts as due, so a damaged value leads to a full fetch instead of
// blocking one. An age of exactly seven days is due as well, and a stamp in the future is not.
bool needs_rebaseline(const std::optional<std::string>& last_full_sync_at, datetime::SysTime now) {
    if (!last_full_sync_at) return true;
    auto at = datetime::parse_rfc3339(*last_full_sync_at);
    if (!at.ok()) return true;
    return now - at->utc >= kRebaselineAge;
}

// Runs one account's pass. Trouble with the token, the account or the database ends it at once,
// before stamp_pass. Trouble with a single calendar is collected, and the rest go on. The caller
// must pass the attempt count as it was before this pass.
AccountOutcome run_sync(db::Pool& pool, std::int64_t account_id, Provider& provider, TokenSource& tokens,
                        const SyncClock& now, std::uint32_t attempt, const state::LogSink& log) {
    // Shared by the calendar listing and all event fetches, so a pass forces at most one token
    // renewal. A second NeedsReauth is taken as final.
    bool forced = false;
    std::string token;
    {
        auto t = get_token(pool, account_id, tokens, false, now, attempt, log);
        if (auto* o = std::get_if<AccountOutcome>(&t)) return *o;
        token = std::get<std::string>(t);
    }
    // Replaces the captured token, so later provider calls in this pass use the new one. A
    // returned outcome means the renewal failed and the pass must end.
    auto force_refresh = [&]() -> std::optional<AccountOutcome> {
        forced = true;
        auto t = get_token(pool, account_id, tokens, true, now, attempt, log);
        if (auto* o = std::get_if<AccountOutcome>(&t)) return *o;
        token = std::get<std::string>(t);
        return std::nullopt;
    };

    // A provider's text is stored and returned with every token of the
    // account masked: the service may repeat what it was sent.
    auto masked = [&](FetchError e) {
        if (!e.text.empty()) {
            std::vector<std::string> secrets = tokens.held_secrets();
            // held_secrets may come back empty, or hold a newer token than the one just sent, so
            // the token in use is added explicitly.
            secrets.push_back(token);
            e.text = mask_secrets(std::move(e.text), secrets);
        }
        return e;
    };

    auto listed = provider.list_calendars(token);
    if (!listed.ok() && listed.error().kind == FetchError::Kind::NeedsReauth && !forced) {
        if (auto o = force_refresh()) return *o;
        listed = provider.list_calendars(token);
    }
    if (!listed.ok()) return record_error(pool, account_id, masked(listed.error()), now, attempt, log);
    if (auto s = upsert_calendars(pool, account_id, listed.value()); !s.ok()) return AccountOutcome::failed(s.error());
    // A selected calendar that the provider no longer lists is skipped in the loop below, and its
    // row and events are left as they are.
    std::unordered_set<std::string> listed_ids;
    for (const auto& c : listed.value()) listed_ids.insert(c.external_id);

    auto last_full = db::calendar::last_full_sync_at(pool, account_id);
    if (!last_full.ok()) return AccountOutcome::failed(last_full.error());
    const bool rebaseline = needs_rebaseline(*last_full, now.now);
    // The cursors must be cleared before the selected rows are read. Rows read earlier would still
    // carry their old cursors, and the pass would be stamped as a full one after incremental
    // fetches.
    if (rebaseline) {
        auto r = db::calendar::clear_selected_cursors(pool, account_id);
        if (!r.ok()) return AccountOutcome::failed(r.error());
    }
    auto rows = db::calendar::selected_calendars_of(pool, account_id);
    if (!rows.ok()) return AccountOutcome::failed(rows.error());
    const SyncWindow window = SyncWindow::around(now.now);
    std::vector<std::string> errors;

    for (const auto& row : *rows) {
        if (!listed_ids.count(row.external_id)) continue;
        // Without a cursor the fetch covers the whole window, which is also the case for providers
        // that have no cursor support.
        std::optional<std::string> cursor = provider.supports_cursor() ? row.sync_cursor : std::nullopt;
        // Both retries can happen only once: the first drops the cursor and the second sets
        // forced. A calendar therefore takes at most three fetches.
        for (;;) {
            auto page = provider.fetch_events(token, row.external_id, window, cursor);
            if (page.ok()) {
                // The window is passed only for a fetch without a cursor. An incremental page
                // names just the changes, and treating it as complete would delete unchanged
                // events.
                auto s = store_page(pool, row.id, page.value(), cursor ? nullptr : &window, now.zone);
                if (!s.ok()) return AccountOutcome::failed(s.error());
                break;
            }
            const FetchError& e = page.error();
            if (e.kind == FetchError::Kind::CursorExpired && cursor) {
                cursor.reset();
                continue;
            }
            if (e.kind == FetchError::Kind::NeedsReauth && !forced) {
                if (auto o = force_refresh()) return *o;
                continue;
            }
            // These errors concern the account and not one calendar, so the pass ends here.
            // Calendars stored earlier in the loop stay stored, but the pass is not stamped.
            if (e.kind == FetchError::Kind::RateLimited || e.kind == FetchError::Kind::Transient ||
                e.kind == FetchError::Kind::NeedsReauth)
                return record_error(pool, account_id, masked(e), now, attempt, log);
            // The stored cursor was refused or cannot be used, and the window fetch failed too, so
            // store_page never replaced it. Clearing it makes the next pass start with a window
            // fetch.
            if (!cursor && row.sync_cursor) (void)db::calendar::clear_cursor(pool, row.id);
            // Shown on the calendar itself; the account's other calendars go on.
            std::string text = describe(masked(e));
            if (auto s = db::calendar::set_calendar_error(pool, row.id, text); !s.ok())
                log("calendar sync: storing a calendar's error failed: " + s.error());
            errors.push_back(std::move(text));
            break;
        }
    }

    std::string joined;
    // Two failed calendars give "first; second".
    for (std::size_t i = 0; i < errors.size(); ++i) joined += (i ? "; " : "") + errors[i];
    std::optional<std::string> last_error;
    if (!errors.empty()) last_error = joined;
    // Stamped even when some calendars failed. In a full pass their cursors are already cleared,
    // so their next fetch covers the window again.
    auto stamped = db::calendar::stamp_pass(pool, account_id, now.text(), rebaseline, last_error);
    if (!stamped.ok()) return AccountOutcome::failed(stamped.error());
    // Runs after the stamp is stored, so a failure here reports the account as failed although its
    // events and stamp are kept.
    if (auto s = prune_impl(pool, now); !s.ok()) return AccountOutcome::failed(s.error());
    if (!errors.empty()) return AccountOutcome::failed(joined);
    return AccountOutcome::synced();
}

std::uint32_t current_attempt(state::AppState& st, std::int64_t account_id) {
    return st.calendar_backoff_attempts.with([&](auto& m) {
        auto it = m.find(account_id);
        return it == m.end() ? 0u : it->second;
    });
}

// The first back-off creates the entry at 0 and raises it to 1. The count stops at its maximum,
// because wrapping to 0 would bring back the shortest delay.
void bump_attempts(state::AppState& st, std::int64_t account_id) {
    st.calendar_backoff_attempts.with([&](auto& m) {
        auto& n = m[account_id];
        if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
        return 0;
    });
}

void reset_attempts(state::AppState& st, std::int64_t account_id) {
    st.calendar_backoff_attempts.with([&](auto& m) { return m.erase(account_id); });
}

ProviderEnv provider_env(const state::AppState& st) {
    return ProviderEnv{st.http_client, st.endpoints.google, st.endpoints.graph, st.clock->zone(), st.log_sink};
}

// When the due accounts cannot be listed, the report is empty and the reason goes only to the log.
CalendarSyncReport sync_all(const std::shared_ptr<state::AppState>& st) {
    CalendarSyncReport report;
    const SyncClock listed_at{st->clock->now(), st->clock->zone()};
    auto due = db::calendar::due_accounts(*st->pool, listed_at.text());
    if (!due.ok()) {
        st->log("calendar sync: listing accounts failed: " + due.error());
        return report;
    }
    for (const std::int64_t account_id : *due) {
        // Held for one account at a time, so other users of the lock can get in between accounts.
        // The account is read again under it, because the list of due accounts may be out of date
        // by then.
        std::lock_guard lock(st->calendar_sync_lock);
        auto fail = [&](std::string text) { report.failed.push_back({account_id, std::move(text)}); };
        auto account = db::calendar::account_state(*st->pool, account_id);
        if (!account.ok()) {
            fail(account.error());
            continue;
        }
        if (!*account) {
            fail(kAccountNotFound);
            continue;
        }
        if ((*account)->needs_reauth) {
            fail(kNeedsReauth);
            continue;
        }
        const std::string name = (*account)->provider;
        const std::uint32_t attempt = current_attempt(*st, account_id);
        // Read anew for each account, since earlier accounts may have taken a while and back-off
        // times count from this instant.
        const SyncClock now{st->clock->now(), st->clock->zone()};
        auto provider = provider_for(name, provider_env(*st));
        if (!provider.ok()) {
            fail(provider.error());
            continue;
        }
        StateTokens tokens(name, st, account_id);
        const AccountOutcome out = run_sync(*st->pool, account_id, **provider, tokens, now, attempt, st->log_sink);
        if (out.kind != AccountOutcome::Kind::Synced && account_gone(*st->pool, account_id)) {
            // Disconnected while its pass ran: the pass's writes failed on
            // the rows that went with it, and that is what the user asked
            // for, not an error to show.
            reset_attempts(*st, account_id);
            continue;
        }
        switch (out.kind) {
            case AccountOutcome::Kind::Synced:
                reset_attempts(*st, account_id);
                ++report.synced_accounts;
                break;
            // run_sync was given the count before this increase, so back-offs in a row without a
            // retry_after wait 60 s, then 120 s. A plain failure leaves the count unchanged.
            case AccountOutcome::Kind::BackedOff:
                bump_attempts(*st, account_id);
                fail(out.message);
                break;
            case AccountOutcome::Kind::Failed: fail(out.message); break;
        }
    }
    return report;
}

runtime::TimerHandle start_calendar_sync_loop(runtime::Runtime& rt, std::shared_ptr<state::AppState> st,
                                              std::function<void()> announce, std::chrono::milliseconds first,
                                              std::chrono::milliseconds period) {
    return rt.every(first, period, [st = std::move(st), announce = std::move(announce)] {
        // Set before the pass, so it marks when the pass began and is updated even if nothing
        // turns out to be due.
        st->last_calendar_sync.set(std::chrono::steady_clock::now());
        const CalendarSyncReport report = sync_all(st);
        if (report.synced_accounts > 0 || !report.failed.empty()) announce();
    });
}

}  // namespace zentik::calendar
