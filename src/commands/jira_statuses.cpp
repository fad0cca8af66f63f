/*
 * Each command gets a client for the current application state and passes Jira's answer or error
 * straight back. If no client can be had, that error is returned and the Jira call is not made.
 */
#include "commands/jira_statuses.hpp"

#include "commands/jira_access.hpp"

namespace zentik::commands {

Result<std::vector<std::string>> jira_list_statuses(Context& ctx) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    return client.list_statuses();
}

Result<std::vector<jira::JiraTransition>> jira_get_transitions(Context& ctx, std::string issue_key) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    return client.get_transitions(issue_key);
}

Status jira_apply_transition(Context& ctx, std::string issue_key, std::string transition_id) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    return client.do_transition(issue_key, transition_id);
}

}  // namespace zentik::commands
