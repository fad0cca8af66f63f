#pragma once
// Local teams of Jira colleagues and the team selection of the team
// statistics window. Teams and members live only in the local database; the
// statistics themselves are computed by the interface from Jira's answers.
#include <optional>
#include <string>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/pool.hpp"
#include "db/setting_keys.hpp"
#include "db/teams.hpp"
#include "json/value.hpp"

namespace zentik::commands {

inline constexpr const char* kSelectedTeamIdsKey = setting_keys::kTeamStatsSelectedTeamIds;
inline constexpr std::size_t kMaxTeamNameChars = 80;

struct Team : db::teams::Team {};
void to_json(json::Json& j, const Team& team);

// A member as the interface sends it (object with snake_case keys, or the four
// values as an array) and as the core answers it.
struct TeamMember : db::teams::Member {
    static Result<TeamMember> from_arg(const json::Value& v);
};
void to_json(json::Json& j, const TeamMember& member);

// The palette colour of a new team, given how many teams existed before it.
const char* team_color_for_count(std::int64_t existing);

// Trimmed name, or "name cannot be empty" / "name too long (max 80 chars)"
// (the length counted in Unicode scalar values).
Result<std::string> validate_name(std::string_view name);

Result<std::vector<Team>> list_teams(db::Pool& pool);
Result<Team> create_team(db::Pool& pool, const std::string& name);
Result<Team> rename_team(db::Pool& pool, const std::string& id, const std::string& name);
Status set_selected_team_ids(db::Pool& pool, const std::vector<std::string>& ids);
Result<std::vector<TeamMember>> list_members(db::Pool& pool, const std::string& team_id);

Result<std::vector<Team>> teams_list(Context& ctx);
Result<Team> teams_create(Context& ctx, std::string name);
Result<Team> teams_rename(Context& ctx, std::string id, std::string name);
Status teams_delete(Context& ctx, std::string id);
Result<std::vector<std::string>> teams_selected_get(Context& ctx);
Status teams_selected_set(Context& ctx, std::vector<std::string> ids);
Result<std::vector<TeamMember>> team_members_list(Context& ctx, std::string team_id);
Status team_members_add(Context& ctx, std::string team_id, TeamMember member);
Status team_members_remove(Context& ctx, std::string team_id, std::string account_id);

}  // namespace zentik::commands
