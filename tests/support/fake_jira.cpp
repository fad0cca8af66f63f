#include "support/fake_jira.hpp"

namespace zentik::testing {

namespace jira_shapes {

nlohmann::json user(const std::string& account_id, const std::string& display_name, std::optional<std::string> email,
                    bool with_avatars) {
    nlohmann::json u = {
        {"self", "https://example.atlassian.net/rest/api/3/user?accountId=" + account_id},
        {"accountId", account_id},
        {"accountType", "atlassian"},
        {"displayName", display_name},
        {"active", true},
        {"timeZone", "Europe/Berlin"},
        {"locale", "en_US"},
        {"groups", {{"size", 1}, {"items", nlohmann::json::array()}}},
        {"applicationRoles", {{"size", 1}, {"items", nlohmann::json::array()}}},
        {"expand", "groups,applicationRoles"},
    };
    if (email) u["emailAddress"] = *email;
    if (with_avatars) {
        const std::string base = "https://avatar-management.example/" + account_id;
        u["avatarUrls"] = {{"48x48", base + "/48"}, {"24x24", base + "/24"}, {"16x16", base + "/16"},
                           {"32x32", base + "/32"}};
    }
    return u;
}

nlohmann::json issue(const std::string& key, const std::string& summary, nlohmann::json fields) {
    nlohmann::json f = {{"summary", summary}};
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = it.value();
    return {{"expand", "renderedFields,names,schema,operations,editmeta,changelog,versionedRepresentations"},
            {"id", "1" + std::to_string(std::hash<std::string>{}(key) % 10000)},
            {"self", "https://example.atlassian.net/rest/api/3/issue/" + key},
            {"key", key},
            {"fields", f}};
}

nlohmann::json search_page(const std::vector<nlohmann::json>& issues, std::optional<std::string> next_page_token) {
    nlohmann::json page = {{"issues", issues}};
    if (next_page_token)
        page["nextPageToken"] = *next_page_token;
    else
        page["isLast"] = true;
    return page;
}

nlohmann::json error(const std::vector<std::string>& messages, const std::map<std::string, std::string>& errors) {
    nlohmann::json e = {{"errorMessages", messages}, {"errors", nlohmann::json::object()}};
    for (const auto& [k, v] : errors) e["errors"][k] = v;
    return e;
}

nlohmann::json worklog(const std::string& id, const std::string& account_id, const std::string& started,
                       long long seconds, const std::string& updated) {
    return {{"self", "https://example.atlassian.net/rest/api/3/issue/10010/worklog/" + id},
            {"author", {{"accountId", account_id}, {"displayName", "Someone"}, {"active", true}}},
            {"updateAuthor", {{"accountId", account_id}, {"active", true}}},
            {"created", updated},
            {"updated", updated},
            {"started", started},
            {"timeSpent", std::to_string(seconds / 60) + "m"},
            {"timeSpentSeconds", seconds},
            {"id", id},
            {"issueId", "10010"}};
}

nlohmann::json server_info(const std::string& base_url) {
    return {{"baseUrl", base_url},
            {"version", "1001.0.0-SNAPSHOT"},
            {"versionNumbers", {1001, 0, 0}},
            {"deploymentType", "Cloud"},
            {"buildNumber", 100240},
            {"serverTitle", "Jira"}};
}

}  // namespace jira_shapes

std::string FakeJira::site_base(const std::string& cloud_id) const {
    return cloud_id.empty() ? base_url() : base_url() + "/ex/jira/" + cloud_id;
}

void FakeJira::serve_myself(const nlohmann::json& user, const std::string& authorization, const std::string& prefix) {
    const std::string body = user.dump();
    route("GET", prefix + kMyself, [body, authorization](const RecordedRequest& r) {
        if (r.header("Authorization") != authorization) return Reply::empty(401);
        return Reply::json(body);
    });
}

void FakeJira::serve_search_pages(const std::vector<nlohmann::json>& pages, const std::string& prefix) {
    for (const auto& page : pages) enqueue("POST", prefix + kSearch, Reply::json(page.dump()));
    route("POST", prefix + kSearch, Reply::json(jira_shapes::search_page({}).dump()));
}

}  // namespace zentik::testing
