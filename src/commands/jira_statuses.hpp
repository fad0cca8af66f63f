#pragma once
// Workflow statuses: the site's status names, an issue's transitions and
// applying one. One Jira request each; nothing is stored.
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "jira/user_records.hpp"

namespace zentik::commands {

Result<std::vector<std::string>> jira_list_statuses(Context& ctx);
Result<std::vector<jira::JiraTransition>> jira_get_transitions(Context& ctx, std::string issue_key);
Status jira_apply_transition(Context& ctx, std::string issue_key, std::string transition_id);

}  // namespace zentik::commands
