#pragma once
// Text helpers of the Jira client: making JQL and parser messages safe for
// standard error, flattening Atlassian Document Format bodies, and merging
// search pages without repeating an issue.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jira/records.hpp"
#include "json/value.hpp"

namespace zentik::jira {

// Double-quoted literals become "***", except those shaped like a date
// (YYYY-MM-DD), which stay; an unterminated literal becomes *** without a
// closing quote.
std::string redact_jql(std::string_view jql);

// A JQL string literal: the value in double quotes, with backslash, quotes
// and control characters escaped, so a value can never change the query.
std::string jql_quote(std::string_view value);

// Double-quoted strings become "…"; backtick-quoted numbers and booleans
// become `…`; other backtick-quoted text (field and type names) stays, masked
// the same way inside.
std::string mask_quoted_values(std::string_view message);

// Plain text of an Atlassian Document Format node; none gives "".
std::string extract_adf_text(const std::optional<json::Json>& node);
std::string extract_adf_text(const json::Json& node);

// A worklog note in the form in which a note sent to Jira and the note Jira
// answers can be compared: every run of white space (line breaks, CRLF, tabs,
// no-break spaces) is one space, none at either end. Jira may answer a line
// break as a `hardBreak` node or as a new paragraph, and may trim the text;
// the plain text of any of these forms reads the same through this as the note
// as typed.
std::string comparable_note(std::string_view note);

// Appends the page's issues whose keys were not seen before, in order, and
// answers how many were dropped as repeats.
std::size_t append_unseen_issues(std::vector<JiraIssueWithActivity>& collected, std::unordered_set<std::string>& seen,
                                 std::vector<JiraIssueWithActivity> page);

// Status id -> key of its status category, for statuses that have both; a
// later status with the same id wins.
std::map<std::string, std::string> status_categories(const std::vector<JiraStatus>& statuses);

// Full Unicode lower case of UTF-8 text (invalid bytes are kept as they are).
std::string unicode_lower(std::string_view text);

}  // namespace zentik::jira
