#pragma once
// The Jira Cloud REST (v3) client of one command: the REST base, the whole
// Authorization value and the shared HTTP client. Built per command, never
// changed but for a token renewed after Jira refused it, and dropped with the
// command.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/client.hpp"
#include "jira/records.hpp"
#include "jira/user_records.hpp"
#include "state/app_state.hpp"

namespace zentik::jira {

inline constexpr const char* kVerifyAuthFailed = "API token expired or invalid. Please update it in Settings.";

// Called once per request when Jira answers 401 to an OAuth token, with the
// refused Authorization value: no value keeps Jira's answer, a value is the
// Authorization to retry with (once), an error ends the request with it.
using Reauthorize = std::function<std::optional<Result<std::string>>(const std::string& refused)>;
// Where the client's diagnostic lines go ("[search] …", "[recent-work] …").
using LogSink = state::LogSink;
// Secrets of the connection the client does not send itself (an OAuth refresh
// token), asked for only when a refusal's text is built, to mask them in it.
using HeldSecrets = std::function<std::vector<std::string>()>;

// A paged read that stops at a page cap: what was read and whether the cap stopped it.
template <class T>
struct Capped {
    std::vector<T> items;
    bool hit_cap = false;
};

// The most issues one issue search returns.
inline constexpr std::uint32_t kSearchIssueCap = 1000;

// What a worklog with an empty description sends as its comment.
enum class EmptyComment {
    Omit,   // no comment member at all
    Clear,  // an empty comment document, which clears a comment Jira holds
};

// How a request that changes something in Jira failed. Jira refused it with
// a 4xx status: a known outcome, nothing was changed. The answer was lost or
// unreadable (no answer, a cut one, a time-out after the request left, a 2xx
// body that cannot be read) or a 5xx (a gateway's 502 or 504 can come after
// Jira acted): Jira may have made the change.
enum class ChangeFailure { Refused, Unknown };

class JiraClient {
public:
    // HTTP Basic from the e-mail and the API token (Base64 of "email:token").
    static JiraClient create(std::shared_ptr<http::Client> http, std::string_view base_url, std::string_view email,
                             std::string_view api_token);
    // Bearer for an OAuth connection, Basic for an API-token one.
    static JiraClient from_config(std::shared_ptr<http::Client> http, const state::JiraConfig& config);
    // Any complete Authorization value; every trailing '/' of the base is removed, nothing else changes.
    static JiraClient with_auth_header(std::shared_ptr<http::Client> http, std::string_view base_url,
                                       std::string auth_header);

    JiraClient& on_unauthorized(Reauthorize reauthorize);
    JiraClient& log_to(LogSink sink);
    JiraClient& mask_also(HeldSecrets held);

    const std::string& base_url() const { return base_url_; }
    std::string auth_header() const;
    const std::shared_ptr<http::Client>& shared_client() const { return http_; }

    // 2xx: the response untouched. Otherwise "Jira API error ({status}): {messages}"
    // from Jira's errorMessages and errors, or "Jira API error: HTTP {status} {reason}",
    // with every one of `secrets` masked in Jira's words.
    static Result<http::Response> check_response(http::Response response, const std::vector<std::string>& secrets = {});
    // Every secret of this connection: what its Authorization values carried
    // (the current one and any renewed away) and what mask_also names.
    std::vector<std::string> secrets() const;

    // --- Operations (paths under the base; values in paths encoded as one segment) ---
    Result<JiraUser> get_myself() const;
    // At most `max` issues (1000 when not given, never more), in pages of at most 100.
    Result<std::vector<JiraIssue>> search_issues_with_fields(std::string_view jql,
                                                             const std::vector<std::string>& extra_fields,
                                                             std::optional<std::uint32_t> max) const;
    // The same search; `hit_cap` is set when the maximum cut it while Jira had more issues.
    Result<Capped<JiraIssue>> search_issues_capped(std::string_view jql, const std::vector<std::string>& extra_fields,
                                                   std::optional<std::uint32_t> max) const;
    // The recent-work search: changelog expanded, repeats dropped, at most 10 pages of 100.
    Result<Capped<JiraIssueWithActivity>> search_with_changelog(std::string_view jql,
                                                                const std::vector<std::string>& fields) const;
    // At most 20 pages of 100 each.
    Result<Capped<JiraComment>> issue_comments(std::string_view issue_key) const;
    Result<Capped<JiraHistory>> issue_changelog(std::string_view issue_key) const;
    // An empty comment is left out of a new worklog; `empty_comment` Clear sends
    // an empty comment document instead (a move, which replaces a worklog).
    Result<JiraWorklogResponse> add_worklog(std::string_view issue_key, std::string_view started, std::int64_t seconds,
                                            std::string_view comment, bool adjust_estimate,
                                            EmptyComment empty_comment = EmptyComment::Omit,
                                            ChangeFailure* failure = nullptr) const;
    // An empty comment is sent as an empty comment document, so that Jira's
    // comment is cleared too instead of keeping the old text.
    Result<JiraWorklogResponse> update_worklog(std::string_view issue_key, std::string_view worklog_id,
                                               std::string_view started, std::int64_t seconds, std::string_view comment,
                                               bool adjust_estimate, ChangeFailure* failure = nullptr) const;
    Status delete_worklog(std::string_view issue_key, std::string_view worklog_id, bool adjust_estimate,
                          ChangeFailure* failure = nullptr) const;
    // Whether Jira holds the worklog with this id on the issue: true on any
    // 2xx, false on a 404, an error otherwise.
    Result<bool> has_worklog(std::string_view issue_key, std::string_view worklog_id) const;
    // One request, as Jira answers it (Jira pages this list: see get_all_worklogs).
    Result<JiraWorklogListResponse> get_worklogs(std::string_view issue_key,
                                                 std::optional<std::int64_t> started_after_ms) const;
    // Every worklog of the issue, page by page up to Jira's `total`; a short
    // list is an error, so callers never act on an incomplete answer.
    // `started_before_ms`, when given, bounds the list on the other side too.
    Result<JiraWorklogListResponse> get_all_worklogs(
        std::string_view issue_key, std::optional<std::int64_t> started_after_ms,
        std::optional<std::int64_t> started_before_ms = std::nullopt) const;
    Result<std::vector<JiraUser>> search_users(std::string_view query, std::uint32_t max) const;
    // Status names, one per case-blind spelling (the first), ordered case-blind.
    Result<std::vector<std::string>> list_statuses() const;
    Result<std::map<std::string, std::string>> status_categories() const;
    Result<std::vector<JiraTransition>> get_transitions(std::string_view issue_key) const;
    Status do_transition(std::string_view issue_key, std::string_view transition_id) const;
    // The site's own address from serverInfo, without trailing '/'.
    Result<std::string> get_server_info_base_url() const;

    // One diagnostic line to the sink given by log_to (standard error when none).
    void log(const std::string& line) const;

private:
    struct AuthSlot;
    JiraClient(std::shared_ptr<http::Client> http, std::string base_url, std::string auth_header);

    using Query = std::vector<std::pair<std::string, std::string>>;
    // One request with the Jira headers; a transport failure is "Request failed: {}".
    // `lost`, when given, is set when no answer came for a request that left.
    Result<http::Response> send(const std::string& method, const std::string& url, const Query& query = {},
                                const std::optional<std::string>& json_body = std::nullopt, bool* lost = nullptr) const;
    // send() then checked() for a change, telling how a failure ended.
    Result<http::Response> send_change(const std::string& method, const std::string& url, const Query& query,
                                       const std::optional<std::string>& json_body, ChangeFailure* failure) const;
    // check_response() with this connection's secrets.
    Result<http::Response> checked(http::Response response) const;
    // send() then checked().
    Result<http::Response> send_checked(const std::string& method, const std::string& url, const Query& query = {},
                                        const std::optional<std::string>& json_body = std::nullopt) const;
    Status verify_auth() const;
    // Reads a list paged by offset ("startAt") up to the page cap; `read` turns
    // one answer into its items, the total when given and whether it is the last page.
    template <class T, class Read>
    Result<Capped<T>> page_by_offset(const std::string& path, std::string_view what, std::string_view issue_key,
                                     Read read) const;
    std::string url(std::string_view path) const { return base_url_ + std::string(path); }

    std::shared_ptr<http::Client> http_;
    std::string base_url_;
    std::shared_ptr<AuthSlot> auth_;
    Reauthorize reauthorize_;
    LogSink log_;
    HeldSecrets held_;
};

}  // namespace zentik::jira
