#include "commands/jira.hpp"

#include "common/utf8.hpp"

#include "commands/jira_access.hpp"
#include "db/setting_keys.hpp"
#include "jira/client.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

Result<jira::JiraUser> jira_get_myself(Context& ctx) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    return client.get_myself();
}

Result<jira::JiraUser> jira_test_connection(Context& ctx, std::string base_url, std::string email,
                                            std::string api_token) {
    return jira::JiraClient::create(ctx.state->http_client, base_url, email, api_token).get_myself();
}

Result<std::string> jira_resolve_site_url(Context& ctx) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    ZK_TRY_ASSIGN(auto site, client.get_server_info_base_url());
    auto written = ctx.state->pool->execute(
        "INSERT INTO settings (key, value) VALUES (?2, ?1) ON CONFLICT(key) DO UPDATE SET value = ?1",
        {site, std::string(setting_keys::kJiraSiteUrl)});
    if (!written.ok()) return std::move(written).take_error();
    return site;
}

std::optional<std::string> resolve_workspace_id(db::Pool& pool, std::optional<std::string> fallback) {
    auto row = pool.query_one("SELECT value FROM settings WHERE key = ?1", {std::string(setting_keys::kJiraSiteUrl)});
    if (row.ok() && *row) {
        std::string value = (*row)->text("value");
        if (!utf8::trim(value).empty()) return value;
    }
    return fallback;
}

std::optional<std::string> workspace_id_for_state(state::AppState& st) {
    auto config = st.jira_config_copy();
    return resolve_workspace_id(*st.pool, config ? std::optional<std::string>(config->base_url) : std::nullopt);
}

}  // namespace zentik::commands
