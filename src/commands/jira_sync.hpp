#pragma once
// The Jira synchronisation commands, for the command table.
#include "commands/jira_edit.hpp"
#include "commands/jira_import.hpp"
#include "commands/jira_issues.hpp"
#include "commands/jira_push.hpp"
#include "commands/jira_recent.hpp"
#include "commands/jira_statuses.hpp"
#include "commands/jira_team.hpp"
#include "commands/jira_users.hpp"
