/*
 * Answers who the connected user is, tries out credentials, and works out which site the stored
 * Jira data belongs to. The command that asks the site for its address writes the setting that the
 * workspace lookup reads first, so the id it returns can change after that command has run.
 */
#include "commands/jira.hpp"

#include "common/utf8.hpp"

#include "commands/jira_access.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "jira/client.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

Result<jira::JiraUser> jira_get_myself(Context& ctx) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    return client.get_myself();
}

Result<jira::JiraUser> jira_test_connection(Context& ctx, std::string base_url, std::string email,
                                            std::string api_token) {
    // The client is built from the arguments alone, so this works before Jira is configured.
    return jira::JiraClient::create(ctx.state->http_client, base_url, email, api_token).get_myself();
}

Result<std::string> jira_resolve_site_url(Context& ctx) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    ZK_TRY_ASSIGN(auto site, client.get_server_info_base_url());
    // A failed write fails the command even though the site answered.
    ZK_TRY(db::settings::set(*ctx.state->pool, setting_keys::kJiraSiteUrl, site));
    return site;
}

std::optional<std::string> resolve_workspace_id(db::Pool& pool, std::optional<std::string> fallback) {
    auto stored = db::settings::get(pool, setting_keys::kJiraSiteUrl);
    if (stored.ok() && *stored && !utf8::trim(**stored).empty()) return std::move(**stored);
    return fallback;
}

std::optional<std::string> workspace_id_for_state(state::AppState& st) {
    auto config = st.jira_config_copy();
    return resolve_workspace_id(*st.pool, config ? std::optional<std::string>(config->base_url) : std::nullopt);
}

}  // namespace zentik::commands
