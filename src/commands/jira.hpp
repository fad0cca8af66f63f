#pragma once
// The Jira connection commands (current user, connection test, the site's own
// address) and the workspace id that scopes stored Jira data to one site.
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/pool.hpp"
#include "jira/user_records.hpp"

namespace zentik::commands {

Result<jira::JiraUser> jira_get_myself(Context& ctx);
// Tries typed-in credentials without reading or changing any state.
Result<jira::JiraUser> jira_test_connection(Context& ctx, std::string base_url, std::string email,
                                            std::string api_token);
// Asks the connected site for its own address and stores it as `jira_site_url`.
Result<std::string> jira_resolve_site_url(Context& ctx);

// The setting `jira_site_url` exactly as stored when it is not blank, else the
// fallback (the current connection's REST base); a failed read counts as absent.
std::optional<std::string> resolve_workspace_id(db::Pool& pool, std::optional<std::string> fallback);
// resolve_workspace_id with the current connection's base URL as the fallback.
std::optional<std::string> workspace_id_for_state(state::AppState& st);

}  // namespace zentik::commands
