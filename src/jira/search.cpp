// The two JQL searches: plain issues for the task list, and issues with their
// change history for the recent-work feed.
#include <algorithm>
#include <unordered_set>

#include "jira/client.hpp"
#include "jira/text.hpp"

namespace zentik::jira {

namespace {

constexpr std::uint32_t kSearchCap = kSearchIssueCap;
constexpr std::uint32_t kSearchPage = 100;
constexpr std::uint32_t kActivityPage = 100;
// At 100 issues a page, the activity search asks for at most 1000 issues.
constexpr int kActivityPageCap = 10;

// Built once on first use and shared, so callers copy it before adding to it. The summary must
// stay in the list, because the issue reader requires it.
const std::vector<std::string>& default_fields() {
    static const std::vector<std::string> fields = {"summary", "status",    "issuetype", "project", "priority",
                                                    "duedate", "timespent", "created",   "updated", "labels"};
    return fields;
}

// Builds the JSON body for both searches. The token is left out on the first page and the
// changelog is asked for only by the recent-work search.
std::string search_body(std::string_view jql, const std::vector<std::string>& fields, std::uint32_t page_size,
                        const std::optional<std::string>& token, bool changelog) {
    json::Json body = json::Json::object();
    body["jql"] = std::string(jql);
    body["fields"] = fields;
    if (changelog) body["expand"] = "changelog";
    body["maxResults"] = page_size;
    if (token) body["nextPageToken"] = *token;
    // By default dump throws on text that is not valid UTF-8. The replace handler writes a
    // replacement character instead, so an odd byte in the query cannot throw here.
    return body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

}  // namespace

Status JiraClient::verify_auth() const {
    ZK_TRY_ASSIGN(auto response, send("GET", url("/rest/api/3/myself")));
    // Uses send, not send_checked, so that the status is still at hand and a refused login gets
    // its own message. Other failures go through checked below.
    if (response.status == 401 || response.status == 403) return err(kVerifyAuthFailed);
    auto refused = checked(std::move(response));
    if (!refused.ok()) return std::move(refused).take_error();
    return ok_status();
}

// Drops hit_cap, so a caller that must know whether the list was cut short should use
// search_issues_capped.
Result<std::vector<JiraIssue>> JiraClient::search_issues_with_fields(std::string_view jql,
                                                                     const std::vector<std::string>& extra_fields,
                                                                     std::optional<std::uint32_t> max) const {
    ZK_TRY_ASSIGN(auto found, search_issues_capped(jql, extra_fields, max));
    return std::move(found.items);
}

Result<Capped<JiraIssue>> JiraClient::search_issues_capped(std::string_view jql,
                                                           const std::vector<std::string>& extra_fields,
                                                           std::optional<std::uint32_t> max) const {
    // The caller's max can lower the cap but not raise it. A max of 30 also shrinks the page to
    // 30, so no more is fetched than needed.
    const std::uint32_t cap = max ? std::min(*max, kSearchCap) : kSearchCap;
    const std::uint32_t page_size = std::min(cap, kSearchPage);
    std::vector<std::string> fields = default_fields();
    // An extra field already in the list is skipped, so each name is sent once.
    for (const auto& extra : extra_fields)
        if (std::find(fields.begin(), fields.end(), extra) == fields.end()) fields.push_back(extra);

    std::vector<JiraIssueRaw> collected;
    std::optional<std::string> token;
    bool first = true;
    bool offered_more = false;
    while (true) {
        ZK_TRY_ASSIGN(auto response, send_checked("POST", url("/rest/api/3/search/jql"), {},
                                                  search_body(jql, fields, page_size, token, false)));
        auto text = response.text();
        if (!text.ok()) return prefixed("Failed to read response: ", std::move(text).take_error());
        auto page = parse_search_response(*text);
        if (!page.ok()) {
            // The same masked text goes to the log and to the caller, as a parse message can quote
            // values from the answer.
            const std::string masked = mask_quoted_values(page.error());
            log("[search] parse failed: " + masked);
            return err("Failed to parse response: " + masked);
        }
        // An empty first page can mean no matches or a login Jira does not accept, so verify_auth
        // is asked, and its error ends the search. Later pages need no such check.
        if (first && page->issues.empty()) ZK_TRY(verify_auth());
        first = false;
        for (auto& issue : page->issues) collected.push_back(std::move(issue));
        // A token that comes back unchanged would ask for the same page for ever.
        const bool progressed = page->next_page_token && page->next_page_token != token;
        // Both conditions are needed: the cap stops collecting, and a missing or repeated token
        // means there is nothing new to fetch.
        if (collected.size() < cap && progressed) {
            token = std::move(page->next_page_token);
            continue;
        }
        offered_more = progressed;
        break;
    }
    Capped<JiraIssue> out;
    // Must be worked out before the trim below. With a cap of 100, exactly 100 issues and no new
    // token is a complete list; 100 with a new token, or 120 collected, sets hit_cap.
    out.hit_cap = collected.size() > cap || (collected.size() >= cap && offered_more);
    if (collected.size() > cap) collected.resize(cap);
    out.items.reserve(collected.size());
    for (auto& raw : collected) out.items.push_back(to_issue(std::move(raw)));
    return out;
}

// Keeps the raw records with their history instead of converting them. On an error the pages
// already collected are not returned.
Result<Capped<JiraIssueWithActivity>> JiraClient::search_with_changelog(std::string_view jql,
                                                                        const std::vector<std::string>& fields) const {
    Capped<JiraIssueWithActivity> out;
    std::unordered_set<std::string> seen;
    std::optional<std::string> token;
    // Pages are numbered from 0 in the log lines.
    for (int n = 1;; ++n) {
        const std::string page_no = std::to_string(n - 1);
        // Sending and checking are separate steps here, so that a refused answer can be logged
        // with its page and the redacted query before the error is returned.
        ZK_TRY_ASSIGN(auto raw, send("POST", url("/rest/api/3/search/jql"), {},
                                     search_body(jql, fields, kActivityPage, token, true)));
        auto response = checked(std::move(raw));
        if (!response.ok()) {
            log("[recent-work] search page " + page_no + " HTTP error: " + mask_quoted_values(response.error()));
            log("[recent-work] JQL was: " + redact_jql(jql));
            return std::move(response).take_error();
        }
        auto text = response->text();
        if (!text.ok()) return prefixed("Failed to read response: ", std::move(text).take_error());
        auto page = parse_search_response_with_activity(*text);
        if (!page.ok()) {
            const std::string masked = mask_quoted_values(page.error());
            log("[recent-work] parse failed on page " + page_no + ": " + masked);
            return err("Failed to parse response: " + masked);
        }
        auto next = std::move(page->next_page_token);
        // seen lives across all pages, so an issue that turns up again on a later page is not
        // added twice. Repeats are only logged and do not stop the paging.
        const std::size_t repeated = append_unseen_issues(out.items, seen, std::move(page->issues));
        if (repeated > 0)
            log("[recent-work] page " + page_no + " repeated " + std::to_string(repeated) +
                " issue(s) already collected");
        if (!next) return out;
        // Comes after the token test, so results that end on the tenth page are complete and leave
        // hit_cap false. This cap is what bounds the loop, as the token is not compared with the
        // previous one.
        if (n >= kActivityPageCap) {
            log("[recent-work] search hit the " + std::to_string(kActivityPageCap) + "-page cap");
            out.hit_cap = true;
            return out;
        }
        token = std::move(next);
    }
}

}  // namespace zentik::jira
