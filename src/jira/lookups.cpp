// Single-request reads and the transition call: current user, users,
// statuses, transitions and the site's own address.
#include <algorithm>
#include <unordered_set>

#include "common/utf8.hpp"
#include "http/url.hpp"
#include "jira/client.hpp"
#include "jira/text.hpp"

namespace zentik::jira {

namespace {

// True for text of whitespace alone as well as for empty text.
bool blank(std::string_view s) { return utf8::trim(s).empty(); }

}  // namespace

// Errors come in two forms here and in the reads below: a transport failure or Jira's refusal
// leaves through ZK_TRY_ASSIGN with its own text and code, while a 2xx whose body is cut or
// malformed gets a prefix naming the step that failed.
Result<JiraUser> JiraClient::get_myself() const {
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url("/rest/api/3/myself")));
    // A 2xx status alone does not prove the body arrived; text() returns the error when it was cut
    // short.
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto user = parse_user(*text);
    if (!user.ok()) return prefixed("Failed to parse response: ", std::move(user).take_error());
    return user;
}

// One request without paging: `max` goes to Jira as maxResults, and the list is returned at the
// length Jira sends, with no trimming here.
Result<std::vector<JiraUser>> JiraClient::search_users(std::string_view query, std::uint32_t max) const {
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url("/rest/api/3/user/search"),
                                              {{"query", std::string(query)}, {"maxResults", std::to_string(max)}}));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto users = parse_user_list(*text);
    if (!users.ok()) return prefixed("Failed to parse response: ", std::move(users).take_error());
    return users;
}

// Statuses whose names differ only in case are merged, the first spelling winning: "To Do",
// "Done", "DONE" gives "Done", "To Do".
Result<std::vector<std::string>> JiraClient::list_statuses() const {
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url("/rest/api/3/status")));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = json::parse(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    // An answer of the wrong shape is an error, but a single element without a string name is
    // merely skipped in the loop below.
    if (!parsed->is_array())
        return err("Failed to parse response: " + json::type_error(*parsed, "a sequence", json::Where::WithPosition));

    // Keeps the lower-case key beside the name, so sorting does not have to compute it again for
    // each comparison.
    struct Named {
        std::string name;
        std::string lower;
    };
    std::vector<Named> kept;
    std::unordered_set<std::string> seen;
    for (const auto& element : parsed->items()) {
        if (!element.is_object()) continue;
        const json::Value* name = element.find("name");
        if (!name || !name->is_string()) continue;
        std::string lower = unicode_lower(name->as_string());
        // insert copies the key, which leaves `lower` intact for the move into `kept` on the next
        // line.
        if (!seen.insert(lower).second) continue;
        kept.push_back({name->as_string(), std::move(lower)});
    }
    // Byte order of UTF-8 is code-point order.
    std::stable_sort(kept.begin(), kept.end(), [](const Named& a, const Named& b) { return a.lower < b.lower; });
    std::vector<std::string> names;
    names.reserve(kept.size());
    for (auto& k : kept) names.push_back(std::move(k.name));
    return names;
}

// Reads the same address as list_statuses but with a request of its own, so the two results can
// differ if Jira's statuses change in between.
Result<std::map<std::string, std::string>> JiraClient::status_categories() const {
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url("/rest/api/3/status")));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto categories = parse_status_categories(*text);
    if (!categories.ok()) return prefixed("Failed to parse response: ", std::move(categories).take_error());
    return categories;
}

Result<std::vector<JiraTransition>> JiraClient::get_transitions(std::string_view issue_key) const {
    // Encoding keeps the key within one path segment: a '/' in it becomes "%2F" instead of opening
    // a new segment. The expand parameter is needed for Jira to include each transition's fields.
    ZK_TRY_ASSIGN(auto response,
                  send_checked("GET", url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/transitions"),
                               {{"expand", "transitions.fields"}}));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = parse_transitions(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    std::vector<JiraTransition> out;
    out.reserve(parsed->transitions.size());
    // Moves out of each raw record, so `parsed` must not be read after this loop.
    for (auto& raw : parsed->transitions) out.push_back(to_transition(std::move(raw)));
    return out;
}

// Goes through send_checked rather than send_change, so a caller gets the error but not whether
// Jira may have acted before it. A 401 can still lead to one renewal and one retry.
Status JiraClient::do_transition(std::string_view issue_key, std::string_view transition_id) const {
    // The doubled braces make objects, {"transition": {"id": "31"}}; a single pair around "id" and
    // its value would make an array of two strings. When dumped below, invalid UTF-8 is replaced
    // instead of making the JSON library throw.
    json::Json body = {{"transition", {{"id", std::string(transition_id)}}}};
    ZK_TRY_ASSIGN(
        auto response,
        send_checked("POST", url("/rest/api/3/issue/" + http::encode_path_segment(issue_key) + "/transitions"), {},
                     body.dump(-1, ' ', false, json::Json::error_handler_t::replace)));
    (void)response;
    // The answer's body is never read, so a 2xx counts as success even if its body was cut.
    return ok_status();
}

Result<std::string> JiraClient::get_server_info_base_url() const {
    ZK_TRY_ASSIGN(auto response, send_checked("GET", url("/rest/api/3/serverInfo")));
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to read serverInfo: ", std::move(text).take_error());
    auto base = parse_server_info_base_url(*text);
    if (!base.ok()) return prefixed("Failed to parse serverInfo: ", std::move(base).take_error());
    // Stripping comes before the blank test, so a baseUrl of "/" is reported as empty.
    std::string site = http::strip_trailing_slashes(*base);
    if (blank(site)) return err("serverInfo returned an empty baseUrl");
    // The address becomes the workspace id and the base of browse links: only http(s) is taken.
    if (!http::is_http_url(site)) return err("serverInfo returned a baseUrl that is not an http(s) address");
    return site;
}

}  // namespace zentik::jira
