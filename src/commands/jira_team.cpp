/*
 * Collects Jira worklogs for a team, for one user or for a list of issues, and returns them as
 * flat records. Each command checks its arguments, searches for issues to learn their summaries
 * and parents, fetches the worklogs per issue and lets flatten choose by author and local start
 * date. Searches by author and the lower bound of the fetch reach a day beyond the dates asked
 * for, so flatten makes the exact cut. An issue whose worklogs cannot be read does not fail the
 * command; it is logged and named in the answer.
 */
#include "commands/jira_team.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "commands/jira_access.hpp"
#include "commands/jira_worklog_fetch.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Both ends are inclusive. parse_dates does not check their order.
struct Dates {
    date::year_month_day from;
    date::year_month_day to;
};

Result<Dates> parse_dates(const std::string& from, const std::string& to) {
    auto f = datetime::parse_date(from);
    if (!f.ok()) return prefixed("Invalid date_from '" + from + "': ", std::move(f).take_error());
    auto t = datetime::parse_date(to);
    if (!t.ok()) return prefixed("Invalid date_to '" + to + "': ", std::move(t).take_error());
    return Dates{*f, *t};
}

// Going through sys_days carries over month and year ends: 2024-03-01 shifted by -1 is 2024-02-29.
date::year_month_day shift(date::year_month_day d, int days) {
    return date::year_month_day(date::sys_days(d) + date::days(days));
}

// Midnight UTC at the start of the day before `from`.
std::int64_t started_after_ms(date::year_month_day from) {
    // For 2024-03-05 this gives 1709510400000, which is 2024-03-04T00:00Z. East of UTC a local day
    // starts before the UTC day of the same date, so midnight UTC of `from` itself would lose its
    // first hours.
    return datetime::saturating_mul((date::sys_days(from) - date::days(1)).time_since_epoch().count(), kMsPerDay);
}

// Each value is quoted on its own and the commas stay outside the quotes. An empty list gives an
// empty string; the commands return early on one, so no empty JQL list is built.
std::string quoted_list(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += jira::jql_quote(values[i]);
    }
    return out;
}

// What the search said about each issue, looked up by the exact key text.
struct IssueFacts {
    std::unordered_map<std::string, std::string> summary;
    // The pair holds the parent's key first and its summary second; either may be absent.
    std::unordered_map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> parent;

    // If a key occurs twice, the later issue's values replace the earlier ones.
    explicit IssueFacts(const std::vector<jira::JiraIssue>& issues) {
        for (const auto& issue : issues) {
            summary[issue.issue_key] = issue.summary;
            parent[issue.issue_key] = {issue.parent_key, issue.parent_summary};
        }
    }
};

using AuthorTest = std::function<bool(const jira::JiraWorklogAuthor&)>;
using AuthorName = std::function<std::string(const jira::JiraWorklogAuthor&)>;

// Only an absent name is replaced; a name that is present but empty is passed on as it is.
std::string display_name_or_unknown(const jira::JiraWorklogAuthor& author) {
    return author.display_name.value_or("Unknown");
}

// The worklogs of the fetched lists whose author passes and whose local start
// date lies within the dates, by completion of their issue and then in Jira's order.
std::vector<ExternalWorklog> flatten(const std::vector<IssueWorklogs>& fetched, const IssueFacts& facts, Dates dates,
                                     const date::time_zone* zone, const AuthorTest& author_test,
                                     const AuthorName& author_name) {
    std::vector<ExternalWorklog> out;
    for (const auto& result : fetched) {
        // Failed lists are skipped silently here because report_incomplete has already logged and
        // recorded them.
        if (!result.worklogs.ok()) continue;
        for (const auto& w : result.worklogs->worklogs) {
            if (!author_test(w.author)) continue;
            auto started = datetime::parse_jira_started(w.started);
            // Without a readable start there is no local date to compare, so the worklog is left
            // out.
            if (!started.ok()) continue;
            // The date in `zone` decides, not the one Jira wrote: a start at 2024-03-05T23:30Z
            // falls on 2024-03-06 one hour east of UTC, and belongs to a range that begins that
            // day.
            const auto day = date::sys_days(datetime::local_date(started->utc, zone));
            if (day < date::sys_days(dates.from) || day > date::sys_days(dates.to)) continue;

            ExternalWorklog e;
            e.id = w.id;
            e.issue_key = result.issue_key;
            // A key spelt differently from the search's answer finds nothing here; the worklog is
            // then returned without summary and parent.
            if (auto s = facts.summary.find(result.issue_key); s != facts.summary.end()) e.issue_summary = s->second;
            // The start is written in the same zone as the test above, so the date a reader sees
            // is the one that was compared.
            e.started_at = datetime::format_rfc3339(started->utc, zone);
            e.duration_seconds = w.time_spent_seconds;
            e.description = jira::extract_adf_text(w.comment);
            e.author_name = author_name(w.author);
            e.author_account_id = w.author.account_id;
            if (auto p = facts.parent.find(result.issue_key); p != facts.parent.end()) {
                e.issue_parent_key = p->second.first;
                e.issue_parent_summary = p->second.second;
            }
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Says on standard error what the answer of `command` lacks, one line for a
// search cut at the cap and one per issue whose worklogs could not be read;
// none when nothing is missing.
std::optional<WorklogsIncomplete> report_incomplete(const state::AppState& st, std::string_view command,
                                                    bool search_capped, const std::vector<IssueWorklogs>& fetched) {
    WorklogsIncomplete missing;
    missing.search_capped = search_capped;
    if (search_capped)
        st.log(std::string(command) + ": the search stopped at " + std::to_string(jira::kSearchIssueCap) +
               " issues; worklogs on further issues are left out");
    for (const auto& f : fetched) {
        if (f.worklogs.ok()) continue;
        st.log(std::string(command) + ": failed to fetch worklogs for " + f.issue_key + ": " +
               jira::mask_quoted_values(f.worklogs.error()));
        missing.failed_issue_keys.push_back(f.issue_key);
    }
    // An empty optional means nothing is known to be missing, and to_json then leaves the field
    // out.
    if (!missing.search_capped && missing.failed_issue_keys.empty()) return std::nullopt;
    return missing;
}

}  // namespace

void to_json(json::Json& j, const WorklogsIncomplete& w) {
    j = json::Json::object();
    j["search_capped"] = w.search_capped;
    j["failed_issue_keys"] = w.failed_issue_keys;
}

void to_json(json::Json& j, const ExternalWorklogsResult& r) {
    j = json::Json::object();
    j["worklogs"] = r.worklogs;
    // The key is absent from a complete answer rather than null, so its presence alone signals a
    // gap.
    if (r.incomplete) j["incomplete"] = *r.incomplete;
}

void to_json(json::Json& j, const ExternalWorklog& w) {
    j = json::Json::object();
    j["id"] = w.id;
    j["issue_key"] = w.issue_key;
    // Unlike `incomplete`, the optional issue fields keep their key and are written as null when
    // absent.
    j["issue_summary"] = json::or_null(w.issue_summary);
    j["started_at"] = w.started_at;
    j["duration_seconds"] = w.duration_seconds;
    j["description"] = w.description;
    j["author_name"] = w.author_name;
    j["author_account_id"] = w.author_account_id;
    j["issue_parent_key"] = json::or_null(w.issue_parent_key);
    j["issue_parent_summary"] = json::or_null(w.issue_parent_summary);
}

void to_json(json::Json& j, const TeamWorklogsResult& r) {
    j = json::Json::object();
    j["worklogs"] = r.worklogs;
    j["issues"] = r.issues;
    j["missing_account_ids"] = r.missing_account_ids;
    // This array is written in every answer, empty when no list failed; the same keys appear again
    // inside `incomplete` when that is present.
    j["failed_issue_keys"] = r.failed_issue_keys;
    if (r.incomplete) j["incomplete"] = *r.incomplete;
}

// Ids are placed in a JQL query, so the commands that take them call this before searching. The
// explicit ASCII ranges keep the result independent of the locale. "12:ab-3" passes; an id with a
// space or a quote is refused.
Status validate_account_id(std::string_view account_id) {
    if (account_id.empty()) return err("empty account_id not allowed");
    for (char c : account_id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == ':' || c == '_';
        if (!allowed) return err("Invalid accountId: " + std::string(account_id));
    }
    return ok_status();
}

// The split is at the first hyphen, with letters or digits before it and only digits after it.
// "ABC-12" and "abc-12" pass; "-12", "ABC-" and "A-B-1" do not, the last because "B-1" is not all
// digits.
bool is_issue_key(std::string_view key) {
    const auto hyphen = key.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0 || hyphen + 1 == key.size()) return false;
    for (char c : key.substr(0, hyphen))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    for (char c : key.substr(hyphen + 1))
        if (c < '0' || c > '9') return false;
    return true;
}

// The dates go into the query as given, both inclusive; widening them is the caller's task.
std::string build_worklog_author_jql(date::year_month_day from, date::year_month_day to,
                                     const std::vector<std::string>& account_ids) {
    return "worklogDate >= " + jira::jql_quote(datetime::format_date(from)) +
           " AND worklogDate <= " + jira::jql_quote(datetime::format_date(to)) + " AND worklogAuthor in (" +
           quoted_list(account_ids) + ")";
}

// Missing means that no worklog in the answer has this author. That covers an account that logged
// nothing in the range as well as one whose worklogs sit on an issue that could not be read. The
// order of the request is kept, and an id requested twice is listed twice.
std::vector<std::string> compute_missing_account_ids(const std::vector<std::string>& requested,
                                                     const std::vector<ExternalWorklog>& worklogs) {
    std::unordered_set<std::string> present;
    for (const auto& w : worklogs) present.insert(w.author_account_id);
    std::vector<std::string> missing;
    for (const auto& id : requested)
        if (!present.count(id)) missing.push_back(id);
    return missing;
}

Result<TeamWorklogsResult> jira_fetch_team_worklogs(Context& ctx, std::vector<std::string> account_ids,
                                                    std::string date_from, std::string date_to,
                                                    bool include_estimates) {
    // Nobody to ask about gives an empty answer before the dates are even parsed or a client is
    // needed.
    if (account_ids.empty()) return TeamWorklogsResult{};
    if (account_ids.size() > kMaxTeamMembers)
        return err("Too many team members (" + std::to_string(account_ids.size()) + "). Maximum is " +
                   std::to_string(kMaxTeamMembers) + ".");
    for (const auto& id : account_ids) ZK_TRY(validate_account_id(id));
    ZK_TRY_ASSIGN(auto dates, parse_dates(date_from, date_to));
    // In a reversed range no day would pass flatten, and the answer would look like a team without
    // worklogs, so it is refused here.
    if (date::sys_days(dates.from) > date::sys_days(dates.to))
        return err("date_from " + date_from + " is after date_to " + date_to);
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));

    // The parent's key and summary in each worklog come from this field. Estimates are requested
    // only on demand; they serve the issue list that is returned too.
    std::vector<std::string> fields = {"parent"};
    if (include_estimates) fields.push_back("timeoriginalestimate");
    // The day Jira counts a worklog under can differ by one from the local day flatten uses. For
    // 2024-03-05 to 2024-03-06 the query therefore covers 2024-03-04 to 2024-03-07.
    const std::string jql = build_worklog_author_jql(shift(dates.from, -1), shift(dates.to, 1), account_ids);
    ZK_TRY_ASSIGN(auto found, client.search_issues_capped(jql, fields, std::nullopt));
    auto& issues = found.items;

    std::vector<std::string> keys;
    for (const auto& issue : issues) keys.push_back(issue.issue_key);
    // Only a lower bound is passed, so worklogs after `date_to` can come back and are dropped by
    // flatten.
    auto fetched = fetch_issue_worklogs(client, keys, started_after_ms(dates.from));

    TeamWorklogsResult result;
    result.incomplete = report_incomplete(st, "jira_fetch_team_worklogs", found.hit_cap, fetched);
    if (result.incomplete) result.failed_issue_keys = result.incomplete->failed_issue_keys;
    const std::unordered_set<std::string> requested(account_ids.begin(), account_ids.end());
    // An issue found through one member may also hold worklogs of people outside the team, so the
    // author is tested again for each worklog. The set keeps that lookup cheap.
    result.worklogs = flatten(
        fetched, IssueFacts(issues), dates, st.clock->zone(),
        [&](const jira::JiraWorklogAuthor& a) { return requested.count(a.account_id) > 0; }, display_name_or_unknown);
    result.missing_account_ids = compute_missing_account_ids(account_ids, result.worklogs);
    // `issues` refers into `found`, and flatten reads its summaries and parents, so it may be
    // moved out only now.
    result.issues = std::move(issues);
    return result;
}

// `author_name` is the caller's text and is put on each returned worklog in place of Jira's
// display name; only `account_id` selects worklogs.
Result<ExternalWorklogsResult> jira_fetch_user_worklogs(Context& ctx, std::string account_id, std::string author_name,
                                                        std::string date_from, std::string date_to) {
    ZK_TRY(validate_account_id(account_id));
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    ZK_TRY_ASSIGN(auto dates, parse_dates(date_from, date_to));

    // The query is a day wider at both ends for the same reason as in the team command, but names
    // a single author.
    const std::string jql = "worklogDate >= " + jira::jql_quote(datetime::format_date(shift(dates.from, -1))) +
                            " AND worklogDate <= " + jira::jql_quote(datetime::format_date(shift(dates.to, 1))) +
                            " AND worklogAuthor = " + jira::jql_quote(account_id);
    ZK_TRY_ASSIGN(auto found, client.search_issues_capped(jql, {"parent"}, std::nullopt));
    std::vector<std::string> keys;
    for (const auto& issue : found.items) keys.push_back(issue.issue_key);
    auto fetched = fetch_issue_worklogs(client, keys, started_after_ms(dates.from));
    ExternalWorklogsResult result;
    result.incomplete = report_incomplete(st, "jira_fetch_user_worklogs", found.hit_cap, fetched);
    // The tests capture local variables by reference, which works because flatten calls them only
    // before it returns.
    result.worklogs = flatten(
        fetched, IssueFacts(found.items), dates, st.clock->zone(),
        [&](const jira::JiraWorklogAuthor& a) { return a.account_id == account_id; },
        [&](const jira::JiraWorklogAuthor&) { return author_name; });
    return result;
}

Result<ExternalWorklogsResult> jira_fetch_issue_worklogs(Context& ctx, std::vector<std::string> issue_keys,
                                                         std::string date_from, std::string date_to) {
    if (issue_keys.empty()) return ExternalWorklogsResult{};
    // One malformed key refuses the whole request before a client is built, and the error names
    // that key.
    for (const auto& key : issue_keys)
        if (!is_issue_key(key)) return err("Invalid issue key: " + key);
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    ZK_TRY_ASSIGN(auto dates, parse_dates(date_from, date_to));

    // This search only supplies summaries and parents; it has no date condition, and the worklogs
    // are fetched by the requested keys.
    const std::string jql = "key in (" + quoted_list(issue_keys) + ")";
    // One hit per requested key is enough. The size is clamped before the cast because a larger
    // value would wrap to a small limit.
    const auto max =
        static_cast<std::uint32_t>(std::min<std::size_t>(issue_keys.size(), std::numeric_limits<std::uint32_t>::max()));
    ZK_TRY_ASSIGN(auto issues, client.search_issues_with_fields(jql, {"parent"}, max));
    auto fetched = fetch_issue_worklogs(client, issue_keys, started_after_ms(dates.from));
    // Every requested key's worklogs are read whatever the search found, so
    // only failed lists leave figures out here.
    ExternalWorklogsResult result;
    result.incomplete = report_incomplete(st, "jira_fetch_issue_worklogs", false, fetched);
    result.worklogs = flatten(
        fetched, IssueFacts(issues), dates, st.clock->zone(), [](const jira::JiraWorklogAuthor&) { return true; },
        display_name_or_unknown);
    return result;
}

}  // namespace zentik::commands
