// Conversions of raw answers to the interface's records, and their JSON forms.
#include <algorithm>

#include "jira/records.hpp"
#include "jira/user_records.hpp"

namespace zentik::jira {

// Takes the raw issue by value and moves its strings out, so a caller that is done with it should
// pass it with std::move, as the search does.
JiraIssue to_issue(JiraIssueRaw raw) {
    auto& f = raw.fields;
    JiraIssue out;
    out.issue_key = std::move(raw.key);
    out.summary = std::move(f.summary);
    // project_key is not optional in the flat issue, so a missing project becomes an empty string,
    // not none.
    out.project_key = f.project ? std::move(f.project->key) : std::string();
    if (f.status) out.status = std::move(f.status->name);
    if (f.issuetype) out.issue_type = std::move(f.issuetype->name);
    out.original_estimate_seconds = f.timeoriginalestimate;
    if (f.parent) {
        out.parent_key = std::move(f.parent->key);
        // Leaves parent_key set and parent_summary none when Jira names the parent without its
        // fields.
        if (f.parent->fields) out.parent_summary = std::move(f.parent->fields->summary);
    }
    if (f.priority) out.priority = std::move(f.priority->name);
    out.due_date = std::move(f.duedate);
    out.time_spent_seconds = f.timespent;
    out.created = std::move(f.created);
    out.updated = std::move(f.updated);
    // Missing labels leave the default empty list, so the interface never sees null here.
    if (f.labels) out.labels = std::move(*f.labels);
    return out;
}

// The keys are the interface's own, not Jira's: duedate, for example, goes out as due_date. An
// empty optional is written as null instead of being left out.
void to_json(json::Json& j, const JiraIssue& i) {
    j = json::Json::object();
    j["issue_key"] = i.issue_key;
    j["summary"] = i.summary;
    j["project_key"] = i.project_key;
    j["status"] = json::or_null(i.status);
    j["issue_type"] = json::or_null(i.issue_type);
    j["original_estimate_seconds"] = json::or_null(i.original_estimate_seconds);
    j["parent_key"] = json::or_null(i.parent_key);
    j["parent_summary"] = json::or_null(i.parent_summary);
    j["priority"] = json::or_null(i.priority);
    j["due_date"] = json::or_null(i.due_date);
    j["time_spent_seconds"] = json::or_null(i.time_spent_seconds);
    j["created"] = json::or_null(i.created);
    j["updated"] = json::or_null(i.updated);
    j["labels"] = i.labels;
}

JiraTransition to_transition(JiraTransitionRaw raw) {
    JiraTransition out;
    out.id = std::move(raw.id);
    out.name = std::move(raw.name);
    out.to_status_name = std::move(raw.to_name);
    // True as soon as one field is required: with one required and two optional fields it is true,
    // with no fields at all it is false.
    out.has_required_fields =
        std::any_of(raw.fields.begin(), raw.fields.end(), [](const auto& f) { return f.second.required; });
    return out;
}

// Uses Jira's own camelCase keys, the same ones read_user reads, unlike the snake_case of
// JiraIssue and JiraTransition.
void to_json(json::Json& j, const JiraUser& u) {
    j = json::Json::object();
    j["accountId"] = u.account_id;
    j["displayName"] = u.display_name;
    j["emailAddress"] = json::or_null(u.email_address);
    // Keeps two cases apart: no avatar map is written as null, an empty one as an empty object.
    if (u.avatar_urls) {
        json::Json urls = json::Json::object();
        for (const auto& [size, url] : *u.avatar_urls) urls[size] = url;
        j["avatarUrls"] = std::move(urls);
    } else {
        j["avatarUrls"] = nullptr;
    }
    j["accountType"] = json::or_null(u.account_type);
}

void to_json(json::Json& j, const JiraTransition& t) {
    j = json::Json::object();
    j["id"] = t.id;
    j["name"] = t.name;
    j["to_status_name"] = t.to_status_name;
    j["has_required_fields"] = t.has_required_fields;
}

}  // namespace zentik::jira
