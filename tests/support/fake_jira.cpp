/*
 * Builds Jira-shaped JSON answers and serves them from a fake HTTP server. The free builders hold
 * no state: each assembles a JSON value from its arguments, and optional arguments add, drop or
 * default keys. The serving methods register handlers or queue replies that own a copy or the
 * serialised text of their data, so a test may let its values go afterwards. The two issue lists
 * share one paging helper, which reads startAt and maxResults from each request.
 */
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
    // Without an email the key is missing altogether rather than null.
    if (email) u["emailAddress"] = *email;
    if (with_avatars) {
        const std::string base = "https://avatar-management.example/" + account_id;
        u["avatarUrls"] = {
            {"48x48", base + "/48"}, {"24x24", base + "/24"}, {"16x16", base + "/16"}, {"32x32", base + "/32"}};
    }
    return u;
}

nlohmann::json issue(const std::string& key, const std::string& summary, nlohmann::json fields) {
    nlohmann::json f = {{"summary", summary}};
    // The caller's fields win: a `summary` inside `fields` replaces the argument, and an empty
    // object leaves the summary alone.
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = it.value();
    // The id comes from the key's hash, so a key keeps its id within a run; a remainder of 42
    // gives "142", unpadded. Two keys may share an id, so tell issues apart by key.
    return {{"expand", "renderedFields,names,schema,operations,editmeta,changelog,versionedRepresentations"},
            {"id", "1" + std::to_string(std::hash<std::string>{}(key) % 10000)},
            {"self", "https://example.atlassian.net/rest/api/3/issue/" + key},
            {"key", key},
            {"fields", f}};
}

nlohmann::json search_page(const std::vector<nlohmann::json>& issues, std::optional<std::string> next_page_token) {
    nlohmann::json page = {{"issues", issues}};
    // Exactly one of the two keys is written: a token says that more pages follow, isLast that
    // this was the last.
    if (next_page_token)
        page["nextPageToken"] = *next_page_token;
    else
        page["isLast"] = true;
    return page;
}

nlohmann::json error(const std::vector<std::string>& messages, const std::map<std::string, std::string>& errors) {
    // `errors` starts as an object so that an empty map still dumps as {} and not as null.
    nlohmann::json e = {{"errorMessages", messages}, {"errors", nlohmann::json::object()}};
    for (const auto& [k, v] : errors) e["errors"][k] = v;
    return e;
}

nlohmann::json worklog(const std::string& id, const std::string& account_id, const std::string& started,
                       long long seconds, const std::string& updated) {
    // `created` repeats `updated`. timeSpent is in whole minutes, rounded down: 5400 seconds give
    // "90m" and 119 give "1m", while timeSpentSeconds stays exact.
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
    return {{"baseUrl", base_url},       {"version", "1001.0.0-SNAPSHOT"}, {"versionNumbers", {1001, 0, 0}},
            {"deploymentType", "Cloud"}, {"buildNumber", 100240},          {"serverTitle", "Jira"}};
}

nlohmann::json change(const std::string& field, std::optional<std::string> from, std::optional<std::string> from_string,
                      std::optional<std::string> to, std::optional<std::string> to_string) {
    nlohmann::json item = {{"field", field}, {"fieldtype", "jira"}};
    // Both branches are wrapped in json because the conditional needs one common type. An absent
    // value is written as an explicit null, so all four keys are present in each item.
    item["from"] = from ? nlohmann::json(*from) : nlohmann::json(nullptr);
    item["fromString"] = from_string ? nlohmann::json(*from_string) : nlohmann::json(nullptr);
    item["to"] = to ? nlohmann::json(*to) : nlohmann::json(nullptr);
    item["toString"] = to_string ? nlohmann::json(*to_string) : nlohmann::json(nullptr);
    return item;
}

nlohmann::json history(const std::string& id, const std::string& account_id, const std::string& created,
                       const std::vector<nlohmann::json>& items) {
    return {{"id", id},
            {"author", {{"accountId", account_id}, {"displayName", "Someone"}, {"active", true}}},
            {"created", created},
            {"items", items}};
}

nlohmann::json comment(const std::string& id, const std::string& account_id, const std::string& created,
                       std::optional<std::string> text, std::optional<std::string> updated,
                       std::optional<std::string> update_account_id) {
    nlohmann::json c = {{"self", "https://example.atlassian.net/rest/api/3/issue/10010/comment/" + id},
                        {"id", id},
                        {"author", {{"accountId", account_id}, {"displayName", "Someone"}, {"active", true}}},
                        {"created", created},
                        {"jsdPublic", true}};
    // Without text there is no body key. The extra braces around the paragraph and the text node
    // make each `content` a one-element array instead of an object.
    if (text)
        c["body"] = {{"type", "doc"},
                     {"version", 1},
                     {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", *text}}}}}}}};
    // Time and editor fall back separately to the creation time and the author, so an unedited
    // comment shows equal stamps and equal accounts.
    c["updated"] = updated ? *updated : created;
    c["updateAuthor"] = {{"accountId", update_account_id ? *update_account_id : account_id}, {"active", true}};
    return c;
}

nlohmann::json changelog(const std::vector<nlohmann::json>& histories, std::optional<std::size_t> total) {
    // maxResults is the number of entries given. A larger `total` depicts a truncated block: 2
    // histories with a total of 5 tell the client that 3 are still to be fetched.
    nlohmann::json block = {{"startAt", 0}, {"maxResults", histories.size()}, {"histories", histories}};
    if (total) block["total"] = *total;
    return block;
}

nlohmann::json comment_field(const std::vector<nlohmann::json>& comments, std::optional<std::size_t> total) {
    nlohmann::json block = {{"comments", comments}, {"maxResults", comments.size()}, {"startAt", 0}};
    if (total) block["total"] = *total;
    return block;
}

nlohmann::json status(const std::string& id, const std::string& name, const std::string& category_key) {
    return {{"self", "https://example.atlassian.net/rest/api/3/status/" + id},
            {"description", ""},
            {"name", name},
            {"id", id},
            {"statusCategory", {{"id", 2}, {"key", category_key}, {"colorName", "blue-gray"}, {"name", name}}}};
}

}  // namespace jira_shapes

namespace {

// One offset page of a full list: startAt and maxResults from the query.
std::pair<std::size_t, std::vector<nlohmann::json>> offset_page(const RecordedRequest& r,
                                                                const std::vector<nlohmann::json>& all) {
    // Defaults for a request that names neither parameter. maxResults is capped at 100, so asking
    // for 500 gives 100; a value that cannot be parsed leaves 50.
    std::size_t start = 0, max = 50;
    try {
        if (auto v = r.param("startAt")) start = std::stoul(*v);
        if (auto v = r.param("maxResults")) max = std::min<std::size_t>(std::stoul(*v), 100);
    } catch (const std::exception&) {}
    std::vector<nlohmann::json> page;
    for (std::size_t i = start; i < all.size() && page.size() < max; ++i) page.push_back(all[i]);
    // The size really used goes back with the page, so the body reports the capped value and not
    // the one asked for.
    return {max, page};
}

}  // namespace

std::string FakeJira::changelog_path(const std::string& issue_key) {
    return "/rest/api/3/issue/" + issue_key + "/changelog";
}

std::string FakeJira::comment_path(const std::string& issue_key) {
    return "/rest/api/3/issue/" + issue_key + "/comment";
}

void FakeJira::serve_issue_histories(const std::string& issue_key, const std::vector<nlohmann::json>& histories) {
    // The handler owns a copy of the list, so later changes to the caller's vector do not show.
    route("GET", changelog_path(issue_key), [histories](const RecordedRequest& r) {
        auto [max, page] = offset_page(r, histories);
        const std::size_t start = r.param("startAt") ? std::stoul(*r.param("startAt")) : 0;
        // isLast measures the end of this page against the full list: of 120 histories, startAt
        // 100 with 50 per page returns 20, and 100 + 20 >= 120 makes it true.
        nlohmann::json body = {{"maxResults", max},
                               {"startAt", start},
                               {"total", histories.size()},
                               {"isLast", start + page.size() >= histories.size()},
                               {"values", page}};
        return Reply::json(body.dump());
    });
}

void FakeJira::serve_issue_comments(const std::string& issue_key, const std::vector<nlohmann::json>& comments) {
    route("GET", comment_path(issue_key), [comments](const RecordedRequest& r) {
        auto [max, page] = offset_page(r, comments);
        const std::size_t start = r.param("startAt") ? std::stoul(*r.param("startAt")) : 0;
        // There is no isLast here, so a client finds the end by comparing startAt plus the page
        // length with total.
        nlohmann::json body = {{"comments", page}, {"maxResults", max}, {"total", comments.size()}, {"startAt", start}};
        return Reply::json(body.dump());
    });
}

std::string FakeJira::site_base(const std::string& cloud_id) const {
    // This is a full URL, while the `prefix` of the serving methods is a path: cloud id "c1" goes
    // with the prefix "/ex/jira/c1".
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
    // One reply is queued per page, by method and path alone, so the token a client sends does not
    // choose the page.
    for (const auto& page : pages) enqueue("POST", prefix + kSearch, Reply::json(page.dump()));
    // The standing answer after the queue has no issues, no token and isLast true, so a client
    // that pages on comes to an end.
    route("POST", prefix + kSearch, Reply::json(jira_shapes::search_page({}).dump()));
}

}  // namespace zentik::testing
