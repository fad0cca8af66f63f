#pragma once
// The keys of the settings table that the core reads and writes. The texts are
// stored in every user's database: never change one.
namespace zentik::setting_keys {

// The Jira connection (the tokens themselves are in the keyring).
inline constexpr const char* kJiraAuthType = "jira_auth_type";  // "api_token" (or none) or "oauth"
inline constexpr const char* kJiraBaseUrl = "jira_base_url";
inline constexpr const char* kJiraEmail = "jira_email";
inline constexpr const char* kJiraSiteUrl = "jira_site_url";
inline constexpr const char* kJiraCloudId = "jira_cloud_id";
inline constexpr const char* kJiraAccountId = "jira_account_id";
inline constexpr const char* kJiraAvatarUrl = "jira_avatar_url";
inline constexpr const char* kJiraOAuthExpiresAt = "jira_oauth_expires_at";
inline constexpr const char* kJiraOAuthNeedsReauth = "jira_oauth_needs_reauth";
// Whether pushes and edits adjust the remaining estimate; on unless "false".
inline constexpr const char* kJiraAdjustEstimate = "jira_adjust_estimate";

// The vendor service session's e-mail (its token is in the keyring).
inline constexpr const char* kSessionEmail = "zentik_email";

// The interface's theme: "light", "dark" or "system". The shell hands it to
// each page before the page paints.
inline constexpr const char* kTheme = "theme";

// The main window.
inline constexpr const char* kWindowPinned = "window_pinned";
inline constexpr const char* kWindowPosition = "window_position";

// The global shortcuts, as canonical accelerator text.
inline constexpr const char* kHotkeyToggleWindow = "hotkey_toggle_window";
inline constexpr const char* kHotkeyToggleTimer = "hotkey_toggle_timer";

// Team statistics: the teams chosen, as a JSON list of ids.
inline constexpr const char* kTeamStatsSelectedTeamIds = "team_stats_selected_team_ids";

// Meetings: which ones the calendar lists. The flags are on unless "false" or
// "0"; the shortest length is in whole minutes.
inline constexpr const char* kCalendarHideAllDay = "calendar_hide_all_day";
inline constexpr const char* kCalendarHideDeclined = "calendar_hide_declined";
inline constexpr const char* kCalendarHideFree = "calendar_hide_free";
inline constexpr const char* kCalendarShowTentative = "calendar_show_tentative";
inline constexpr const char* kCalendarMinMinutes = "calendar_min_minutes";

// Meetings: the issue suggested when nothing else matches, and the workspace it was chosen in.
inline constexpr const char* kCalendarDefaultIssueKey = "calendar_default_issue_key";
inline constexpr const char* kCalendarDefaultIssueWorkspace = "calendar_default_issue_workspace";

// Start-up: the zone the last rewrite of zero-offset starts wrote for, and
// when that pass began ("<zone>\n<SQLite UTC stamp>"); written only while
// zero-offset starts remain.
inline constexpr const char* kZeroOffsetStartsChecked = "zero_offset_starts_checked";

}  // namespace zentik::setting_keys
