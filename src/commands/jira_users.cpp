/*
 * Checks whether a user record looks like a person and searches Jira users with a result limit. A
 * search for typed text returns Jira's answer unfiltered, while a blank query over-fetches and
 * keeps the first records that pass the person check, so it can return fewer than the limit.
 */
#include "commands/jira_users.hpp"

#include "common/utf8.hpp"

#include <algorithm>

#include "commands/jira_access.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr std::uint32_t kDefaultLimit = 10;
constexpr std::uint32_t kMaxLimit = 200;

}  // namespace

bool is_person_like(const jira::JiraUser& user) {
    // A present account type decides alone; the display name counts only when the type is absent.
    if (user.account_type) return *user.account_type == "atlassian";
    const std::string_view name = utf8::trim(user.display_name);
    return !name.empty() && name.find('@') == std::string_view::npos;
}

Result<std::vector<jira::JiraUser>> jira_search_users(Context& ctx, std::string query,
                                                      std::optional<std::uint32_t> max_results) {
    ZK_TRY_ASSIGN(auto client, client_for_state(*ctx.state));
    // An absent maximum means 10, and a larger request is held to 200.
    const std::uint32_t limit = max_results ? std::min(*max_results, kMaxLimit) : kDefaultLimit;
    if (!utf8::trim(query).empty()) return client.search_users(query, limit);

    // The default 10 asks for 40 users; a limit of 60 would give 240 and is held to 200. The limit
    // is at most 200 here, so the product cannot overflow.
    ZK_TRY_ASSIGN(auto users, client.search_users(query, std::min(limit * 4, kMaxLimit)));
    std::vector<jira::JiraUser> people;
    for (auto& user : users) {
        // Checked before adding, so a limit of 0 gives an empty list.
        if (people.size() >= limit) break;
        if (is_person_like(user)) people.push_back(std::move(user));
    }
    return people;
}

}  // namespace zentik::commands
