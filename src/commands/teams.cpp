/*
 * Carries out the team commands: each takes the pool from the context and either calls a
 * pool-level function here or goes to the database layer itself, and a failed database call comes
 * back with a prefix naming the step. Names pass through validate_name before create_team and
 * rename_team write them, so the stored text is the trimmed one. The selection of teams is kept
 * apart from the teams, as JSON text under one settings key, which set_selected_team_ids writes
 * and teams_selected_get parses.
 */
#include "commands/teams.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

#include "common/utf8.hpp"
#include "db/settings.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// The order matters: team_color_for_count picks by index. Teams store the colour's text, so a
// changed palette affects new teams only.
constexpr std::array<const char*, 8> kPalette = {"violet", "emerald", "amber", "sky", "rose", "lime", "indigo", "teal"};

// A random version-4 UUID in lower-case hyphenated text.
Result<std::string> new_uuid_v4() {
    std::array<unsigned char, 16> b{};
    // Any result but 1 means the bytes cannot be relied on as random, so no id is made.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return err("no secure random source");
    // The high half of this byte holds the version, 4: 0xA7 becomes 0x47.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The top two bits hold the variant, 10: 0xFF becomes 0xBF, so the fourth group starts with 8,
    // 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return std::string(out, 36);
}

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8::sequence_length(s, i);
        // A length of 0 still moves on by one byte and counts as one character; without that the
        // loop would never end.
        i += len == 0 ? 1 : len;
        ++n;
    }
    return n;
}

}  // namespace

void to_json(json::Json& j, const Team& team) {
    j = json::Json::object();
    j["id"] = team.id;
    j["name"] = team.name;
    j["color"] = team.color;
    j["sort_order"] = team.sort_order;
}

void to_json(json::Json& j, const TeamMember& member) {
    j = json::Json::object();
    j["account_id"] = member.account_id;
    j["display_name"] = member.display_name;
    // An absent value is written as null, so the key is present either way.
    j["email"] = member.email ? json::Json(*member.email) : json::Json(nullptr);
    j["avatar_url"] = member.avatar_url ? json::Json(*member.avatar_url) : json::Json(nullptr);
}

Result<TeamMember> TeamMember::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "TeamMember", json::Where::NoPosition,
                         {"account_id", "display_name", "email", "avatar_url"});
    TeamMember m;
    m.account_id = r.required_string("account_id");
    m.display_name = r.required_string("display_name");
    m.email = r.optional_string("email");
    m.avatar_url = r.optional_string("avatar_url");
    // The reads above hand back plain values, so their errors come out here; the member must not
    // be returned before this check.
    if (auto e = r.finish()) return err(*e);
    return m;
}

const char* team_color_for_count(std::int64_t existing) {
    const auto n = static_cast<std::int64_t>(kPalette.size());
    // The second remainder brings a negative count into range: -1 gives 7, "teal", while 9 wraps
    // to 1, "emerald".
    return kPalette[static_cast<std::size_t>(((existing % n) + n) % n)];
}

Result<std::string> validate_name(std::string_view name) {
    const std::string_view trimmed = utf8::trim(name);
    if (trimmed.empty()) return err("name cannot be empty");
    // Measured after trimming, so surrounding blanks do not use up the limit: 80 characters pass,
    // 81 are refused.
    if (scalar_count(trimmed) > kMaxTeamNameChars) return err("name too long (max 80 chars)");
    return std::string(trimmed);
}

Result<std::vector<Team>> list_teams(db::Pool& pool) {
    auto rows = db::teams::list(pool);
    if (!rows.ok()) return prefixed("Failed to list teams: ", std::move(rows).take_error());
    std::vector<Team> out;
    out.reserve(rows->size());
    for (auto& row : *rows) out.push_back(Team{std::move(row)});
    return out;
}

Result<Team> create_team(db::Pool& pool, const std::string& name) {
    ZK_TRY_ASSIGN(auto trimmed, validate_name(name));
    auto counted = db::teams::positions(pool);
    if (!counted.ok()) return prefixed("Failed to count teams: ", std::move(counted).take_error());
    auto id = new_uuid_v4();
    if (!id.ok()) return prefixed("Failed to create team: ", std::move(id).take_error());
    // The inner braces fill the base struct by position, so the values must follow its field
    // order. With two teams counted, the colour is "amber".
    Team team{{*id, trimmed, team_color_for_count(counted->count), counted->next}};
    auto inserted = db::teams::insert(pool, team);
    if (!inserted.ok()) return prefixed("Failed to create team: ", std::move(inserted).take_error());
    return team;
}

Result<Team> rename_team(db::Pool& pool, const std::string& id, const std::string& name) {
    ZK_TRY_ASSIGN(auto trimmed, validate_name(name));
    auto changed = db::teams::rename(pool, id, trimmed);
    if (!changed.ok()) return prefixed("Failed to rename team: ", std::move(changed).take_error());
    // No row changed means no team has this id.
    if (*changed == 0) return err("Team not found");
    auto row = db::teams::find(pool, id);
    if (!row.ok()) return prefixed("Failed to load team: ", std::move(row).take_error());
    // The rename and this lookup are separate calls, so the row can be gone by now.
    if (!*row) return err("Failed to load team: Query returned no rows");
    return Team{std::move(**row)};
}

Status set_selected_team_ids(db::Pool& pool, const std::vector<std::string>& ids) {
    // An empty selection is stored as [], which is read back as an empty list.
    const std::string text = json::Json(ids).dump();
    auto r = db::settings::set(pool, kSelectedTeamIdsKey, text);
    if (!r.ok()) return prefixed("Failed to persist selected teams: ", std::move(r).take_error());
    return ok_status();
}

Result<std::vector<TeamMember>> list_members(db::Pool& pool, const std::string& team_id) {
    auto rows = db::teams::members(pool, team_id);
    if (!rows.ok()) return prefixed("Failed to list team members: ", std::move(rows).take_error());
    std::vector<TeamMember> out;
    out.reserve(rows->size());
    for (auto& row : *rows) out.push_back(TeamMember{std::move(row)});
    return out;
}

Result<std::vector<Team>> teams_list(Context& ctx) { return list_teams(*ctx.state->pool); }

Result<Team> teams_create(Context& ctx, std::string name) { return create_team(*ctx.state->pool, name); }

Result<Team> teams_rename(Context& ctx, std::string id, std::string name) {
    return rename_team(*ctx.state->pool, id, name);
}

Status teams_delete(Context& ctx, std::string id) {
    auto r = db::teams::remove(*ctx.state->pool, id);
    if (!r.ok()) return prefixed("Failed to delete team: ", std::move(r).take_error());
    return ok_status();
}

Result<std::vector<std::string>> teams_selected_get(Context& ctx) {
    auto stored = db::settings::get(*ctx.state->pool, kSelectedTeamIdsKey);
    if (!stored.ok()) return prefixed("Failed to read selected teams: ", std::move(stored).take_error());
    // Nothing stored yet counts as nothing selected. Text that does not parse as a list of strings
    // is reported as an error below instead, so damage is not mistaken for an empty selection.
    if (!*stored) return std::vector<std::string>{};
    auto parsed = json::parse(**stored);
    if (!parsed.ok()) return prefixed("Corrupted selected_team_ids: ", std::move(parsed).take_error());
    auto ids = json::read_string_list(*parsed, json::Where::WithPosition);
    if (!ids.ok()) return prefixed("Corrupted selected_team_ids: ", std::move(ids).take_error());
    return std::move(ids).value();
}

// The ids passed are the whole selection; they are not merged with the stored ones or checked
// against the existing teams.
Status teams_selected_set(Context& ctx, std::vector<std::string> ids) {
    return set_selected_team_ids(*ctx.state->pool, ids);
}

Result<std::vector<TeamMember>> team_members_list(Context& ctx, std::string team_id) {
    return list_members(*ctx.state->pool, team_id);
}

}  // namespace zentik::commands
