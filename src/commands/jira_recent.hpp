#pragma once
// The recent-work feed: what the signed-in Jira user did in Jira (status and
// field changes, comments, created issues) on a range of local dates, read
// from one changelog-expanded search with truncated histories fetched in
// full, and a record of everything that made the answer incomplete.
// Nothing is written; the account id and the status categories are cached in
// the application state for the connection.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "jira/client.hpp"
#include "jira/records.hpp"
#include "json/value.hpp"
#include "state/log_sink.hpp"

namespace zentik::commands {

struct TouchTransition {
    std::optional<std::string> from_status_id;
    std::optional<std::string> to_status_id;
    std::string from_category;
    std::string to_category;

    bool operator==(const TouchTransition&) const = default;
};

struct TouchEvent {
    std::string timestamp;  // as Jira wrote it
    std::string issue_key;
    std::string kind;  // "status", "field", "comment", "created"
    std::optional<std::string> label;
    std::optional<TouchTransition> transition;

    bool operator==(const TouchEvent&) const = default;
};

struct RecentIssueInfo {
    std::string issue_key;
    std::string summary;
    std::optional<std::string> status;
    std::optional<std::string> issue_type;
    std::optional<std::string> parent_key;
    std::optional<std::string> parent_summary;
};

struct RecentTouchesPartial {
    bool search_capped = false;
    std::vector<std::string> incomplete_issue_keys;  // ascending, unique
    bool repair_capped = false;
    bool status_categories_unavailable = false;
    std::uint64_t dropped_timestamps = 0;

    bool any() const;
    // "RecentTouchesPartial { search_capped: false, incomplete_issue_keys: ["A-1"], ... }"
    std::string diagnostic() const;
};

struct RecentTouchesResponse {
    std::vector<TouchEvent> touches;
    std::vector<RecentIssueInfo> issues;
    RecentTouchesPartial partial;
};

void to_json(json::Json& j, const TouchTransition& t);
void to_json(json::Json& j, const TouchEvent& t);
void to_json(json::Json& j, const RecentIssueInfo& i);
void to_json(json::Json& j, const RecentTouchesPartial& p);
void to_json(json::Json& j, const RecentTouchesResponse& r);

// The text unchanged when it has at most `limit` characters (Unicode scalar
// values), else its first `limit` characters, trailing white space removed,
// and "…".
std::string truncate_chars(std::string_view text, std::size_t limit);
// "todo", "in_progress", "done" or "unknown" for a Jira status category key;
// an unknown key is reported to `log`.
std::string map_status_category(const std::optional<std::string>& key,
                                const state::LogSink& log = state::write_to_stderr);
// "Commented" or "Commented: «{first 80 characters}»" for an ADF comment body.
std::string comment_label(const std::optional<json::Json>& body);

struct ExtractedTouches {
    std::vector<TouchEvent> touches;      // issue order; per issue: changes, comments, creation
    std::vector<RecentIssueInfo> issues;  // one per issue, in list order
};
ExtractedTouches extract_touches(const std::vector<jira::JiraIssueWithActivity>& issues, const std::string& account_id,
                                 const std::map<std::string, std::string>& status_categories,
                                 const state::LogSink& log = state::write_to_stderr);

// Fetches the full changelog and comment lists of issues whose search hit
// carried only part of them (the newest 30 such issues, 6 lists at a time),
// puts them into `issues`, and records what stays incomplete. Never fails.
void repair_truncated_histories(std::vector<jira::JiraIssueWithActivity>& issues, const jira::JiraClient& client,
                                std::set<std::string>& incomplete, RecentTouchesPartial& partial);
void apply_histories(jira::JiraIssueWithActivity& issue, std::vector<jira::JiraHistory> fetched);
void apply_comments(jira::JiraIssueWithActivity& issue, std::vector<jira::JiraComment> fetched);

// `from` and `to` are local dates ("2024-03-05"), both inclusive.
Result<RecentTouchesResponse> jira_fetch_recent_touches(Context& ctx, std::string from, std::string to);

}  // namespace zentik::commands
