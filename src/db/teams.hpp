#pragma once
// The teams and team_members tables: local teams of Jira colleagues, kept
// only in this database. Each function is one statement.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::teams {

struct Team {
    std::string id;
    std::string name;
    std::string color;
    std::int64_t sort_order = 0;
};

struct Member {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
};

// Every team, by position, then by creation.
Result<std::vector<Team>> list(Pool& pool);

// How many teams there are, and the position after the last one (0 for none).
struct Positions {
    std::int64_t count = 0;
    std::int64_t next = 0;
};
Result<Positions> positions(Pool& pool);

Status insert(Pool& pool, const Team& team);
// Answers the rows changed: 0 when there is no such team.
Result<std::int64_t> rename(Pool& pool, const std::string& id, const std::string& name);
Result<std::optional<Team>> find(Pool& pool, const std::string& id);
// Its members go with it.
Status remove(Pool& pool, const std::string& id);

// A team's members by display name, ignoring ASCII case.
Result<std::vector<Member>> members(Pool& pool, const std::string& team_id);
// Adds the member, or refreshes the name, e-mail and picture of one already in the team.
Status upsert_member(Pool& pool, const std::string& team_id, const Member& member);
Status remove_member(Pool& pool, const std::string& team_id, const std::string& account_id);

}  // namespace zentik::db::teams
