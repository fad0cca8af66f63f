#pragma once
// A fake Jira Cloud (REST v3) on loopback, built on FakeHttpServer, with
// builders for answers in Jira's documented shapes. The Atlassian API
// gateway's per-site base is served too ("{base_url}/ex/jira/{cloud id}").
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"

namespace zentik::testing {

namespace jira_shapes {

// GET /rest/api/3/myself and the elements of GET /rest/api/3/user/search.
nlohmann::json user(const std::string& account_id, const std::string& display_name,
                    std::optional<std::string> email = std::nullopt, bool with_avatars = true);
// One search hit; `fields` is merged over a summary-only field set.
nlohmann::json issue(const std::string& key, const std::string& summary,
                     nlohmann::json fields = nlohmann::json::object());
// One page of POST /rest/api/3/search/jql.
nlohmann::json search_page(const std::vector<nlohmann::json>& issues,
                           std::optional<std::string> next_page_token = std::nullopt);
// Jira's error body: {"errorMessages": [...], "errors": {...}}.
nlohmann::json error(const std::vector<std::string>& messages, const std::map<std::string, std::string>& errors = {});
// One element of an issue's worklog list.
nlohmann::json worklog(const std::string& id, const std::string& account_id, const std::string& started,
                       long long seconds, const std::string& updated);
// GET /rest/api/3/serverInfo
nlohmann::json server_info(const std::string& base_url);

// One item of a change history entry; absent values are left out, as Jira does for null.
nlohmann::json change(const std::string& field, std::optional<std::string> from, std::optional<std::string> from_string,
                      std::optional<std::string> to, std::optional<std::string> to_string);
// One changelog history entry by an account.
nlohmann::json history(const std::string& id, const std::string& account_id, const std::string& created,
                       const std::vector<nlohmann::json>& items);
// One comment; `text` becomes a one-paragraph ADF body (none: no body). An
// editor other than the author comes with `updated`.
nlohmann::json comment(const std::string& id, const std::string& account_id, const std::string& created,
                       std::optional<std::string> text, std::optional<std::string> updated = std::nullopt,
                       std::optional<std::string> update_account_id = std::nullopt);
// The changelog block of a search hit and the comment field, holding these entries of `total`.
nlohmann::json changelog(const std::vector<nlohmann::json>& histories, std::optional<std::size_t> total);
nlohmann::json comment_field(const std::vector<nlohmann::json>& comments, std::optional<std::size_t> total);
// One element of GET /rest/api/3/status.
nlohmann::json status(const std::string& id, const std::string& name, const std::string& category_key);

}  // namespace jira_shapes

class FakeJira : public FakeHttpServer {
public:
    static constexpr const char* kMyself = "/rest/api/3/myself";
    static constexpr const char* kSearch = "/rest/api/3/search/jql";
    static constexpr const char* kServerInfo = "/rest/api/3/serverInfo";
    static constexpr const char* kStatus = "/rest/api/3/status";
    static constexpr const char* kUserSearch = "/rest/api/3/user/search";

    // The REST base a Jira client is given: the server itself, or a gateway site.
    std::string site_base(const std::string& cloud_id = "") const;

    // GET {prefix}/rest/api/3/myself answers this user when the Authorization
    // header is exactly `authorization`, else Jira's 401 (no body).
    void serve_myself(const nlohmann::json& user, const std::string& authorization, const std::string& prefix = "");
    // GET /rest/api/3/issue/{key}/changelog and /comment paged by startAt and
    // maxResults over these full lists, as Jira pages them.
    void serve_issue_histories(const std::string& issue_key, const std::vector<nlohmann::json>& histories);
    void serve_issue_comments(const std::string& issue_key, const std::vector<nlohmann::json>& comments);
    static std::string changelog_path(const std::string& issue_key);
    static std::string comment_path(const std::string& issue_key);
    // The search answers these pages in order, then an empty page.
    void serve_search_pages(const std::vector<nlohmann::json>& pages, const std::string& prefix = "");
};

}  // namespace zentik::testing
