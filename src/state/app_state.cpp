/*
 * Builds the shared state, with defaults for a missing clock, HTTP client or log sink, and changes
 * the values that must move together. The connection changes under two nested locks,
 * account_id_cache outside and jira_config inside; code that needs both must keep this order or
 * risk a deadlock.
 */
#include "state/app_state.hpp"

namespace zentik::state {

AppState::AppState(AppStateDeps deps)
    : pool(std::move(deps.pool)),
      secrets(std::move(deps.secrets)),
      clock(deps.clock ? std::move(deps.clock) : datetime::system_clock()),
      endpoints(std::move(deps.endpoints)),
      http_client(deps.http_client ? std::move(deps.http_client) : std::make_shared<http::Client>()),
      log_sink(deps.log ? std::move(deps.log) : LogSink(write_to_stderr)),
      after_worklog_post(std::move(deps.after_worklog_post)),
      after_worklog_delete(std::move(deps.after_worklog_delete)),
      tray_seq(std::make_shared<std::atomic<std::uint64_t>>(0)),
      main_window_position(deps.main_window_position) {}

void AppState::clear_session_caches() {
    account_id_cache.set(std::nullopt);
    status_category_cache.set(std::nullopt);
}

void AppState::replace_jira_config(std::optional<JiraConfig> config) {
    // The mutex is not recursive, so the callback works on the reference it gets and must not call
    // account_id_cache again.
    account_id_cache.with([&](std::optional<std::string>& account_id) {
        jira_config.set(std::move(config));
        account_id.reset();
    });
    status_category_cache.set(std::nullopt);
}

bool AppState::adopt_jira_config(JiraConfig config) {
    const bool changed = account_id_cache.with([&](std::optional<std::string>& account_id) {
        const bool differs = jira_config.with([&](std::optional<JiraConfig>& current) {
            if (current == config) return false;
            current = std::move(config);
            return true;
        });
        if (differs) account_id.reset();
        return differs;
    });
    if (changed) status_category_cache.set(std::nullopt);
    return changed;
}

bool AppState::raise_tray_seq(std::uint64_t seq) {
    std::uint64_t current = tray_seq->load();
    while (seq > current) {
        // On failure current is reloaded: if another thread stores 9 while this one raises 5 to 7,
        // the loop ends and the answer is false.
        if (tray_seq->compare_exchange_weak(current, seq)) return true;
    }
    return false;
}

}  // namespace zentik::state
