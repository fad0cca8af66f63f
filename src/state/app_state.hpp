#pragma once
// The one application state: built once at start-up, reached by every command
// and background task, never replaced.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "datetime/datetime.hpp"
#include "db/pool.hpp"
#include "http/client.hpp"
#include "secure_store/secure_store.hpp"
#include "state/log_sink.hpp"
#include "state/worklog_leases.hpp"

namespace zentik::vault {
class Vault;
}

namespace zentik::state {

// A value with its own short-held lock. Readers copy what they need and let go.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T v) : value_(std::move(v)) {}
    T get() const {
        std::lock_guard l(m_);
        return value_;
    }
    void set(T v) {
        std::lock_guard l(m_);
        value_ = std::move(v);
    }
    template <class F>
    auto with(F&& f) {
        std::lock_guard l(m_);
        return f(value_);
    }

private:
    mutable std::mutex m_;
    T value_{};
};

struct ApiTokenAuth {
    std::string email;
    std::string api_token;

    bool operator==(const ApiTokenAuth&) const = default;
};
struct OAuthAuth {
    std::string access_token;

    bool operator==(const OAuthAuth&) const = default;
};
using JiraAuth = std::variant<ApiTokenAuth, OAuthAuth>;

// Two connections are the same when address, kind of sign-in, e-mail and token all are.
struct JiraConfig {
    std::string base_url;
    JiraAuth auth;

    bool operator==(const JiraConfig&) const = default;
};

// Base addresses of the partners whose addresses are constants of the
// application; tests and zentik-invoke point them at fake servers.
struct Endpoints {
    std::string vendor = "https://api.zentik.app";
    std::string google = "https://www.googleapis.com/calendar/v3";
    std::string graph = "https://graph.microsoft.com/v1.0";
    std::string google_revoke = "https://oauth2.googleapis.com/revoke";
    std::string update_feed = "https://releases.zentik.app";
    std::string atlassian = "https://api.atlassian.com";
};

struct AppStateDeps {
    std::shared_ptr<db::Pool> pool;
    std::shared_ptr<secure_store::SecureStore> secrets;
    std::shared_ptr<const datetime::Clock> clock;
    // The shared HTTP client; null builds one with the default timeouts.
    std::shared_ptr<http::Client> http_client;
    Endpoints endpoints;
    std::optional<std::pair<std::int32_t, std::int32_t>> main_window_position;
    // Where diagnostic lines go; null writes them to standard error.
    LogSink log;
    // Called when Jira has answered a worklog POST, before the row's outcome
    // is written. Only a test build of zentik-invoke sets it (to end the
    // process right there); the application never does.
    std::function<void()> after_worklog_post;
    // The same once Jira has answered a worklog DELETE.
    std::function<void()> after_worklog_delete;
};

class AppState {
public:
    explicit AppState(AppStateDeps deps);

    const std::shared_ptr<db::Pool> pool;
    const std::shared_ptr<secure_store::SecureStore> secrets;
    const std::shared_ptr<const datetime::Clock> clock;
    const Endpoints endpoints;
    // The one HTTP client of the process; copies of the handle share its connections.
    const std::shared_ptr<http::Client> http_client;
    // The one sink of the core's diagnostic lines.
    const LogSink log_sink;
    // See AppStateDeps; null outside that test build.
    const std::function<void()> after_worklog_post;
    const std::function<void()> after_worklog_delete;

    const std::shared_ptr<std::atomic<std::uint64_t>> tray_seq;
    Guarded<std::optional<JiraConfig>> jira_config;
    Guarded<std::optional<std::string>> account_id_cache;
    Guarded<std::optional<std::map<std::string, std::string>>> status_category_cache;
    // Held by whoever sends a worklog to Jira, from reading its row to writing the outcome.
    WorklogLeases worklog_leases;

    // Held across network calls: one token refresh at a time.
    std::mutex jira_refresh_lock;
    std::mutex calendar_token_lock;

    Guarded<std::optional<std::string>> tray_icon_name;
    // Filled on first use by vault::vault_for_state, which holds this lock across the keyring calls.
    std::mutex vault_lock;
    std::shared_ptr<vault::Vault> vault_cache;

    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_calendar_sync;
    // Calendar passes synchronise one account at a time, whoever started them.
    std::mutex calendar_sync_lock;
    // Consecutive back-off failures per calendar account; memory only.
    Guarded<std::map<std::int64_t, std::uint32_t>> calendar_backoff_attempts;
    Guarded<std::optional<std::pair<std::int32_t, std::int32_t>>> main_window_position;
    std::atomic<bool> pinned{false};

    // A copy of the current Jira connection; the lock is released before the caller uses it.
    std::optional<JiraConfig> jira_config_copy() const { return jira_config.get(); }
    // Drops the cached account id, then the status categories, one lock after the other.
    void clear_session_caches();
    // The one way to change the Jira connection: the new connection is set and
    // the session caches emptied while the account id cache's lock is held, so
    // nobody can see the new connection beside an account id of the old one.
    void replace_jira_config(std::optional<JiraConfig> config);
    // Takes up a stored connection. The same connection as the current one
    // changes nothing, so its session caches stay; another one replaces it as
    // replace_jira_config does. Answers whether the connection changed.
    bool adopt_jira_config(JiraConfig config);
    // One diagnostic line, without its newline, to the state's sink.
    void log(const std::string& line) const { log_sink(line); }
    // Raises tray_seq to `seq` when it is larger; returns whether it was raised.
    bool raise_tray_seq(std::uint64_t seq);
};

}  // namespace zentik::state
