// Readers of Jira's issue, search and activity answers.
#include "jira/records.hpp"
#include "jira/text.hpp"
#include "json/record_readers.hpp"

namespace zentik::jira {

// The record readers shared with the calendars' readers.
namespace detail = json::records;
using detail::kWhere;
using json::ObjectReader;
using json::Value;
using Err = std::optional<std::string>;

namespace {

// Err is empty on success. The readers here share one pattern: the calls on r hand back plain
// values, and the outcome comes from finish(), so out may be used only when finish() returns
// nothing.
Err read_category(const Value& v, JiraStatusCategoryRef& out) {
    ObjectReader r(v, "JiraStatusCategoryRef", kWhere);
    out.key = r.required_string("key");
    return r.finish();
}

// Serves record types whose only member is a name; the record argument is the type name handed to
// the reader.
template <class T>
Err read_named(const Value& v, const char* record, T& out) {
    ObjectReader r(v, record, kWhere);
    out.name = r.required_string("name");
    return r.finish();
}

Err read_issue_type(const Value& v, JiraIssueType& out) { return read_named(v, "JiraIssueType", out); }
Err read_priority(const Value& v, JiraPriority& out) { return read_named(v, "JiraPriority", out); }

Err read_project(const Value& v, JiraProject& out) {
    ObjectReader r(v, "JiraProject", kWhere);
    out.key = r.required_string("key");
    return r.finish();
}

// The summary is optional here although an issue's own summary is required, so a parent without
// one does not fail the issue that names it.
Err read_parent_fields(const Value& v, JiraParentFields& out) {
    ObjectReader r(v, "JiraParentFields", kWhere);
    out.summary = r.optional_string("summary");
    return r.finish();
}

Err read_parent(const Value& v, JiraParent& out) {
    ObjectReader r(v, "JiraParent", kWhere);
    out.key = r.required_string("key");
    // A parent can thus be known by key alone. The summary sits two optional levels down, and
    // to_issue checks both before it fills parent_summary.
    detail::optional_record(r, "fields", out.fields, read_parent_fields);
    return r.finish();
}

Err read_issue_fields(const Value& v, JiraIssueFields& out) {
    ObjectReader r(v, "JiraIssueFields", kWhere);
    // Required, so the search must ask Jira for the summary field; search_issues_capped does so
    // through default_fields.
    out.summary = r.required_string("summary");
    detail::optional_record(r, "status", out.status, read_status);
    detail::optional_record(r, "issuetype", out.issuetype, read_issue_type);
    detail::optional_record(r, "project", out.project, read_project);
    // Neither this key nor parent is among the default search fields. Both stay none unless the
    // caller names them in extra_fields.
    out.timeoriginalestimate = r.optional_i64("timeoriginalestimate");
    out.timespent = r.optional_i64("timespent");
    detail::optional_record(r, "parent", out.parent, read_parent);
    detail::optional_record(r, "priority", out.priority, read_priority);
    out.duedate = r.optional_string("duedate");
    // An absent key leaves labels as none, while an empty list gives a present, empty vector;
    // to_issue turns both into an empty list. The error of a list that does not read as strings is
    // passed on to r and so fails the issue.
    r.optional_with("labels", [&](const Value& labels) -> Err {
        auto list = json::read_string_list(labels, kWhere);
        if (!list.ok()) return list.error();
        out.labels = std::move(list).value();
        return std::nullopt;
    });
    out.created = r.optional_string("created");
    out.updated = r.optional_string("updated");
    return r.finish();
}

Err read_issue_raw(const Value& v, JiraIssueRaw& out) {
    ObjectReader r(v, "JiraIssueRaw", kWhere);
    out.key = r.required_string("key");
    // The lambda binds the target, because required_with passes only the JSON value. An error
    // inside fields comes back through r and is reported by finish().
    r.required_with("fields", [&](const Value& f) { return read_issue_fields(f, out.fields); });
    return r.finish();
}

// Jira gives a change as a pair of raw values (from, to) and a pair of display texts (fromString,
// toString). Each of the four is optional on its own, as when a field was empty before or after
// the change.
Err read_history_item(const Value& v, JiraHistoryItem& out) {
    ObjectReader r(v, "JiraHistoryItem", kWhere);
    out.field = r.required_string("field");
    out.from = r.optional_string("from");
    out.to = r.optional_string("to");
    out.from_string = r.optional_string("fromString");
    out.to_string = r.optional_string("toString");
    return r.finish();
}

Err read_history(const Value& v, JiraHistory& out) {
    ObjectReader r(v, "JiraHistory", kWhere);
    // The author may be missing, but one that is present must satisfy read_author: an author
    // object without accountId fails the entry, not just the name.
    detail::optional_record(r, "author", out.author, read_author);
    out.created = r.required_string("created");
    detail::list_or_empty(r, "items", out.items, read_history_item);
    return r.finish();
}

// Reads the history embedded in a search answer, under the key histories. The separate changelog
// request has its entries under values and is read by parse_changelog_page.
Err read_changelog(const Value& v, JiraChangelog& out) {
    ObjectReader r(v, "JiraChangelog", kWhere);
    detail::list_or_empty(r, "histories", out.histories, read_history);
    // Kept beside the list so that a caller can compare it with the number of histories received:
    // a total of 140 with 100 histories means 40 are not in this answer.
    out.total = r.optional_u64("total");
    return r.finish();
}

Err read_comment(const Value& v, JiraComment& out) {
    ObjectReader r(v, "JiraComment", kWhere);
    detail::optional_record(r, "author", out.author, read_author);
    out.created = r.required_string("created");
    out.updated = r.optional_string("updated");
    detail::optional_record(r, "updateAuthor", out.update_author, read_author);
    // Taken as whatever JSON value is there, without a check of its shape, so an unusual document
    // does not fail the comment.
    detail::optional_any(r, "body", out.body);
    return r.finish();
}

// The comment list nested in an issue's fields. parse_comment_page reads the same two keys when
// the list is the whole answer.
Err read_comment_list(const Value& v, JiraCommentList& out) {
    ObjectReader r(v, "JiraCommentList", kWhere);
    detail::list_or_empty(r, "comments", out.comments, read_comment);
    out.total = r.optional_u64("total");
    return r.finish();
}

// A smaller set than read_issue_fields, with the creator and embedded comments added. The caller
// of search_with_changelog chooses the fields itself and must include summary, or issues fail to
// read here.
Err read_activity_fields(const Value& v, JiraActivityFields& out) {
    ObjectReader r(v, "JiraActivityFields", kWhere);
    out.summary = r.required_string("summary");
    detail::optional_record(r, "status", out.status, read_status);
    detail::optional_record(r, "issuetype", out.issuetype, read_issue_type);
    detail::optional_record(r, "parent", out.parent, read_parent);
    detail::optional_record(r, "comment", out.comment, read_comment_list);
    out.created = r.optional_string("created");
    detail::optional_record(r, "creator", out.creator, read_author);
    return r.finish();
}

Err read_issue_with_activity(const Value& v, JiraIssueWithActivity& out) {
    ObjectReader r(v, "JiraIssueWithActivity", kWhere);
    out.key = r.required_string("key");
    r.required_with("fields", [&](const Value& f) { return read_activity_fields(f, out.fields); });
    // Sits beside fields, not inside it, and is sent by Jira only when the request expands
    // changelog; without it the member stays none.
    detail::optional_record(r, "changelog", out.changelog, read_changelog);
    return r.finish();
}

}  // namespace

// Declared in records.hpp, so it stays outside the unnamed namespace; the issue readers above
// reach it through that declaration. The name is required here, which parse_status_categories
// deliberately does without.
Err read_status(const Value& v, JiraStatus& out) {
    ObjectReader r(v, "JiraStatus", kWhere);
    out.name = r.required_string("name");
    out.id = r.optional_string("id");
    detail::optional_record(r, "statusCategory", out.status_category, read_category);
    return r.finish();
}

// Shared by change authors, comment authors and editors, issue creators and, in the other reader
// file, worklogs. The account id identifies the person; the display name may be missing.
Err read_author(const Value& v, JiraWorklogAuthor& out) {
    ObjectReader r(v, "JiraWorklogAuthor", kWhere);
    out.account_id = r.required_string("accountId");
    out.display_name = r.optional_string("displayName");
    return r.finish();
}

Result<JiraSearchResponse> parse_search_response(std::string_view text) {
    return detail::parse_with<JiraSearchResponse>(text, [](const Value& v, JiraSearchResponse& out) -> Err {
        ObjectReader r(v, "JiraSearchResponse", kWhere);
        // The list must be present even when nothing matches: an empty list is a valid answer, a
        // missing key is an error.
        r.required_with("issues",
                        [&](const Value& list) { return detail::read_list(list, out.issues, read_issue_raw); });
        // None means this was the last page. The search loop sends the token back unchanged as
        // nextPageToken to get the next one.
        out.next_page_token = r.optional_string("nextPageToken");
        return r.finish();
    });
}

// Same outer shape as parse_search_response, but its issues carry comments and change history.
Result<JiraSearchResponseWithActivity> parse_search_response_with_activity(std::string_view text) {
    return detail::parse_with<JiraSearchResponseWithActivity>(
        text, [](const Value& v, JiraSearchResponseWithActivity& out) -> Err {
            ObjectReader r(v, "JiraSearchResponseWithActivity", kWhere);
            r.required_with("issues", [&](const Value& list) {
                return detail::read_list(list, out.issues, read_issue_with_activity);
            });
            out.next_page_token = r.optional_string("nextPageToken");
            return r.finish();
        });
}

Result<JiraCommentPage> parse_comment_page(std::string_view text) {
    return detail::parse_with<JiraCommentPage>(text, [](const Value& v, JiraCommentPage& out) -> Err {
        ObjectReader r(v, "Page", kWhere);
        // Unlike issues in a search answer, a missing list is accepted here and reads as empty,
        // which page_by_offset takes as the end.
        detail::list_or_empty(r, "comments", out.comments, read_comment);
        out.total = r.optional_u64("total");
        return r.finish();
    });
}

Result<JiraChangelogPage> parse_changelog_page(std::string_view text) {
    return detail::parse_with<JiraChangelogPage>(text, [](const Value& v, JiraChangelogPage& out) -> Err {
        ObjectReader r(v, "Page", kWhere);
        detail::list_or_empty(r, "values", out.values, read_history);
        // A missing isLast counts as false, so paging goes on until the total is reached or an
        // empty page arrives.
        out.is_last = r.optional_bool("isLast").value_or(false);
        out.total = r.optional_u64("total");
        return r.finish();
    });
}

// Strict counterpart of parse_status_categories: here the error of one unreadable status is the
// error of the whole list.
Result<std::vector<JiraStatus>> parse_status_list(std::string_view text) {
    return detail::parse_with<std::vector<JiraStatus>>(
        text, [](const Value& v, std::vector<JiraStatus>& out) { return detail::read_list(v, out, read_status); });
}

Result<std::map<std::string, std::string>> parse_status_categories(std::string_view text) {
    auto readable =
        detail::parse_with<std::vector<JiraStatus>>(text, [](const Value& v, std::vector<JiraStatus>& out) -> Err {
            // The array is walked by hand instead of through read_list, so that an element's error
            // can be dropped in the loop. An answer that is not an array still fails as a whole.
            if (!v.is_array()) return json::type_error(v, "a sequence", kWhere);
            for (const auto& item : v.items()) {
                // Only the id and the category count here. One status Jira
                // describes oddly (a category without its key, an id that is not
                // text) is left out on its own; the others keep their categories.
                JiraStatus status;
                ObjectReader r(item, "JiraStatus", kWhere);
                status.id = r.optional_string("id");
                detail::optional_record(r, "statusCategory", status.status_category, read_category);
                // finish() returns an error or nothing, so the negation means the status read
                // well. Its name stays empty because it was never asked for, and id and category
                // may both be none, as neither is required.
                if (!r.finish()) out.push_back(std::move(status));
            }
            return std::nullopt;
        });
    if (!readable.ok()) return std::move(readable).take_error();
    // Builds the id-to-category map from the statuses that were kept.
    return status_categories(*readable);
}

Result<std::string> parse_server_info_base_url(std::string_view text) {
    return detail::parse_with<std::string>(text, [](const Value& v, std::string& out) -> Err {
        ObjectReader r(v, "ServerInfo", kWhere);
        // Writes straight into the result, as the other members of the answer are not needed.
        out = r.required_string("baseUrl");
        return r.finish();
    });
}

}  // namespace zentik::jira
