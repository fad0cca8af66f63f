// The command table: every command the interface can call, with its run mode
// and its arguments in decoding order.
#include "commands/auth.hpp"
#include "commands/autostart.hpp"
#include "commands/calendar.hpp"
#include "commands/calendar_decisions.hpp"
#include "commands/calendar_events.hpp"
#include "commands/calendar_match.hpp"
#include "commands/calendar_rules.hpp"
#include "commands/desktop_integration.hpp"
#include "commands/dispatcher.hpp"
#include "commands/jira.hpp"
#include "commands/jira_oauth.hpp"
#include "commands/jira_sync.hpp"
#include "commands/settings.hpp"
#include "commands/teams.hpp"
#include "commands/timer.hpp"
#include "commands/window.hpp"
#include "commands/worklogs.hpp"

namespace zentik::commands {

// Each entry ties a handler to the name the interface calls, its named arguments and a run mode.
// The argument list follows the handler's parameters after the context, so both must change
// together. In jira_fetch_user_worklogs, for instance, accountId, authorName, dateFrom and dateTo
// are all Text for four string parameters, so swapping two of them would put a value in the wrong
// parameter without a type mismatch to reveal it. Opt marks an argument whose parameter is a
// std::optional, as maxResults is in jira_search_users, where an absent value selects the default
// limit.
const std::vector<CommandEntry>& command_table() {
    // Built on the first call and shared afterwards; the language makes that first initialisation
    // run once even when threads race to it. The quoted name is what callers depend on, and it
    // need not match the function: get_worklogs_text answers to "get_worklogs" and
    // calendar_events_range_text to "calendar_events_range". Renaming a handler is therefore
    // invisible to the interface, while changing a quoted command or argument name is not. The run
    // mode is chosen per entry, not per group: get_always_on_top uses Dispatcher, but
    // toggle_always_on_top uses Task.
    static const std::vector<CommandEntry> table = {
        // Application shell: windows, start at login.
        command<&quit_app>("quit_app", RunMode::Dispatcher),
        command<&focus_settings>("focus_settings", RunMode::Dispatcher),
        command<&focus_calendar>("focus_calendar", RunMode::Dispatcher),
        command<&focus_team_stats>("focus_team_stats", RunMode::Dispatcher),
        command<&get_always_on_top>("get_always_on_top", RunMode::Dispatcher),
        command<&set_idle_hold, A<"hold", Flag>>("set_idle_hold", RunMode::Dispatcher),
        command<&set_dock_visible, A<"visible", Flag>>("set_dock_visible", RunMode::Dispatcher),
        command<&toggle_always_on_top>("toggle_always_on_top", RunMode::Task),
        command<&show_main_window>("show_main_window", RunMode::Task),
        command<&hide_main_window>("hide_main_window", RunMode::Task),
        command<&save_text_file, A<"content", Text>, A<"defaultName", Text>, A<"filterName", Text>,
                A<"filterExt", Text>>("save_text_file", RunMode::Task),
        command<&autostart_is_enabled>("autostart_is_enabled", RunMode::Task),
        command<&autostart_set_enabled, A<"enabled", Flag>>("autostart_set_enabled", RunMode::Task),

        // Local storage: settings and the Jira connection by API token.
        command<&settings_get, A<"key", Text>>("settings_get", RunMode::Task),
        command<&settings_set, A<"key", Text>, A<"value", Text>>("settings_set", RunMode::Task),
        command<&settings_get_all>("settings_get_all", RunMode::Task),
        command<&settings_load_jira_config>("settings_load_jira_config", RunMode::Task),
        command<&settings_save_jira_config, A<"baseUrl", Text>, A<"email", Text>, A<"apiToken", Text>>(
            "settings_save_jira_config", RunMode::Task),
        command<&settings_disconnect_jira>("settings_disconnect_jira", RunMode::Task),

        // Time tracking: timer and worklogs.
        command<&timer_get_state>("timer_get_state", RunMode::Task),
        command<&timer_start, A<"issueKey", Text>>("timer_start", RunMode::Task),
        command<&timer_pause>("timer_pause", RunMode::Task),
        command<&timer_resume>("timer_resume", RunMode::Task),
        command<&timer_stop>("timer_stop", RunMode::Task),
        command<&timer_stop_at, A<"end", Text>>("timer_stop_at", RunMode::Task),
        command<&timer_split_idle, A<"end", Text>>("timer_split_idle", RunMode::Task),
        command<&timer_update_description, A<"description", Text>, A<"issueKey", Text>, A<"startedAt", Opt<Text>>>(
            "timer_update_description", RunMode::Task),
        command<&get_idle_seconds>("get_idle_seconds", RunMode::Dispatcher),
        command<&get_worklogs_text, A<"filter", Opt<Rec<WorklogFilter>>>>("get_worklogs", RunMode::Task),
        command<&create_worklog, A<"issueKey", Text>, A<"startedAt", Text>, A<"durationSeconds", Int>,
                A<"description", Opt<Text>>>("create_worklog", RunMode::Task),
        command<&create_worklogs_batch, A<"items", Rec<WorklogDrafts>>>("create_worklogs_batch", RunMode::Task),
        command<&update_worklog, A<"id", Int>, A<"issueKey", Opt<Text>>, A<"durationSeconds", Opt<Int>>,
                A<"description", Opt<Text>>, A<"startedAt", Opt<Text>>>("update_worklog", RunMode::Task),
        command<&delete_worklog, A<"id", Int>>("delete_worklog", RunMode::Task),
        command<&get_pending_seconds_by_issue>("get_pending_seconds_by_issue", RunMode::Task),
        command<&get_last_worked_at_by_issue>("get_last_worked_at_by_issue", RunMode::Task),
        command<&get_day_total_seconds, A<"date", Text>>("get_day_total_seconds", RunMode::Task),

        // Desktop integration: tray, notifications, global shortcuts.
        command<&timer_update_tray_state, A<"iconName", Text>, A<"titleParams", Opt<Rec<linux_tray::TrayTitleParams>>>,
                A<"seq", UInt>>("timer_update_tray_state", RunMode::Task),
        command<&send_notification, A<"title", Text>, A<"body", Text>>("send_notification", RunMode::Task),
        command<&global_shortcuts_supported>("global_shortcuts_supported", RunMode::Dispatcher),
        command<&global_shortcuts_status>("global_shortcuts_status", RunMode::Task),
        command<&set_global_shortcut, A<"action", Text>, A<"accelerator", Opt<Text>>>("set_global_shortcut",
                                                                                      RunMode::Task),
        command<&suspend_global_shortcuts>("suspend_global_shortcuts", RunMode::Task),
        command<&resume_global_shortcuts>("resume_global_shortcuts", RunMode::Task),

        // Jira connection.
        command<&jira_get_myself>("jira_get_myself", RunMode::Task),
        command<&jira_test_connection, A<"baseUrl", Text>, A<"email", Text>, A<"apiToken", Text>>(
            "jira_test_connection", RunMode::Task),
        command<&jira_resolve_site_url>("jira_resolve_site_url", RunMode::Task),
        command<&jira_oauth_start>("jira_oauth_start", RunMode::Task),
        command<&jira_oauth_poll, A<"deviceCode", Text>>("jira_oauth_poll", RunMode::Task),
        command<&jira_oauth_list_sites>("jira_oauth_list_sites", RunMode::Task),
        command<&jira_oauth_select_site, A<"cloudId", Text>, A<"siteUrl", Text>>("jira_oauth_select_site",
                                                                                 RunMode::Task),

        // Jira synchronisation.
        command<&jira_push_worklog, A<"worklogId", Int>>("jira_push_worklog", RunMode::Task),
        command<&jira_push_all_pending, A<"date", Text>>("jira_push_all_pending", RunMode::Task),
        command<&jira_push_pending_range, A<"dateFrom", Text>, A<"dateTo", Text>>("jira_push_pending_range",
                                                                                  RunMode::Task),
        command<&jira_push_pending_stale, A<"olderThanHours", Int>>("jira_push_pending_stale", RunMode::Task),
        command<&jira_import_worklogs, A<"date", Text>>("jira_import_worklogs", RunMode::Task),
        command<&jira_import_worklogs_range, A<"dateFrom", Text>, A<"dateTo", Text>>("jira_import_worklogs_range",
                                                                                     RunMode::Task),
        command<&jira_update_worklog, A<"worklogId", Int>, A<"durationSeconds", Opt<Int>>, A<"description", Opt<Text>>,
                A<"startedAt", Opt<Text>>>("jira_update_worklog", RunMode::Task),
        command<&jira_move_worklog, A<"worklogId", Int>, A<"newIssueKey", Text>, A<"durationSeconds", Opt<Int>>,
                A<"description", Opt<Text>>, A<"startedAt", Opt<Text>>>("jira_move_worklog", RunMode::Task),
        command<&jira_delete_worklog, A<"worklogId", Int>>("jira_delete_worklog", RunMode::Task),
        command<&jira_search_issues, A<"jql", Text>, A<"maxResults", Opt<SmallCount>>>("jira_search_issues",
                                                                                       RunMode::Task),
        command<&jira_list_statuses>("jira_list_statuses", RunMode::Task),
        command<&jira_get_transitions, A<"issueKey", Text>>("jira_get_transitions", RunMode::Task),
        command<&jira_apply_transition, A<"issueKey", Text>, A<"transitionId", Text>>("jira_apply_transition",
                                                                                      RunMode::Task),
        command<&jira_fetch_team_worklogs, A<"accountIds", TextList>, A<"dateFrom", Text>, A<"dateTo", Text>,
                A<"includeEstimates", Flag>>("jira_fetch_team_worklogs", RunMode::Task),
        command<&jira_fetch_user_worklogs, A<"accountId", Text>, A<"authorName", Text>, A<"dateFrom", Text>,
                A<"dateTo", Text>>("jira_fetch_user_worklogs", RunMode::Task),
        command<&jira_fetch_issue_worklogs, A<"issueKeys", TextList>, A<"dateFrom", Text>, A<"dateTo", Text>>(
            "jira_fetch_issue_worklogs", RunMode::Task),
        command<&jira_search_users, A<"query", Text>, A<"maxResults", Opt<SmallCount>>>("jira_search_users",
                                                                                        RunMode::Task),
        command<&jira_fetch_recent_touches, A<"from", Text>, A<"to", Text>>("jira_fetch_recent_touches", RunMode::Task),

        // Calendar sources.
        command<&calendar_sync_now>("calendar_sync_now", RunMode::Task),
        command<&calendar_oauth_start, A<"provider", Text>>("calendar_oauth_start", RunMode::Task),
        command<&calendar_oauth_poll, A<"deviceCode", Text>, A<"provider", Text>>("calendar_oauth_poll", RunMode::Task),
        command<&calendar_apple_status>("calendar_apple_status", RunMode::Task),
        command<&calendar_apple_connect>("calendar_apple_connect", RunMode::Task),
        command<&calendar_list_accounts>("calendar_list_accounts", RunMode::Task),
        command<&calendar_set_calendar_selected, A<"calendarId", Int>, A<"selected", Flag>>(
            "calendar_set_calendar_selected", RunMode::Task),
        command<&calendar_disconnect, A<"accountId", Int>>("calendar_disconnect", RunMode::Task),

        // Calendar events and rules.
        command<&calendar_events_range_text, A<"dateFrom", Text>, A<"dateTo", Text>>("calendar_events_range",
                                                                                     RunMode::Task),
        command<&calendar_log_event, A<"eventId", Int>, A<"issueKey", Text>, A<"source", Text>, A<"remember", Flag>>(
            "calendar_log_event", RunMode::Task),
        command<&calendar_ignore_event, A<"eventId", Int>, A<"alwaysForSeries", Flag>>("calendar_ignore_event",
                                                                                       RunMode::Task),
        command<&calendar_undo_ignore, A<"receipt", Rec<IgnoreReceipt>>>("calendar_undo_ignore", RunMode::Task),
        command<&calendar_restore_event, A<"eventId", Int>>("calendar_restore_event", RunMode::Task),
        command<&calendar_restore_series, A<"ruleId", Int>>("calendar_restore_series", RunMode::Task),
        command<&calendar_ignored_list>("calendar_ignored_list", RunMode::Task),
        command<&calendar_rules_list>("calendar_rules_list", RunMode::Task),
        command<&calendar_rule_delete, A<"ruleId", Int>>("calendar_rule_delete", RunMode::Task),
        command<&calendar_match_context>("calendar_match_context", RunMode::Task),

        // Account and teams.
        command<&auth_start_device_flow>("auth_start_device_flow", RunMode::Task),
        command<&auth_poll_device_token, A<"deviceCode", Text>>("auth_poll_device_token", RunMode::Task),
        command<&auth_save_token, A<"token", Text>, A<"email", Text>>("auth_save_token", RunMode::Task),
        command<&auth_load_token>("auth_load_token", RunMode::Task),
        command<&auth_logout>("auth_logout", RunMode::Task),
        command<&teams_list>("teams_list", RunMode::Task),
        command<&teams_create, A<"name", Text>>("teams_create", RunMode::Task),
        command<&teams_rename, A<"id", Text>, A<"name", Text>>("teams_rename", RunMode::Task),
        command<&teams_delete, A<"id", Text>>("teams_delete", RunMode::Task),
        command<&teams_selected_get>("teams_selected_get", RunMode::Task),
        command<&teams_selected_set, A<"ids", TextList>>("teams_selected_set", RunMode::Task),
        command<&team_members_list, A<"teamId", Text>>("team_members_list", RunMode::Task),
        command<&team_members_add, A<"teamId", Text>, A<"member", Rec<TeamMember>>>("team_members_add", RunMode::Task),
        command<&team_members_remove, A<"teamId", Text>, A<"accountId", Text>>("team_members_remove", RunMode::Task),
    };
    // Returned by reference without copying. The vector is const and has static storage, so its
    // elements do not move and pointers to entries stay valid until static objects are destroyed
    // at program exit.
    return table;
}

}  // namespace zentik::commands
