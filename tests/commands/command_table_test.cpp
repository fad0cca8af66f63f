/*
 * Holds the application's command table against a written list of names and run modes, and checks
 * that the dispatcher finds the same names. The comparison runs in both directions and also counts
 * the raw entries, so a missing, extra or doubled command fails. Adding or removing a command
 * means changing the list as well as the count of 100, which is asserted for the list, the table
 * and the dispatcher.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/dispatcher.hpp"

namespace zentik::commands {
namespace {

TEST(CommandTableTest, HoldsEachCommandOnceWithAHandler) {
    std::set<std::string> seen;
    // Without this an empty table would pass, as the loop below would have nothing to check.
    ASSERT_FALSE(command_table().empty());
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        // insert() reports false in second when the name is already in the set, which exposes a
        // doubled entry.
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        EXPECT_NE(entry.handler, nullptr);
    }
}

// The bounds are met exactly by real names: "quit_app" has 8 bytes and
// "calendar_set_calendar_selected" has 30. A new command whose name has 9 or 29 bytes fails here
// even though it lies within the range.
TEST(CommandTableTest, NamesAreEightToThirtyBytesAndNeverNineOrTwentyNine) {
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        EXPECT_GE(name.size(), 8u);
        EXPECT_LE(name.size(), 30u);
        EXPECT_NE(name.size(), 9u);
        EXPECT_NE(name.size(), 29u);
        // npos means that no character outside the set was found, so digits, capitals and hyphens
        // are ruled out.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    }
}

// The whole command set the interface may call, with how each runs: a name
// missing, extra or running the other way fails here. The interface's contract
// is held against the same table (zentik-invoke --list-commands).
const std::map<std::string, RunMode>& expected_commands() {
    // Built once on the first call and then shared by reference. A map drops a repeated key
    // without a word, so a name entered twice here shows up only as a size below 100 in the next
    // test.
    static const std::map<std::string, RunMode> all = {
        {"quit_app", RunMode::Dispatcher},
        {"focus_settings", RunMode::Dispatcher},
        {"focus_calendar", RunMode::Dispatcher},
        {"set_idle_hold", RunMode::Dispatcher},
        {"get_always_on_top", RunMode::Dispatcher},
        {"toggle_always_on_top", RunMode::Task},
        {"set_dock_visible", RunMode::Dispatcher},
        {"hide_main_window", RunMode::Task},
        {"show_main_window", RunMode::Task},
        {"save_text_file", RunMode::Task},
        {"autostart_is_enabled", RunMode::Task},
        {"autostart_set_enabled", RunMode::Task},
        {"settings_get", RunMode::Task},
        {"settings_set", RunMode::Task},
        {"settings_get_all", RunMode::Task},
        {"settings_load_jira_config", RunMode::Task},
        {"settings_save_jira_config", RunMode::Task},
        {"settings_disconnect_jira", RunMode::Task},
        {"timer_get_state", RunMode::Task},
        {"timer_start", RunMode::Task},
        {"timer_pause", RunMode::Task},
        {"timer_resume", RunMode::Task},
        {"timer_stop", RunMode::Task},
        {"timer_stop_at", RunMode::Task},
        {"timer_split_idle", RunMode::Task},
        {"timer_update_description", RunMode::Task},
        {"get_idle_seconds", RunMode::Dispatcher},
        {"get_worklogs", RunMode::Task},
        {"create_worklog", RunMode::Task},
        {"create_worklogs_batch", RunMode::Task},
        {"update_worklog", RunMode::Task},
        {"delete_worklog", RunMode::Task},
        {"get_pending_seconds_by_issue", RunMode::Task},
        {"get_last_worked_at_by_issue", RunMode::Task},
        {"get_day_total_seconds", RunMode::Task},
        {"timer_update_tray_state", RunMode::Task},
        {"send_notification", RunMode::Task},
        {"global_shortcuts_supported", RunMode::Dispatcher},
        {"global_shortcuts_status", RunMode::Task},
        {"set_global_shortcut", RunMode::Task},
        {"suspend_global_shortcuts", RunMode::Task},
        {"resume_global_shortcuts", RunMode::Task},
        {"jira_test_connection", RunMode::Task},
        {"jira_get_myself", RunMode::Task},
        {"jira_resolve_site_url", RunMode::Task},
        {"jira_oauth_start", RunMode::Task},
        {"jira_oauth_poll", RunMode::Task},
        {"jira_oauth_list_sites", RunMode::Task},
        {"jira_oauth_select_site", RunMode::Task},
        {"jira_push_worklog", RunMode::Task},
        {"jira_push_all_pending", RunMode::Task},
        {"jira_push_pending_range", RunMode::Task},
        {"jira_push_pending_stale", RunMode::Task},
        {"jira_import_worklogs", RunMode::Task},
        {"jira_import_worklogs_range", RunMode::Task},
        {"jira_update_worklog", RunMode::Task},
        {"jira_move_worklog", RunMode::Task},
        {"jira_delete_worklog", RunMode::Task},
        {"jira_search_issues", RunMode::Task},
        {"jira_list_statuses", RunMode::Task},
        {"jira_get_transitions", RunMode::Task},
        {"jira_apply_transition", RunMode::Task},
        {"jira_fetch_recent_touches", RunMode::Task},
        {"jira_fetch_team_worklogs", RunMode::Task},
        {"jira_fetch_user_worklogs", RunMode::Task},
        {"jira_fetch_issue_worklogs", RunMode::Task},
        {"jira_search_users", RunMode::Task},
        {"calendar_oauth_start", RunMode::Task},
        {"calendar_oauth_poll", RunMode::Task},
        {"calendar_sync_now", RunMode::Task},
        {"calendar_apple_status", RunMode::Task},
        {"calendar_apple_connect", RunMode::Task},
        {"calendar_events_range", RunMode::Task},
        {"calendar_log_event", RunMode::Task},
        {"calendar_ignore_event", RunMode::Task},
        {"calendar_undo_ignore", RunMode::Task},
        {"calendar_restore_event", RunMode::Task},
        {"calendar_restore_series", RunMode::Task},
        {"calendar_ignored_list", RunMode::Task},
        {"calendar_rules_list", RunMode::Task},
        {"calendar_rule_delete", RunMode::Task},
        {"calendar_match_context", RunMode::Task},
        {"calendar_list_accounts", RunMode::Task},
        {"calendar_set_calendar_selected", RunMode::Task},
        {"calendar_disconnect", RunMode::Task},
        {"auth_start_device_flow", RunMode::Task},
        {"auth_poll_device_token", RunMode::Task},
        {"auth_save_token", RunMode::Task},
        {"auth_load_token", RunMode::Task},
        {"auth_logout", RunMode::Task},
        {"teams_list", RunMode::Task},
        {"teams_create", RunMode::Task},
        {"teams_rename", RunMode::Task},
        {"teams_delete", RunMode::Task},
        {"teams_selected_get", RunMode::Task},
        {"teams_selected_set", RunMode::Task},
        {"team_members_list", RunMode::Task},
        {"team_members_add", RunMode::Task},
        {"team_members_remove", RunMode::Task},
        {"focus_team_stats", RunMode::Dispatcher},
    };
    return all;
}

TEST(CommandTableTest, HoldsExactlyTheHundredCommandsWithTheirRunModes) {
    // Checks the list itself first; a wrong list would make the comparisons below meaningless, so
    // the test stops here.
    ASSERT_EQ(expected_commands().size(), 100u);
    std::map<std::string, RunMode> actual;
    // emplace keeps the first entry of a name and ignores later ones. A doubled command is
    // therefore invisible in this map and has to be caught by the count of raw entries at the end.
    for (const auto& entry : command_table()) actual.emplace(std::string(entry.name), entry.mode);
    // First direction: each listed command must be in the table with the listed mode.
    for (const auto& [name, mode] : expected_commands()) {
        SCOPED_TRACE(name);
        auto it = actual.find(name);
        // Has to stop the test, since the next check reads through the iterator.
        ASSERT_NE(it, actual.end()) << "missing from the table";
        // Both sides are reduced to whether the command runs in the dispatcher, so the check tells
        // Dispatcher from anything else.
        EXPECT_EQ(it->second == RunMode::Dispatcher, mode == RunMode::Dispatcher)
            << "runs " << (mode == RunMode::Dispatcher ? "in the dispatcher" : "as a task") << " instead";
    }
    // Second direction: a command in the table that the list does not know is reported by name.
    for (const auto& [name, mode] : actual) EXPECT_TRUE(expected_commands().count(name)) << name << " is not a command";
    // Counts the table and not the map. With both directions passed, 100 entries for 100 names
    // leaves no room for a duplicate.
    EXPECT_EQ(command_table().size(), 100u);
}

// The dispatcher finds every command by its exact name and nothing else.
TEST(CommandTableTest, TheDispatcherFindsEachNameExactly) {
    // Built without a table of its own, it serves the application's commands; other tests pass a
    // table in.
    const Dispatcher dispatcher;
    for (const auto& [name, mode] : expected_commands()) {
        SCOPED_TRACE(name);
        const CommandEntry* entry = dispatcher.find(name);
        // find() answers an unknown name with a null pointer, so the test must stop before the
        // entry is read.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(entry->mode == RunMode::Dispatcher, mode == RunMode::Dispatcher);
        std::string upper = name;
        // Turns the first letter into its capital, as in "quit_app" to "Quit_app". This arithmetic
        // expects the name to begin with a lower-case letter.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(dispatcher.find(upper), nullptr);
        EXPECT_EQ(dispatcher.find(name + " "), nullptr);
        // The name without its last byte must be unknown, which rules out prefix matching. It also
        // means that two commands differing by one added final letter, such as "create_worklog"
        // and a new "create_worklogs", would fail here.
        EXPECT_EQ(dispatcher.find(name.substr(0, name.size() - 1)), nullptr);
    }
    EXPECT_EQ(dispatcher.names().size(), 100u);
}

}  // namespace
}  // namespace zentik::commands
