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
nlohmann::json error(const std::vector<std::string>& messages,
                     const std::map<std::string, std::string>& errors = {});
// One element of an issue's worklog list.
nlohmann::json worklog(const std::string& id, const std::string& account_id, const std::string& started,
                       long long seconds, const std::string& updated);
// GET /rest/api/3/serverInfo
nlohmann::json server_info(const std::string& base_url);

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
    // The search answers these pages in order, then an empty page.
    void serve_search_pages(const std::vector<nlohmann::json>& pages, const std::string& prefix = "");
};

}  // namespace zentik::testing
