// Members of the local teams: added (or refreshed) and removed one at a time.
#include "commands/teams.hpp"
#include "common/utf8.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

Status team_members_add(Context& ctx, std::string team_id, TeamMember member) {
    // The trimmed texts serve the checks only; the values are stored as received.
    if (utf8::trim(team_id).empty()) return err("team_id cannot be empty");
    if (utf8::trim(member.account_id).empty()) return err("account_id cannot be empty");
    if (utf8::trim(member.display_name).empty()) return err("display_name cannot be empty");
    auto r = db::teams::upsert_member(*ctx.state->pool, team_id, member);
    if (!r.ok()) return prefixed("Failed to add team member: ", std::move(r).take_error());
    return ok_status();
}

Status team_members_remove(Context& ctx, std::string team_id, std::string account_id) {
    auto r = db::teams::remove_member(*ctx.state->pool, team_id, account_id);
    if (!r.ok()) return prefixed("Failed to remove team member: ", std::move(r).take_error());
    return ok_status();
}

}  // namespace zentik::commands
