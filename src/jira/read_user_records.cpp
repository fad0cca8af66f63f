// Readers of Jira's worklog, user and transition answers.
#include "jira/user_records.hpp"
#include "json/record_readers.hpp"

namespace zentik::jira {

// The record readers shared with the calendars' readers.
namespace detail = json::records;
using detail::kWhere;
using json::ObjectReader;
using json::Value;
using Err = std::optional<std::string>;

namespace {

// Stricter than the comment reader: a worklog entry must have an author and an updated time, while
// a comment may lack both. One entry without them fails the list it belongs to.
Err read_worklog_entry(const Value& v, JiraWorklogEntry& out) {
    ObjectReader r(v, "JiraWorklogEntry", kWhere);
    out.id = r.required_string("id");
    r.required_with("author", [&](const Value& a) { return read_author(a, out.author); });
    out.started = r.required_string("started");
    out.time_spent_seconds = r.required_i64("timeSpentSeconds");
    out.updated = r.required_string("updated");
    // Any JSON value is kept as it stands, or none if the key is missing.
    detail::optional_any(r, "comment", out.comment);
    return r.finish();
}

// Paging members are read only when they are plain counts; anything else is skipped like an unknown key.
std::optional<std::uint64_t> lenient_count(const Value* v) {
    // A null pointer is how the caller's find reports an absent key.
    if (!v) return std::nullopt;
    auto n = json::read_u64(*v);
    // A negative number such as -1 gives none here, and the error is dropped on purpose, not
    // reported.
    if (!n.ok()) return std::nullopt;
    return *n;
}

// Display name is required here, while read_author leaves it optional, so the two are not
// interchangeable.
Err read_user(const Value& v, JiraUser& out) {
    ObjectReader r(v, "JiraUser", kWhere);
    out.account_id = r.required_string("accountId");
    out.display_name = r.required_string("displayName");
    out.email_address = r.optional_string("emailAddress");
    r.optional_with("avatarUrls", [&](const Value& m) -> Err {
        // The map is filled apart and moved in only after every entry has read, so a failure never
        // leaves half a set in out. An empty object gives a present, empty map, which to_json
        // writes differently from a missing one.
        std::map<std::string, std::string> urls;
        if (auto e = detail::read_map(m, urls, [](const Value& item, std::string& s) -> Err {
                auto text = json::read_string(item, kWhere);
                if (!text.ok()) return text.error();
                s = std::move(text).value();
                return std::nullopt;
            }))
            return e;
        out.avatar_urls = std::move(urls);
        return std::nullopt;
    });
    out.account_type = r.optional_string("accountType");
    return r.finish();
}

// Only the required flag matters: to_transition uses it to tell whether a transition needs input.
Err read_transition_field(const Value& v, JiraTransitionField& out) {
    ObjectReader r(v, "JiraTransitionField", kWhere);
    out.required = r.required_bool("required");
    return r.finish();
}

// Flattens the target status to its name, so JiraTransitionRaw holds a string instead of a nested
// record.
Err read_transition_to(const Value& v, std::string& name) {
    ObjectReader r(v, "JiraTransitionTo", kWhere);
    name = r.required_string("name");
    return r.finish();
}

Err read_transition(const Value& v, JiraTransitionRaw& out) {
    ObjectReader r(v, "JiraTransitionRaw", kWhere);
    out.id = r.required_string("id");
    out.name = r.required_string("name");
    r.required_with("to", [&](const Value& to) { return read_transition_to(to, out.to_name); });
    // Without a fields key the map stays empty, and to_transition then reports no required fields.
    // fail_if hands an error from the map to r, so that finish() returns it with the rest.
    if (const Value* f = r.get("fields")) r.fail_if(detail::read_map(*f, out.fields, read_transition_field));
    return r.finish();
}

}  // namespace

// Reads a single worklog answer, of which just the id and the updated time are kept.
Result<JiraWorklogResponse> parse_worklog_response(std::string_view text) {
    return detail::parse_with<JiraWorklogResponse>(text, [](const Value& v, JiraWorklogResponse& out) -> Err {
        ObjectReader r(v, "JiraWorklogResponse", kWhere);
        out.id = r.required_string("id");
        out.updated = r.required_string("updated");
        return r.finish();
    });
}

Result<JiraWorklogListResponse> parse_worklog_list(std::string_view text) {
    return detail::parse_with<JiraWorklogListResponse>(text, [](const Value& v, JiraWorklogListResponse& out) -> Err {
        ObjectReader r(v, "JiraWorklogListResponse", kWhere);
        r.required_with("worklogs",
                        [&](const Value& list) { return detail::read_list(list, out.worklogs, read_worklog_entry); });
        // The counts are taken from v directly, not through r, so a malformed count cannot fail
        // the list. find needs an object; for any other value the block is skipped and finish()
        // reports the error.
        if (v.is_object()) {
            out.start_at = lenient_count(v.find("startAt"));
            out.max_results = lenient_count(v.find("maxResults"));
            out.total = lenient_count(v.find("total"));
        }
        return r.finish();
    });
}

// read_user already has the signature parse_with expects, so no lambda is needed.
Result<JiraUser> parse_user(std::string_view text) { return detail::parse_with<JiraUser>(text, read_user); }

// The answer is a bare array of users, with no object around it and no paging members.
Result<std::vector<JiraUser>> parse_user_list(std::string_view text) {
    return detail::parse_with<std::vector<JiraUser>>(
        text, [](const Value& v, std::vector<JiraUser>& out) { return detail::read_list(v, out, read_user); });
}

Result<JiraTransitionsResponse> parse_transitions(std::string_view text) {
    return detail::parse_with<JiraTransitionsResponse>(text, [](const Value& v, JiraTransitionsResponse& out) -> Err {
        ObjectReader r(v, "JiraTransitionsResponse", kWhere);
        // The list is required, but it may be empty when the issue offers no transition.
        r.required_with("transitions",
                        [&](const Value& list) { return detail::read_list(list, out.transitions, read_transition); });
        return r.finish();
    });
}

}  // namespace zentik::jira
