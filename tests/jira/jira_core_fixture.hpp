/*
 * Gives tests an application state they can prepare, call into and inspect without a window. The
 * constructor opens a database in a temporary directory and builds the state; call() then sends a
 * command through the dispatcher and waits for its reply. The helpers read and write the same
 * pool, keyring and state that the commands use, so a test can set up data before a call and check
 * it afterwards. Tear-down stops the runtime before the pool.
 */
#pragma once
// A headless core wired to a fake Jira (which also plays the Atlassian
// gateway) and a fake vendor service, with a fixed clock and an in-memory
// keyring, for the Jira connection commands.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/dispatcher.hpp"
#include "datetime/datetime.hpp"
#include "http/client.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"
#include "support/fake_jira.hpp"
#include "support/fake_vendor.hpp"
#include "support/temp_dir.hpp"

namespace zentik::testing {

class JiraCoreTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1'700'000'000;

    JiraCoreTest() : keyring(std::make_shared<secure_store::MemoryKeyring>()) {
        auto opened = state::open_database(dir.path());
        // Fatal gtest assertions cannot be used in a constructor, so a failed setup throws.
        if (!opened.ok()) throw std::runtime_error(opened.error());
        pool = *opened;
        clock = std::make_shared<datetime::FixedClock>(datetime::SysTime(std::chrono::seconds(kNow)),
                                                       datetime::find_zone("UTC"));
        rebuild();
    }
    ~JiraCoreTest() override {
        // Commands still running may use the pool, so the runtime stops first. It is null if the
        // test never used call().
        if (runtime) runtime->shutdown();
        pool->shutdown_blocking();
    }

    // A fresh application state on the same database and keyring; the vendor
    // address and the HTTP client's limits can be changed.
    void rebuild(http::ClientOptions options = {}, std::optional<std::string> vendor_url = std::nullopt) {
        state::AppStateDeps deps;
        deps.pool = pool;
        // The secure store is new but wraps the same keyring, so secrets survive a rebuild. The
        // connection held in memory does not: the new state starts without one.
        deps.secrets = std::make_shared<secure_store::SecureStore>(keyring);
        deps.clock = clock;
        deps.http_client = std::make_shared<http::Client>(options);
        deps.endpoints.vendor = vendor_url ? *vendor_url : vendor.base_url();
        deps.endpoints.atlassian = jira.base_url();
        st = std::make_shared<state::AppState>(std::move(deps));
    }

    commands::Context ctx() { return commands::Context{st, runtime, nullptr, "settings", nullptr}; }

    // Through the real dispatcher, as the interface calls it.
    commands::Reply call(const std::string& name, const std::string& args = "{}") {
        // Started on first use, so tests that issue no command start no runtime. A rebuild() keeps
        // the running one.
        if (!runtime) runtime = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{4, 1});
        commands::Body body;
        auto parsed = json::parse(args);
        if (!parsed.ok()) throw std::runtime_error(parsed.error());
        body.value = *parsed;
        // The reply may arrive on another thread, so the promise turns the callback into a plain
        // return value. get() waits without a limit: a command that never replies hangs the test.
        std::promise<commands::Reply> done;
        auto reply = done.get_future();
        if (!dispatcher.dispatch(name, std::move(body), ctx(),
                                 [&](commands::Reply r) { done.set_value(std::move(r)); }))
            return err(commands::not_found_error(name));
        return reply.get();
    }

    void set_setting(const std::string& key, const std::string& value) {
        auto r = pool->execute("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                               "ON CONFLICT(key) DO UPDATE SET value = ?2",
                               {key, value});
        if (!r.ok()) throw std::runtime_error(r.error());
    }
    std::optional<std::string> setting(const std::string& key) {
        // A failed query throws, a missing row gives nullopt, and a stored empty string comes back
        // as an empty string, so tests can tell the three apart.
        auto row = pool->query_one("SELECT value FROM settings WHERE key = ?1", {key});
        if (!row.ok()) throw std::runtime_error(row.error());
        if (!*row) return std::nullopt;
        return (*row)->text("value");
    }
    std::map<std::string, std::string> all_settings() {
        std::map<std::string, std::string> out;
        auto rows = pool->query("SELECT key, value FROM settings");
        for (const auto& r : *rows) out[r.text("key")] = r.text("value");
        return out;
    }
    std::optional<std::string> secret(const std::string& name) {
        auto entries = keyring->entries();
        auto it = entries.find(name);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }

    // A stored OAuth grant whose access token runs out `seconds_left` from now.
    void store_grant(const std::string& access, const std::string& refresh, std::int64_t seconds_left) {
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(keyring->set("jira_oauth_access_token", access).ok());
        ASSERT_TRUE(keyring->set("jira_oauth_refresh_token", refresh).ok());
        // Counted from the fixed clock: 60 stores 1700000060, and a negative value makes a token
        // that has already run out.
        set_setting("jira_oauth_expires_at", std::to_string(kNow + seconds_left));
    }
    void connect_oauth(const std::string& access, const std::string& cloud_id = "cloud-1") {
        // Changes the in-memory connection alone, while store_grant() writes just the keyring and
        // settings. A test that needs both must call both.
        st->jira_config.set(state::JiraConfig{jira.site_base(cloud_id), state::OAuthAuth{access}});
    }
    std::optional<std::string> connected_token() {
        auto cfg = st->jira_config_copy();
        if (!cfg) return std::nullopt;
        if (auto* o = std::get_if<state::OAuthAuth>(&cfg->auth)) return o->access_token;
        // The prefix keeps an API token from being mistaken for an OAuth access token with the
        // same text.
        return "api-token:" + std::get<state::ApiTokenAuth>(cfg->auth).api_token;
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlasts the pool
    // whose database files it holds.
    TempDir dir;
    FakeJira jira;
    FakeVendor vendor;
    std::shared_ptr<db::Pool> pool;
    std::shared_ptr<secure_store::MemoryKeyring> keyring;
    std::shared_ptr<datetime::FixedClock> clock;
    std::shared_ptr<state::AppState> st;
    std::shared_ptr<runtime::Runtime> runtime;
    commands::Dispatcher dispatcher;
};

}  // namespace zentik::testing
