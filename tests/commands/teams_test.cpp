/*
 * Checks team name validation on its own, the team and member commands through a CoreFixture, and
 * the errors the team functions give while another connection holds the database's write lock.
 * Commands run by name with JSON arguments, and some results are checked again with SQL, since an
 * answer alone can hide rows left behind. Teams and their members live in tables of their own,
 * while the selected team ids are one JSON text in the settings. Deleting a team therefore drops
 * its members but leaves its id in the selection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "commands/teams.hpp"
#include "db/settings.hpp"
#include "state/bootstrap.hpp"
#include "support/core_fixture.hpp"

namespace zentik::commands {
namespace {

using testing::CoreFixture;

class TeamsTest : public ::testing::Test {
protected:
    // Arguments are built as Json and turned into text here, because the core takes them as a
    // string. A failed call is recorded and gives null, so the test runs on.
    json::Json ok(const std::string& name, const json::Json& args = json::Json::object()) {
        auto r = core.call(name, args.dump());
        EXPECT_TRUE(r.ok()) << name << ": " << r.error();
        return r.ok() ? r.value() : json::Json();
    }
    // Returns the error text for the caller to compare. An unexpected success is recorded with its
    // answer and gives an empty string, which then fails the caller's comparison too.
    std::string fails(const std::string& name, const json::Json& args) {
        auto r = core.call(name, args.dump());
        EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
        return r.ok() ? "" : r.error();
    }
    json::Json create(const std::string& name) { return ok("teams_create", {{"name", name}}); }
    std::int64_t count(const std::string& sql) {
        auto row = core.pool().query_one(sql);
        EXPECT_TRUE(row.ok() && *row);
        // The type of the first column is checked before std::get, which would throw on another
        // one. A failed query, a missing row or another type gives -1, a number COUNT can't
        // return.
        return row.ok() && *row ? (*row)->at(0).index() == 1 ? std::get<std::int64_t>((*row)->at(0)) : -1 : -1;
    }
    CoreFixture core;
};

// The unit may be longer than one byte, so n counts copies and not the size of the result: 80
// copies of a two-byte letter make 160 bytes.
std::string repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// The limit of 80 applies to characters, not bytes, and is checked after trimming. Eighty two-byte
// letters pass at 160 bytes, and 84 characters pass when four of them are white space at the ends.
// Trimming also covers Unicode spaces, but white space inside the name stays as typed.
TEST(ValidateName, Table) {
    struct Case {
        const char* label;
        std::string name;
        bool ok;
        std::string result;  // trimmed name or error
    };
    const std::string eighty = repeat("a", 80);
    const std::string eighty_two_byte = repeat("é", 80);  // 160 bytes
    const std::vector<Case> cases = {
        {"80 characters", eighty, true, eighty},
        {"81 characters", eighty + "b", false, "name too long (max 80 chars)"},
        {"80 two-byte characters", eighty_two_byte, true, eighty_two_byte},
        {"81 two-byte characters", eighty_two_byte + "é", false, "name too long (max 80 chars)"},
        {"80 after trimming", "  " + eighty + "\t ", true, eighty},
        {"spaces only", "   \t", false, "name cannot be empty"},
        {"empty", "", false, "name cannot be empty"},
        {"unicode spaces trimmed", "\u00a0 Core\u2003team \u3000", true, "Core\u2003team"},
        {"inner white space stays", " Platform  Ops ", true, "Platform  Ops"},
    };
    for (const auto& c : cases) {
        auto r = validate_name(c.name);
        // Stops at a wrong outcome, since the next line would otherwise compare a name with an
        // error text.
        ASSERT_EQ(r.ok(), c.ok) << c.label;
        EXPECT_EQ(r.ok() ? r.value() : r.error(), c.result) << c.label;
    }
}

TEST_F(TeamsTest, PaletteAndPositionsFollowTheCountAndTheLargestPosition) {
    // The palette has eight colours, so the ninth team, at index 8, starts again with violet.
    const char* expected[] = {"violet", "emerald", "amber", "sky", "rose", "lime", "indigo", "teal", "violet"};
    std::vector<std::string> ids;
    for (int i = 0; i < 9; ++i) {
        auto t = create("Team " + std::to_string(i));
        EXPECT_EQ(t["color"], expected[i]) << i;
        EXPECT_EQ(t["sort_order"], i) << i;
        const std::string id = t["id"];
        // The size is asserted first because fixed positions are read next. In the text form of a
        // random UUID, position 14 holds the version digit 4 and position 19 the variant, one of
        // 8, 9, a or b. The letters must be lower case.
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
        ids.push_back(id);
    }
    EXPECT_NE(ids[0], ids[1]);
    // Key order of the record is part of the contract.
    EXPECT_EQ(create("Keys").dump().substr(0, 7), R"({"id":")");
}

// Colour and position come from different numbers. After Beta is deleted two teams remain, so
// Delta takes the colour at index 2, amber, the same as Gamma. Its position is the largest one
// left, 2, plus one. Using the count for the position as well would give Delta and Gamma the same
// place.
TEST_F(TeamsTest, DeletingTheSecondOfThreeGivesTheNextTheThirdColourAndPositionThree) {
    auto a = create("Alpha"), b = create("Beta"), c = create("Gamma");
    EXPECT_EQ(c["color"], "amber");
    EXPECT_EQ(ok("teams_delete", {{"id", b["id"]}}), nullptr);
    auto d = create("Delta");
    EXPECT_EQ(d["color"], "amber");
    EXPECT_EQ(d["sort_order"], 3);
    auto list = ok("teams_list");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Alpha");
    EXPECT_EQ(list[1]["name"], "Gamma");
    EXPECT_EQ(list[2]["name"], "Delta");
    // Deleting an unknown id succeeds, so a repeated delete is harmless to the caller.
    EXPECT_EQ(ok("teams_delete", {{"id", "no-such-team"}}), nullptr);
}

TEST_F(TeamsTest, CreateAndRenameTrimAndReportTheValidationTexts) {
    EXPECT_EQ(fails("teams_create", {{"name", repeat("x", 81)}}), "name too long (max 80 chars)");
    EXPECT_EQ(fails("teams_create", {{"name", "   "}}), "name cannot be empty");
    // Both refused names must have left no row behind.
    EXPECT_EQ(ok("teams_list").size(), 0u);

    auto t = create("  Core  ");
    EXPECT_EQ(t["name"], "Core");
    auto renamed = ok("teams_rename", {{"id", t["id"]}, {"name", " Platform "}});
    // Renaming answers the whole record, with the trimmed name and with colour and position
    // untouched.
    EXPECT_EQ(renamed, (json::Json{{"id", t["id"]}, {"name", "Platform"}, {"color", "violet"}, {"sort_order", 0}}));
    // Giving a team the name it already has must not be reported as a missing team or as a
    // duplicate.
    EXPECT_EQ(ok("teams_rename", {{"id", t["id"]}, {"name", "Platform"}})["name"], "Platform");
    EXPECT_EQ(fails("teams_rename", {{"id", "missing"}, {"name", "X"}}), "Team not found");
    EXPECT_EQ(fails("teams_rename", {{"id", t["id"]}, {"name", ""}}), "name cannot be empty");
    EXPECT_EQ(fails("teams_create", json::Json::object()),
              "invalid args `name` for command `teams_create`: command teams_create missing required key name");
}

TEST_F(TeamsTest, SelectionRoundTripsAndACorruptedValueFailsUntilRewritten) {
    // With nothing stored yet the selection reads as an empty array, not as an error or null.
    EXPECT_EQ(ok("teams_selected_get"), json::Json::array());
    ok("teams_selected_set", {{"ids", {"b", "a", "b"}}});
    // Order and duplicates come back as given: the ids are a list to the command, not a set.
    EXPECT_EQ(ok("teams_selected_get"), (json::Json{"b", "a", "b"}));
    auto stored = core.pool().query_one("SELECT value FROM settings WHERE key = 'team_stats_selected_team_ids'");
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_EQ((*stored)->text("value"), R"(["b","a","b"])");
    ok("teams_selected_set", {{"ids", json::Json::array()}});
    EXPECT_EQ(ok("teams_selected_get"), json::Json::array());

    // The bad texts are written past the command that would encode them properly. Three of them
    // are valid JSON, an object, an array of numbers and a string, so being parsable isn't enough:
    // the value must be an array of strings.
    for (const char* bad : {R"({"a":1})", "[1,2]", "not json", R"("x")"}) {
        ASSERT_TRUE(db::settings::set(core.pool(), kSelectedTeamIdsKey, bad).ok());
        const std::string e = fails("teams_selected_get", json::Json::object());
        EXPECT_EQ(e.rfind("Corrupted selected_team_ids: ", 0), 0u) << bad << " -> " << e;
        // Some detail must follow the prefix, whatever its wording.
        EXPECT_GT(e.size(), std::string("Corrupted selected_team_ids: ").size()) << bad;
    }
    // Setting a new selection has to work over the corrupted text, because it is the way out of
    // the error.
    ok("teams_selected_set", {{"ids", {"t1"}}});
    EXPECT_EQ(ok("teams_selected_get"), (json::Json{"t1"}));
}

TEST_F(TeamsTest, DeletingATeamDropsItsMembersButNotTheSelection) {
    auto t = create("Core");
    ok("team_members_add", {{"teamId", t["id"]}, {"member", {{"account_id", "u1"}, {"display_name", "Ann"}}}});
    ok("teams_selected_set", {{"ids", {t["id"]}}});
    ok("teams_delete", {{"id", t["id"]}});
    EXPECT_EQ(ok("team_members_list", {{"teamId", t["id"]}}), json::Json::array());
    // Counts the rows directly, because listing the members of a team that is gone gives an empty
    // array even if rows were left behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM team_members"), 0);
    // The id of the deleted team is still selected, so readers of the selection must expect ids
    // without a team.
    EXPECT_EQ(ok("teams_selected_get"), (json::Json{t["id"]}));
}

TEST_F(TeamsTest, MembersUpsertKeepOneRowAndListIgnoringCase) {
    auto t = create("Core");
    const json::Json id = t["id"];
    // The unknown field "extra" is ignored, and the absent e-mail and avatar are listed below as
    // null.
    ok("team_members_add",
       {{"teamId", id}, {"member", {{"account_id", "u-bob"}, {"display_name", "Bob"}, {"extra", 1}}}});
    // The array form of the record, with the optional values present.
    ok("team_members_add", {{"teamId", id}, {"member", {"u-al", "alice", "al@x.io", "https://a/24.png"}}});
    // Spaces at the end of a member's name are kept, unlike those around a team's name.
    ok("team_members_add", {{"teamId", id}, {"member", {{"account_id", "u-z"}, {"display_name", "zed  "}}}});
    auto list = ok("team_members_list", {{"teamId", id}});
    ASSERT_EQ(list.size(), 3u);
    // "alice" comes before "Bob" because letter case is ignored. By byte value the capital B, 66,
    // would come before the small a, 97.
    EXPECT_EQ(list[0], (json::Json{{"account_id", "u-al"},
                                   {"display_name", "alice"},
                                   {"email", "al@x.io"},
                                   {"avatar_url", "https://a/24.png"}}));
    EXPECT_EQ(
        list[1],
        (json::Json{{"account_id", "u-bob"}, {"display_name", "Bob"}, {"email", nullptr}, {"avatar_url", nullptr}}));
    EXPECT_EQ(list[2]["display_name"], "zed  ");

    // Adding again replaces name, e-mail and avatar in the one row.
    ok("team_members_add",
       {{"teamId", id}, {"member", {{"account_id", "u-bob"}, {"display_name", "Robert"}, {"email", "r@x.io"}}}});
    list = ok("team_members_list", {{"teamId", id}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]["display_name"], "Robert");
    EXPECT_EQ(list[1]["email"], "r@x.io");
    // A member is identified within the team by account id, so the second add changes the row
    // instead of making another.
    EXPECT_EQ(count("SELECT COUNT(*) FROM team_members WHERE account_id = 'u-bob'"), 1);

    ok("team_members_remove", {{"teamId", id}, {"accountId", "u-bob"}});
    // Removing someone who isn't a member succeeds and changes nothing.
    ok("team_members_remove", {{"teamId", id}, {"accountId", "nobody"}});
    EXPECT_EQ(ok("team_members_list", {{"teamId", id}}).size(), 2u);
    EXPECT_EQ(ok("team_members_list", {{"teamId", "no-team"}}), json::Json::array());
}

TEST_F(TeamsTest, MemberChecksAndUnknownTeam) {
    auto t = create("Core");
    struct Case {
        json::Json args;
        std::string error;
    };
    const json::Json ann = {{"account_id", "u1"}, {"display_name", "Ann"}};
    // The cases fail at two stages. Blank ids and names are well-formed arguments and get the
    // short texts of the checks, while a missing field or a plain string can't be read as a member
    // at all and gets the longer "invalid args" text.
    const std::vector<Case> cases = {
        {{{"teamId", "  "}, {"member", ann}}, "team_id cannot be empty"},
        {{{"teamId", t["id"]}, {"member", {{"account_id", " "}, {"display_name", "Ann"}}}},
         "account_id cannot be empty"},
        {{{"teamId", t["id"]}, {"member", {{"account_id", "u1"}, {"display_name", " \t"}}}},
         "display_name cannot be empty"},
        {{{"teamId", t["id"]}, {"member", {{"account_id", "u1"}}}},
         "invalid args `member` for command `team_members_add`: missing field `display_name`"},
        {{{"teamId", t["id"]}, {"member", "u1"}},
         "invalid args `member` for command `team_members_add`: invalid type: string \"u1\", expected struct "
         "TeamMember"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails("team_members_add", c.args), c.error) << c.args.dump();
    // A valid member for an unknown team passes those checks and fails while being added. Just the
    // prefix is compared, as the rest is the cause reported from below.
    const std::string fk = fails("team_members_add", {{"teamId", "no-team"}, {"member", ann}});
    EXPECT_EQ(fk.rfind("Failed to add team member: ", 0), 0u) << fk;
    EXPECT_EQ(count("SELECT COUNT(*) FROM team_members"), 0);
}

// A write lock held elsewhere is the database's busy answer, worth a retry:
// the team commands tell it after their own words and keep its code.
TEST(TeamsBusy, AHeldWriteLockKeepsItsCodeBehindTheTeamsWords) {
    // Two pools share one database file: the first creates it and later holds the lock, the second
    // runs the team functions that must meet it.
    testing::TempDir dir;
    auto migrated = state::open_database(dir.path());
    ASSERT_TRUE(migrated.ok()) << migrated.error();
    db::PoolOptions impatient;
    // With no waiting time the busy answer comes at once instead of after a delay in each case.
    impatient.busy_timeout = std::chrono::milliseconds(0);
    auto pool = db::Pool::open(dir.path() / state::kDatabaseFile, impatient);
    ASSERT_TRUE(pool.ok()) << pool.error();
    // Created before the lock is taken, so that rename and select have a real team to work on.
    auto team = create_team(**pool, "Core");
    ASSERT_TRUE(team.ok()) << team.error();

    {
        // The inner block ends the hold on this connection before its pool is shut down.
        auto held = (*migrated)->acquire();
        ASSERT_TRUE(held.ok()) << held.error();
        // BEGIN IMMEDIATE takes SQLite's write lock at once. The lock covers the whole database,
        // so saving the selection is blocked too, although it writes to another table.
        ASSERT_TRUE((*held)->exec_script("BEGIN IMMEDIATE; DELETE FROM team_members;").ok());
        // The functions return different result types. Dropping the value and keeping the error
        // lets them share one signature in the table.
        auto status_of = [](auto r) { return r.ok() ? Status() : Status(std::move(r).take_error()); };
        struct Case {
            const char* name;
            std::function<Status()> run;
            std::string prefix;
        };
        const Case cases[] = {
            {"create", [&] { return status_of(create_team(**pool, "Ops")); }, "Failed to create team: "},
            {"rename", [&] { return status_of(rename_team(**pool, team->id, "Platform")); }, "Failed to rename team: "},
            {"select", [&] { return set_selected_team_ids(**pool, {team->id}); }, "Failed to persist selected teams: "},
        };
        for (const auto& c : cases) {
            const Status r = c.run();
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error();
            // The prefix must not cost the error its code, since callers tell a busy database from
            // other failures by it.
            EXPECT_EQ(error_code_name(r.code()), "database_busy") << c.name << ": " << r.error();
        }
        ASSERT_TRUE((*held)->exec_script("ROLLBACK").ok());
    }
    // The same rename succeeds once the lock is gone, which shows that the lock was the cause of
    // the failure.
    EXPECT_TRUE(rename_team(**pool, team->id, "Platform").ok());
    (*pool)->shutdown_blocking();
    (*migrated)->shutdown_blocking();
}

// Having no window to focus is an ordinary answer, false, and not a failed call.
TEST_F(TeamsTest, FocusWithoutAWindowAnswersFalse) { EXPECT_EQ(ok("focus_team_stats"), false); }

}  // namespace
}  // namespace zentik::commands
