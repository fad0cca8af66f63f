// Worklogs of an issue in Jira: add, update, delete and list.
#include "http/url.hpp"
#include "jira/client.hpp"

namespace zentik::jira {

namespace {

// An empty comment is either left out of the body or, with EmptyComment::Clear, sent as a document
// with no content.
std::string worklog_body(std::string_view started, std::int64_t seconds, std::string_view comment,
                         EmptyComment empty_comment) {
    json::Json body = json::Json::object();
    body["timeSpentSeconds"] = seconds;
    body["started"] = std::string(started);
    if (!comment.empty()) {
        json::Json text = {{"type", "text"}, {"text", std::string(comment)}};
        // A brace list becomes an object when each element is a pair that starts with a string;
        // json::Json::array keeps content an array even with a single node.
        json::Json paragraph = {{"type", "paragraph"}, {"content", json::Json::array({text})}};
        body["comment"] = {{"type", "doc"}, {"version", 1}, {"content", json::Json::array({paragraph})}};
    } else if (empty_comment == EmptyComment::Clear) {
        body["comment"] = {{"type", "doc"}, {"version", 1}, {"content", json::Json::array()}};
    }
    // With replace, invalid UTF-8 in the comment becomes U+FFFD; the default handler would throw
    // here.
    return body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// Jira's default handling of the estimate applies only when the caller asks for it.
std::vector<std::pair<std::string, std::string>> adjust_query(bool adjust_estimate) {
    if (adjust_estimate) return {};
    return {{"adjustEstimate", "leave"}};
}

// Callers append "/" and a separately encoded worklog id: ABC-1 and 7 give
// /rest/api/3/issue/ABC-1/worklog/7.
std::string worklogs_path(std::string_view issue_key) {
    return "/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/worklog";
}

}  // namespace

// failure may be null. After a 2xx answer it is left at Unknown even when parsing succeeds, so it
// says something only together with an error result.
Result<JiraWorklogResponse> JiraClient::add_worklog(std::string_view issue_key, std::string_view started,
                                                    std::int64_t seconds, std::string_view comment,
                                                    bool adjust_estimate, EmptyComment empty_comment,
                                                    ChangeFailure* failure) const {
    ZK_TRY_ASSIGN(auto response, send_change("POST", url(worklogs_path(issue_key)), adjust_query(adjust_estimate),
                                             worklog_body(started, seconds, comment, empty_comment), failure));
    // Jira answered 2xx: whatever is unreadable below, the worklog may be stored.
    if (failure) *failure = ChangeFailure::Unknown;
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = parse_worklog_response(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    return parsed;
}

// Passes EmptyComment::Clear where add_worklog lets the caller choose, so an update with an empty
// comment still sends a comment, as an empty document.
Result<JiraWorklogResponse> JiraClient::update_worklog(std::string_view issue_key, std::string_view worklog_id,
                                                       std::string_view started, std::int64_t seconds,
                                                       std::string_view comment, bool adjust_estimate,
                                                       ChangeFailure* failure) const {
    ZK_TRY_ASSIGN(auto response,
                  send_change("PUT", url(worklogs_path(issue_key) + "/" + http::encode_path_segment(worklog_id)),
                              adjust_query(adjust_estimate),
                              worklog_body(started, seconds, comment, EmptyComment::Clear), failure));
    // Set before the answer is read, so that both error returns below carry it.
    if (failure) *failure = ChangeFailure::Unknown;
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = parse_worklog_response(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    return parsed;
}

Status JiraClient::delete_worklog(std::string_view issue_key, std::string_view worklog_id, bool adjust_estimate,
                                  ChangeFailure* failure) const {
    // The body of the answer is not read, so nothing can fail after this step and failure is not
    // touched again.
    ZK_TRY_ASSIGN(auto response,
                  send_change("DELETE", url(worklogs_path(issue_key) + "/" + http::encode_path_segment(worklog_id)),
                              adjust_query(adjust_estimate), std::nullopt, failure));
    (void)response;
    return ok_status();
}

Result<bool> JiraClient::has_worklog(std::string_view issue_key, std::string_view worklog_id) const {
    // Kept as a Result and not unwrapped with ZK_TRY_ASSIGN, because not_found is an answer here:
    // it gives false, while any other error goes to the caller and must not be read as absence.
    auto response =
        send_checked("GET", url(worklogs_path(issue_key) + "/" + http::encode_path_segment(worklog_id)), {});
    if (response.ok()) return true;
    if (response.code() == ErrorCode::not_found) return false;
    return std::move(response).take_error();
}

// Makes one request without startAt, so the list may be a single page; total, when present, can be
// larger than the number of worklogs.
Result<JiraWorklogListResponse> JiraClient::get_worklogs(std::string_view issue_key,
                                                         std::optional<std::int64_t> started_after_ms) const {
    Query query;
    if (started_after_ms) query.emplace_back("startedAfter", std::to_string(*started_after_ms));
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url(worklogs_path(issue_key)), query));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = parse_worklog_list(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    return parsed;
}

// Asks page by page and returns one list. With a total of 120 and pages of 50, the offsets are 0,
// 50 and 100, and the loop ends at 120. An error on a later page discards what was collected.
Result<JiraWorklogListResponse> JiraClient::get_all_worklogs(std::string_view issue_key,
                                                             std::optional<std::int64_t> started_after_ms,
                                                             std::optional<std::int64_t> started_before_ms) const {
    JiraWorklogListResponse all;
    std::uint64_t offset = 0;
    while (true) {
        Query query;
        if (started_after_ms) query.emplace_back("startedAfter", std::to_string(*started_after_ms));
        if (started_before_ms) query.emplace_back("startedBefore", std::to_string(*started_before_ms));
        query.emplace_back("startAt", std::to_string(offset));
        ZK_TRY_ASSIGN(auto response, send_checked("GET", url(worklogs_path(issue_key)), query));
        auto text = response.text();
        if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
        auto page = parse_worklog_list(*text);
        if (!page.ok()) return prefixed("Failed to parse response: ", std::move(page).take_error());
        const std::size_t count = page->worklogs.size();
        for (auto& w : page->worklogs) all.worklogs.push_back(std::move(w));
        // Advances by the entries received, not by an assumed page size, so a page shorter than
        // expected leaves no gap.
        offset += count;
        // Without a total the answer is all there is.
        if (!page->total) break;
        all.total = page->total;
        // Tested before the empty page below, so an issue without worklogs (total 0, count 0) is a
        // success.
        if (offset >= *page->total) break;
        // An empty page short of the total would repeat the same offset for ever; the error also
        // keeps a partial list from passing as complete.
        if (count == 0)
            return err("Incomplete worklog list for " + std::string(issue_key) + ": got " + std::to_string(offset) +
                       " of " + std::to_string(*page->total));
    }
    // The merged list describes itself as one page that starts at 0 and holds every entry
    // collected.
    all.start_at = 0;
    all.max_results = all.worklogs.size();
    return all;
}

}  // namespace zentik::jira
