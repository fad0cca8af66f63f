#pragma once
// The signed-in Jira user's account id, cached for the session. The cache is
// only ever read or filled for the connection a client was built from: a
// client of an earlier connection neither uses nor leaves behind an account
// id, so an import can never match worklogs against another account.
#include <string>

#include "common/result.hpp"
#include "jira/client.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

// Whether `client` speaks for `config` (same REST base, same credentials).
bool client_serves(const std::optional<state::JiraConfig>& config, const jira::JiraClient& client);

// The cached account id when it belongs to the client's connection, else the
// one Jira names for the client (get_myself), cached while that connection is
// still the current one. A failure is get_myself's error text.
Result<std::string> session_account_id(state::AppState& st, const jira::JiraClient& client);

}  // namespace zentik::commands
