/*
 * Stores teams and their members and reads them back as Team and Member values. A new team's place
 * comes from the caller: positions() answers the next free sort_order, and insert() writes
 * whatever the Team holds. Members are identified by team and account together, so one person can
 * be in several teams, with a separate copy of the name, e-mail and picture in each.
 */
#include "db/teams.hpp"

#include "db/bind.hpp"

namespace zentik::db::teams {

namespace {

constexpr std::string_view kList =
    "SELECT id, name, color, sort_order FROM teams ORDER BY sort_order ASC, created_at ASC";
// MAX over an empty table is NULL, which becomes -1, so the first team gets position 0. With
// positions 0, 1 and 4 the answers are n = 3 and next = 5: gaps are not refilled, and the count
// cannot stand in for the next position.
constexpr std::string_view kPositions = "SELECT COUNT(*) AS n, COALESCE(MAX(sort_order), -1) + 1 AS next FROM teams";
constexpr std::string_view kInsert = "INSERT INTO teams (id, name, color, sort_order) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kRename = "UPDATE teams SET name = ?1 WHERE id = ?2";
constexpr std::string_view kFind = "SELECT name, color, sort_order FROM teams WHERE id = ?1";
constexpr std::string_view kRemove = "DELETE FROM teams WHERE id = ?1";
constexpr std::string_view kMembers =
    "SELECT account_id, display_name, email, avatar_url FROM team_members WHERE team_id = ?1 "
    "ORDER BY display_name COLLATE NOCASE";
// The conflict target needs a unique index or primary key on exactly these two columns, or SQLite
// rejects the statement. "excluded" is the row that was offered for insertion.
constexpr std::string_view kUpsertMember =
    "INSERT INTO team_members (team_id, account_id, display_name, email, avatar_url) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(team_id, account_id) DO UPDATE SET "
    "display_name = excluded.display_name, email = excluded.email, avatar_url = excluded.avatar_url";
constexpr std::string_view kRemoveMember = "DELETE FROM team_members WHERE team_id = ?1 AND account_id = ?2";

// The id is passed in because kFind does not select it: list() takes it from the row, find()
// reuses the one it searched for.
Team read_team(const Row& row, std::string id) {
    return Team{std::move(id), row.text("name"), row.text("color"), row.int64("sort_order")};
}

}  // namespace

Result<std::vector<Team>> list(Pool& pool) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kList));
    std::vector<Team> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(read_team(row, row.text("id")));
    return out;
}

Result<Positions> positions(Pool& pool) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kPositions));
    if (!row) return Positions{};
    return Positions{row->int64("n"), row->int64("next")};
}

Status insert(Pool& pool, const Team& team) {
    return done(pool.execute(kInsert, {team.id, team.name, team.color, team.sort_order}));
}

// SQLite counts a matched row as changed even when the new name equals the old one, so renaming to
// the same name still answers 1.
Result<std::int64_t> rename(Pool& pool, const std::string& id, const std::string& name) {
    return pool.execute(kRename, {name, id});
}

Result<std::optional<Team>> find(Pool& pool, const std::string& id) {
    ZK_TRY_ASSIGN(auto row, pool.query_one(kFind, {id}));
    if (!row) return std::optional<Team>{};
    return std::optional<Team>(read_team(*row, id));
}

Status remove(Pool& pool, const std::string& id) { return done(pool.execute(kRemove, {id})); }

Result<std::vector<Member>> members(Pool& pool, const std::string& team_id) {
    ZK_TRY_ASSIGN(auto rows, pool.query(kMembers, {team_id}));
    std::vector<Member> out;
    out.reserve(rows.size());
    // E-mail and picture may be NULL and stay empty optionals, while the account id and name are
    // read as plain text.
    for (const auto& row : rows)
        out.push_back(Member{row.text("account_id"), row.text("display_name"), row.opt_text("email"),
                             row.opt_text("avatar_url")});
    return out;
}

// For a member already in the team, all three detail columns are overwritten, so pass the complete
// member: an e-mail left out is not kept from the old row.
Status upsert_member(Pool& pool, const std::string& team_id, const Member& member) {
    return done(pool.execute(kUpsertMember, {team_id, member.account_id, member.display_name, nullable(member.email),
                                             nullable(member.avatar_url)}));
}

Status remove_member(Pool& pool, const std::string& team_id, const std::string& account_id) {
    return done(pool.execute(kRemoveMember, {team_id, account_id}));
}

}  // namespace zentik::db::teams
