#include "commands/jira_session.hpp"

#include "http/url.hpp"

namespace zentik::commands {

bool client_serves(const std::optional<state::JiraConfig>& config, const jira::JiraClient& client) {
    if (!config) return false;
    if (http::strip_trailing_slashes(config->base_url) != client.base_url()) return false;
    return jira::JiraClient::from_config(client.shared_client(), *config).auth_header() == client.auth_header();
}

Result<std::string> session_account_id(state::AppState& st, const jira::JiraClient& client) {
    // The connection is compared under the cache's lock, which the connection
    // changes hold too (replace_jira_config): what is read here belongs to it.
    auto cached = st.account_id_cache.with([&](std::optional<std::string>& id) -> std::optional<std::string> {
        if (id && client_serves(st.jira_config_copy(), client)) return id;
        return std::nullopt;
    });
    if (cached) return std::move(*cached);

    ZK_TRY_ASSIGN(auto me, client.get_myself());
    st.account_id_cache.with([&](std::optional<std::string>& id) {
        if (client_serves(st.jira_config_copy(), client)) id = me.account_id;
    });
    return std::move(me.account_id);
}

}  // namespace zentik::commands
