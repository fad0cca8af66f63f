// Members of the local teams: added (or refreshed) and removed one at a time.
#include "common/utf8.hpp"
#include "commands/teams.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

Status team_members_add(Context& ctx, std::string team_id, TeamMember member) {
    // The trimmed texts serve the checks only; the values are stored as received.
    if (utf8::trim(team_id).empty()) return err("team_id cannot be empty");
    if (utf8::trim(member.account_id).empty()) return err("account_id cannot be empty");
    if (utf8::trim(member.display_name).empty()) return err("display_name cannot be empty");
    auto opt = [](const std::optional<std::string>& s) -> db::Value {
        if (s) return *s;
        return nullptr;
    };
    auto r = ctx.state->pool->execute(
        "INSERT INTO team_members (team_id, account_id, display_name, email, avatar_url) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(team_id, account_id) DO UPDATE SET "
        "display_name = excluded.display_name, email = excluded.email, avatar_url = excluded.avatar_url",
        {team_id, member.account_id, member.display_name, opt(member.email), opt(member.avatar_url)});
    if (!r.ok()) return err("Failed to add team member: " + r.error());
    return ok_status();
}

Status team_members_remove(Context& ctx, std::string team_id, std::string account_id) {
    auto r = ctx.state->pool->execute("DELETE FROM team_members WHERE team_id = ?1 AND account_id = ?2",
                                      {team_id, account_id});
    if (!r.ok()) return err("Failed to remove team member: " + r.error());
    return ok_status();
}

}  // namespace zentik::commands
