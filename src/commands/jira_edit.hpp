#pragma once
// Changing worklogs that are already in Jira: Jira first, then the local row.
// Update changes one in place, move deletes it on its issue and adds it to
// another, delete removes it from Jira and from the local store.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"

namespace zentik::commands {

Status jira_update_worklog(Context& ctx, std::int64_t worklog_id, std::optional<std::int64_t> duration_seconds,
                           std::optional<std::string> description, std::optional<std::string> started_at);
Status jira_move_worklog(Context& ctx, std::int64_t worklog_id, std::string new_issue_key,
                         std::optional<std::int64_t> duration_seconds, std::optional<std::string> description,
                         std::optional<std::string> started_at);
Status jira_delete_worklog(Context& ctx, std::int64_t worklog_id);

}  // namespace zentik::commands
