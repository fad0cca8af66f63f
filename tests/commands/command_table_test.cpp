#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/dispatcher.hpp"

namespace zentik::commands {
namespace {

// Every command the interface may call: the whole command set of the application.
const std::set<std::string> kCommandSet = {
        "auth_load_token",
        "auth_logout",
        "auth_poll_device_token",
        "auth_save_token",
        "auth_start_device_flow",
        "autostart_is_enabled",
        "autostart_set_enabled",
        "calendar_apple_connect",
        "calendar_apple_status",
        "calendar_disconnect",
        "calendar_events_range",
        "calendar_ignore_event",
        "calendar_ignored_list",
        "calendar_list_accounts",
        "calendar_log_event",
        "calendar_match_context",
        "calendar_oauth_poll",
        "calendar_oauth_start",
        "calendar_restore_event",
        "calendar_restore_series",
        "calendar_rule_delete",
        "calendar_rules_list",
        "calendar_set_calendar_selected",
        "calendar_sync_now",
        "calendar_undo_ignore",
        "create_worklog",
        "create_worklogs_batch",
        "delete_worklog",
        "focus_calendar",
        "focus_settings",
        "focus_team_stats",
        "get_always_on_top",
        "get_day_total_seconds",
        "get_idle_seconds",
        "get_last_worked_at_by_issue",
        "get_pending_seconds_by_issue",
        "get_worklogs",
        "global_shortcuts_status",
        "global_shortcuts_supported",
        "hide_main_window",
        "jira_apply_transition",
        "jira_delete_worklog",
        "jira_fetch_issue_worklogs",
        "jira_fetch_recent_touches",
        "jira_fetch_team_worklogs",
        "jira_fetch_user_worklogs",
        "jira_get_myself",
        "jira_get_transitions",
        "jira_import_worklogs",
        "jira_import_worklogs_range",
        "jira_list_statuses",
        "jira_move_worklog",
        "jira_oauth_list_sites",
        "jira_oauth_poll",
        "jira_oauth_select_site",
        "jira_oauth_start",
        "jira_push_all_pending",
        "jira_push_pending_range",
        "jira_push_pending_stale",
        "jira_push_worklog",
        "jira_resolve_site_url",
        "jira_search_issues",
        "jira_search_users",
        "jira_test_connection",
        "jira_update_worklog",
        "quit_app",
        "resume_global_shortcuts",
        "save_text_file",
        "send_notification",
        "set_dock_visible",
        "set_global_shortcut",
        "set_idle_hold",
        "settings_disconnect_jira",
        "settings_get",
        "settings_get_all",
        "settings_load_jira_config",
        "settings_save_jira_config",
        "settings_set",
        "show_main_window",
        "suspend_global_shortcuts",
        "team_members_add",
        "team_members_list",
        "team_members_remove",
        "teams_create",
        "teams_delete",
        "teams_list",
        "teams_rename",
        "teams_selected_get",
        "teams_selected_set",
        "timer_get_state",
        "timer_pause",
        "timer_resume",
        "timer_split_idle",
        "timer_start",
        "timer_stop",
        "timer_stop_at",
        "timer_update_description",
        "timer_update_tray_state",
        "toggle_always_on_top",
        "update_worklog",
};

TEST(CommandTableTest, HoldsOnlyKnownCommandsEachOnce) {
    ASSERT_EQ(kCommandSet.size(), 100u);
    std::set<std::string> seen;
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(kCommandSet.count(name)) << "not a command of the application";
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        EXPECT_NE(entry.handler, nullptr);
    }
}

TEST(CommandTableTest, NamesAreEightToThirtyBytesAndNeverNineOrTwentyNine) {
    for (const auto& name : kCommandSet) {
        SCOPED_TRACE(name);
        EXPECT_GE(name.size(), 8u);
        EXPECT_LE(name.size(), 30u);
        EXPECT_NE(name.size(), 9u);
        EXPECT_NE(name.size(), 29u);
    }
}

TEST(CommandTableTest, QuickCommandsRunInTheDispatcherAndTheRestAsTasks) {
    const std::set<std::string> quick = {"quit_app",          "focus_settings",        "focus_calendar",
                                         "focus_team_stats",  "get_always_on_top",     "set_idle_hold",
                                         "set_dock_visible",  "get_idle_seconds",      "global_shortcuts_supported"};
    for (const auto& entry : command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(entry.mode == RunMode::Dispatcher, quick.count(std::string(entry.name)) == 1);
    }
}

}  // namespace
}  // namespace zentik::commands
