#pragma once
// Finding Jira users for the interface's pickers of people.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "jira/user_records.hpp"

namespace zentik::commands {

// A real person rather than an app or a bot: type "atlassian", or no type and
// a display name that is not blank and holds no '@'.
bool is_person_like(const jira::JiraUser& user);

// Typed text goes to Jira as given; a blank query lists people, asking Jira
// for more than needed since it mixes in apps and bots.
Result<std::vector<jira::JiraUser>> jira_search_users(Context& ctx, std::string query,
                                                      std::optional<std::uint32_t> max_results);

}  // namespace zentik::commands
