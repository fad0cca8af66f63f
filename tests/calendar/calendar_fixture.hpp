/*
 * Gives each test its own database in a temporary directory and an AppState whose endpoints lead
 * to the fakes. Commands go through the real dispatcher: call parses the arguments, starts the
 * runtime on first use and blocks until the reply arrives. Accounts are inserted directly into the
 * table, with tokens sealed by the vault of that same state. Expiry times and stamps are reckoned
 * from the fixed time kNow, not from the system clock.
 */
#pragma once
// A headless core wired to fake Google, Graph and vendor services, with a
// fixed clock in Europe/Berlin and an in-memory keyring, for the calendar
// sources: providers, token source, sync engine and commands.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "calendar/sync.hpp"
#include "commands/dispatcher.hpp"
#include "datetime/datetime.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"
#include "support/fake_calendar.hpp"
#include "support/temp_dir.hpp"
#include "vault/vault.hpp"

namespace zentik::testing {

// A desktop that remembers the events sent to windows.
class RecordingDesktop : public commands::HeadlessDesktop {
public:
    // Only the name is kept; the payload is dropped. The lock lets events arrive from several
    // threads, and a test reading the list while work is still running has to take it too.
    void emit(const std::string& event, const json::Json&) override {
        std::lock_guard l(m);
        events.push_back(event);
    }
    std::mutex m;
    std::vector<std::string> events;
};

class CalendarCoreTest : public ::testing::Test {
protected:
    // 2024-05-10T10:00:00Z, 12:00 in Berlin.
    static constexpr std::int64_t kNow = 1'715'335'200;

    // Setup errors are thrown because fatal gtest assertions cannot be used in a constructor.
    CalendarCoreTest() : keyring(std::make_shared<secure_store::MemoryKeyring>()) {
        auto opened = state::open_database(dir.path());
        if (!opened.ok()) throw std::runtime_error(opened.error());
        pool = *opened;
        zone = datetime::find_zone("Europe/Berlin");
        clock = std::make_shared<datetime::FixedClock>(datetime::SysTime(std::chrono::seconds(kNow)), zone);
        state::AppStateDeps deps;
        deps.pool = pool;
        deps.secrets = std::make_shared<secure_store::SecureStore>(keyring);
        deps.clock = clock;
        // The fakes are members and so already exist when this body runs and asks for their
        // addresses.
        deps.endpoints.vendor = vendor.base_url();
        deps.endpoints.google = google.api_base();
        deps.endpoints.graph = graph.api_base();
        deps.endpoints.google_revoke = google.base_url() + "/revoke";
        st = std::make_shared<state::AppState>(std::move(deps));
    }
    // The runtime stops first, since its work may still use the pool. It is null if the test never
    // used call.
    ~CalendarCoreTest() override {
        if (runtime) runtime->shutdown();
        pool->shutdown_blocking();
    }

    commands::Context ctx() { return commands::Context{st, runtime, desktop, "calendar"}; }

    commands::Reply call(const std::string& name, const std::string& args = "{}") {
        if (!runtime) runtime = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{4, 1});
        commands::Body body;
        auto parsed = json::parse(args);
        if (!parsed.ok()) throw std::runtime_error(parsed.error());
        body.value = *parsed;
        std::promise<commands::Reply> done;
        auto reply = done.get_future();
        // A false result means an unknown command. Waiting for the future could then block
        // forever, so the error is returned at once. The callback may refer to the local promise
        // because get below waits for it.
        if (!dispatcher.dispatch(name, std::move(body), ctx(),
                                 [&](commands::Reply r) { done.set_value(std::move(r)); }))
            return err(commands::not_found_error(name));
        return reply.get();
    }

    std::string seal(const std::string& plain) {
        auto v = vault::vault_for_state(*st);
        if (!v.ok()) throw std::runtime_error(v.error());
        return *(*v)->seal(plain);
    }
    std::string open(const std::string& sealed) {
        auto v = vault::vault_for_state(*st);
        return *(*v)->open(sealed);
    }

    // An account with sealed tokens; the access token runs out `seconds_left` from now.
    std::int64_t add_account(const std::string& provider, const std::string& access, const std::string& refresh,
                             std::int64_t seconds_left = 3600, const std::string& label = "mia@example.com") {
        // The label also serves as the external id. With the default of 3600 seconds the token
        // expires at 1715338800; a negative value makes it expired already.
        auto row = pool->query_one(
            "INSERT INTO calendar_accounts (provider, label, external_id, access_token_enc, refresh_token_enc, "
            "token_expires_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5) RETURNING id",
            {provider, label, seal(access), seal(refresh), kNow + seconds_left});
        if (!row.ok() || !*row) throw std::runtime_error("account insert failed");
        return (*row)->int64("id");
    }

    // Empty if the account no longer exists; only a failed query throws.
    std::optional<db::Row> account(std::int64_t id) {
        auto row = pool->query_one("SELECT * FROM calendar_accounts WHERE id = ?1", {id});
        if (!row.ok()) throw std::runtime_error(row.error());
        return *row;
    }
    // The query must return a row, as COUNT does. A first column that is not an integer gives -1.
    std::int64_t count(const std::string& sql, const std::vector<db::Value>& params = {}) {
        auto row = pool->query_one(sql, params);
        if (!row.ok()) throw std::runtime_error(row.error());
        return (*row)->at(0).index() == 1 ? std::get<std::int64_t>((*row)->at(0)) : -1;
    }
    // The offset counts from kNow: at(3600) is 13:00 in Berlin.
    std::string at(std::int64_t offset_secs) {
        return calendar::stamp(datetime::SysTime(std::chrono::seconds(kNow + offset_secs)), zone);
    }
    calendar::SyncClock sync_clock() const { return {clock->now(), zone}; }

    // Declared first, so the time zone is set before the other members are built and restored
    // after they are gone. The directory comes next and thus outlives the fixture's handles on the
    // pool and the state.
    ScopedEnv tz{"TZ", "Europe/Berlin"};
    TempDir dir;
    FakeGoogle google;
    FakeGraph graph;
    FakeVendor vendor;
    const date::time_zone* zone = nullptr;
    std::shared_ptr<db::Pool> pool;
    std::shared_ptr<secure_store::MemoryKeyring> keyring;
    std::shared_ptr<datetime::FixedClock> clock;
    std::shared_ptr<state::AppState> st;
    std::shared_ptr<runtime::Runtime> runtime;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    commands::Dispatcher dispatcher;
};

}  // namespace zentik::testing
