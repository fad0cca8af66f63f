/*
 * Answers what the current Jira account did between two local dates, as a time-ordered list of
 * touches plus the issues they belong to. jira_fetch_recent_touches drives it: it gets a client
 * and account id, loads the status categories, searches with changelogs, repairs cut-off
 * histories, has extract_touches turn history entries, comments and creations into events, then
 * filters by local day and sorts. A failed search or a bad date fails the call, while gaps such as
 * missing categories or unreadable stamps are noted in a partial record sent with the answer. The
 * category map is cached in the application state and shared between calls.
 */
#include "commands/jira_recent.hpp"

#include "common/text.hpp"

#include "common/utf8.hpp"

#include <algorithm>

#include "commands/jira_access.hpp"
#include "commands/jira_session.hpp"
#include "commands/jira_team.hpp"
#include "datetime/datetime.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kArrow = " \xE2\x86\x92 ";  // " → "
// Both limits count characters, not bytes, and the ellipsis comes on top: a cut field value is at
// most 40 characters plus the ellipsis.
constexpr std::size_t kFieldValueLimit = 40;
constexpr std::size_t kCommentLimit = 80;

// One whole line on standard error, written at once so parallel calls do not interleave.

bool is_time_bookkeeping(std::string_view field) {
    // Logging work writes these fields into the changelog too. Without this filter a worklog would
    // show up as an edit of the issue. The name is lowered first so that the spelling's case does
    // not matter.
    const std::string lower = text::ascii_lower(field);
    return lower == "worklogid" || lower == "timespent" || lower == "timeestimate" || lower == "remainingestimate" ||
           lower == "timeoriginalestimate";
}

std::optional<std::string> category_of(const std::optional<std::string>& status_id,
                                       const std::map<std::string, std::string>& categories) {
    // A missing id and an id the map does not hold both give nothing, which map_status_category
    // turns into "unknown" without a log line.
    if (!status_id) return std::nullopt;
    auto it = categories.find(*status_id);
    if (it == categories.end()) return std::nullopt;
    return it->second;
}

// An absent value and an empty one are treated alike. A status reads "To Do → Done", or just
// "Done" when the old name is missing. Other fields leave the old value out: "priority → High",
// "priority cleared" when just the old value is there, "priority updated" when neither is.
std::string change_label(const jira::JiraHistoryItem& item) {
    const std::string from = item.from_string.value_or("");
    const std::string to = item.to_string.value_or("");
    if (item.field == "status") {
        if (!from.empty() && !to.empty()) return from + kArrow + to;
        if (!to.empty()) return to;
        return "Status changed";
    }
    if (!to.empty()) return item.field + kArrow + truncate_chars(to, kFieldValueLimit);
    if (!from.empty()) return item.field + " cleared";
    return item.field + " updated";
}

// One history entry gives at most one touch, however many fields it changed. A status change wins
// over the others; otherwise the first field that is not time bookkeeping supplies the label. An
// entry of bookkeeping alone gives none.
void add_history_touch(const jira::JiraIssueWithActivity& issue, const jira::JiraHistory& history,
                       const std::map<std::string, std::string>& categories, std::vector<TouchEvent>& out,
                       const state::LogSink& log) {
    std::vector<const jira::JiraHistoryItem*> kept;
    for (const auto& item : history.items)
        if (!is_time_bookkeeping(item.field)) kept.push_back(&item);
    if (kept.empty()) return;

    const jira::JiraHistoryItem* status = nullptr;
    for (const auto* item : kept)
        if (item->field == "status") {
            status = item;
            break;
        }
    TouchEvent touch;
    touch.timestamp = history.created;
    touch.issue_key = issue.key;
    touch.kind = status ? "status" : "field";
    // front() is valid because an empty list has already returned.
    touch.label = change_label(status ? *status : *kept.front());
    // The ids pass through as they came even when the category map is empty; then both categories
    // read "unknown".
    if (status)
        touch.transition =
            TouchTransition{status->from, status->to, map_status_category(category_of(status->from, categories), log),
                            map_status_category(category_of(status->to, categories), log)};
    out.push_back(std::move(touch));
}

// Instant in UTC milliseconds of a Jira stamp: RFC 3339, the fraction optional,
// the offset "Z", "+hh:mm" or "+hhmm".
std::optional<datetime::SysTime> read_stamp(std::string_view text) {
    if (auto t = datetime::parse_rfc3339(text); t.ok()) return t->utc;
    // Jira writes offsets such as "+0100", without the colon RFC 3339 asks for, so this second
    // reading is needed for its usual stamps.
    if (auto t = datetime::parse_jira_started(text); t.ok()) return t->utc;
    return std::nullopt;
}

std::string quoted_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + keys[i] + "\"";
    }
    return out + "]";
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Decides just whether the fetch logs a diagnostic; the record goes out either way. A new kind of
// gap has to be added here, in diagnostic() and in to_json.
bool RecentTouchesPartial::any() const {
    return search_capped || repair_capped || status_categories_unavailable || dropped_timestamps > 0 ||
           !incomplete_issue_keys.empty();
}

std::string RecentTouchesPartial::diagnostic() const {
    return std::string("RecentTouchesPartial { search_capped: ") + flag(search_capped) +
           ", incomplete_issue_keys: " + quoted_list(incomplete_issue_keys) +
           ", repair_capped: " + flag(repair_capped) +
           ", status_categories_unavailable: " + flag(status_categories_unavailable) +
           ", dropped_timestamps: " + std::to_string(dropped_timestamps) + " }";
}

// The keys are camelCase here and in the partial record, but snake_case in touches and issues.
// Readers depend on the exact spelling.
void to_json(json::Json& j, const TouchTransition& t) {
    j = json::Json::object();
    j["fromStatusId"] = json::or_null(t.from_status_id);
    j["toStatusId"] = json::or_null(t.to_status_id);
    j["fromCategory"] = t.from_category;
    j["toCategory"] = t.to_category;
}

void to_json(json::Json& j, const TouchEvent& t) {
    j = json::Json::object();
    j["timestamp"] = t.timestamp;
    j["issue_key"] = t.issue_key;
    j["kind"] = t.kind;
    j["label"] = json::or_null(t.label);
    if (t.transition) {
        json::Json tr;
        to_json(tr, *t.transition);
        j["transition"] = std::move(tr);
    } else {
        // Written as an explicit null, so the key is present for touches of all kinds.
        j["transition"] = nullptr;
    }
}

void to_json(json::Json& j, const RecentIssueInfo& i) {
    j = json::Json::object();
    j["issue_key"] = i.issue_key;
    j["summary"] = i.summary;
    j["status"] = json::or_null(i.status);
    j["issue_type"] = json::or_null(i.issue_type);
    j["parent_key"] = json::or_null(i.parent_key);
    j["parent_summary"] = json::or_null(i.parent_summary);
}

void to_json(json::Json& j, const RecentTouchesPartial& p) {
    j = json::Json::object();
    j["searchCapped"] = p.search_capped;
    j["incompleteIssueKeys"] = p.incomplete_issue_keys;
    j["repairCapped"] = p.repair_capped;
    j["statusCategoriesUnavailable"] = p.status_categories_unavailable;
    j["droppedTimestamps"] = p.dropped_timestamps;
}

void to_json(json::Json& j, const RecentTouchesResponse& r) {
    j = json::Json::object();
    json::Json touches = json::Json::array();
    for (const auto& t : r.touches) {
        json::Json one;
        to_json(one, t);
        touches.push_back(std::move(one));
    }
    json::Json issues = json::Json::array();
    for (const auto& i : r.issues) {
        json::Json one;
        to_json(one, i);
        issues.push_back(std::move(one));
    }
    json::Json partial;
    to_json(partial, r.partial);
    j["touches"] = std::move(touches);
    j["issues"] = std::move(issues);
    j["partial"] = std::move(partial);
}

// Text within the limit comes back unchanged. Longer text is cut, loses blanks at the cut and
// gains an ellipsis: "ab cd" with limit 3 has the head "ab ", which becomes "ab…".
std::string truncate_chars(std::string_view text, std::size_t limit) {
    std::size_t chars = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        // Tested before counting, so the cut needs one character beyond the limit: with limit 3,
        // "abc" runs to the end uncut and "abcd" is cut at index 3. As continuation bytes are
        // skipped above, the cut falls on the start of a character and never splits one.
        if (chars == limit) {
            cut = i;
            break;
        }
        ++chars;
    }
    if (cut == text.size()) return std::string(text);
    const std::string_view head = text.substr(0, cut);
    const std::string_view trimmed = utf8::trim(head);
    // The pointer distance is the length of the leading blanks, so those stay and just the
    // trailing ones go. A head of blanks alone leaves the ellipsis by itself.
    const std::size_t end =
        trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - head.data()) + trimmed.size();
    return std::string(head.substr(0, end)) + "\xE2\x80\xA6";
}

std::string map_status_category(const std::optional<std::string>& key, const state::LogSink& log) {
    if (!key) return "unknown";
    const std::string& k = *key;
    if (k == "new" || k == "to-do") return "todo";
    if (k == "indeterminate" || k == "in-progress" || k == "in-flight") return "in_progress";
    if (k == "done" || k == "completed") return "done";
    if (k == "undefined") return "unknown";
    // Reached for a key outside the lists above; a null key and "undefined" give the same answer
    // silently.
    log("[recent-work] unrecognised status category key: " + k);
    return "unknown";
}

std::string comment_label(const std::optional<json::Json>& body) {
    const std::string text = body ? jira::extract_adf_text(*body) : std::string();
    // Trimmed before truncating, so leading blanks do not use up the limit. A missing body or one
    // without text gives the bare label.
    const std::string_view trimmed = utf8::trim(text);
    if (trimmed.empty()) return "Commented";
    return "Commented: \xC2\xAB" + truncate_chars(trimmed, kCommentLimit) + "\xC2\xBB";
}

// Touches come out issue by issue, not in time order, and without regard to dates. Issue details
// are added even for an issue with no touch; the caller drops those after its day filter.
ExtractedTouches extract_touches(const std::vector<jira::JiraIssueWithActivity>& issues, const std::string& account_id,
                                 const std::map<std::string, std::string>& status_categories,
                                 const state::LogSink& log) {
    ExtractedTouches out;
    for (const auto& issue : issues) {
        if (issue.changelog)
            for (const auto& history : issue.changelog->histories)
                if (history.author && history.author->account_id == account_id)
                    add_history_touch(issue, history, status_categories, out.touches, log);

        if (issue.fields.comment)
            for (const auto& comment : issue.fields.comment->comments) {
                // The account's own comment counts at its creation, even if edited later. Someone
                // else's counts when this account was its last editor, at the time of that edit.
                // So a comment gives one touch at most.
                std::optional<std::string> stamp;
                if (comment.author && comment.author->account_id == account_id)
                    stamp = comment.created;
                else if (comment.update_author && comment.update_author->account_id == account_id && comment.updated)
                    stamp = comment.updated;
                if (!stamp) continue;
                out.touches.push_back(
                    TouchEvent{*stamp, issue.key, "comment", comment_label(comment.body), std::nullopt});
            }

        if (issue.fields.created && issue.fields.creator && issue.fields.creator->account_id == account_id)
            out.touches.push_back(
                TouchEvent{*issue.fields.created, issue.key, "created", std::string("Issue created"), std::nullopt});

        RecentIssueInfo info;
        info.issue_key = issue.key;
        info.summary = issue.fields.summary;
        if (issue.fields.status) info.status = issue.fields.status->name;
        if (issue.fields.issuetype) info.issue_type = issue.fields.issuetype->name;
        if (issue.fields.parent) {
            info.parent_key = issue.fields.parent->key;
            if (issue.fields.parent->fields) info.parent_summary = issue.fields.parent->fields->summary;
        }
        out.issues.push_back(std::move(info));
    }
    return out;
}

namespace {

// The status id -> category map: the cached one, or one fetched now and
// cached when it holds anything. A failure only marks the answer partial.
std::map<std::string, std::string> session_status_categories(state::AppState& st, const jira::JiraClient& client,
                                                             RecentTouchesPartial& partial) {
    // Failed and empty fetches are not cached, so the next call asks Jira again.
    if (auto cached = st.status_category_cache.get()) return *cached;
    auto fetched = client.status_categories();
    if (!fetched.ok()) {
        st.log("[recent-work] status categories unavailable: " + jira::mask_quoted_values(fetched.error()));
        partial.status_categories_unavailable = true;
        return {};
    }
    if (fetched->empty()) {
        st.log("[recent-work] status categories came back empty");
        partial.status_categories_unavailable = true;
        return {};
    }
    // Stored only for the connection the client speaks for, under the lock the
    // connection changes hold while they clear both caches.
    st.account_id_cache.with([&](std::optional<std::string>&) {
        // If the connection changed during the fetch, the map is still returned for this answer
        // but is not left behind for the new connection.
        if (client_serves(st.jira_config_copy(), client)) st.status_category_cache.set(*fetched);
    });
    return std::move(fetched).value();
}

// Must cover what extract_touches reads. A field left out here would arrive absent, and its
// touches or details would vanish without an error.
const std::vector<std::string>& activity_fields() {
    static const std::vector<std::string> fields = {"summary", "status",  "issuetype", "parent",
                                                    "comment", "created", "creator"};
    return fields;
}

}  // namespace

Result<RecentTouchesResponse> jira_fetch_recent_touches(Context& ctx, std::string from, std::string to) {
    state::AppState& st = *ctx.state;
    ZK_TRY_ASSIGN(auto client, client_for_state(st));
    ZK_TRY_ASSIGN(auto account_id, session_account_id(st, client));

    RecentTouchesResponse answer;
    RecentTouchesPartial& partial = answer.partial;
    const auto categories = session_status_categories(st, client, partial);

    auto first = datetime::parse_date(from);
    if (!first.ok()) return prefixed("Invalid date '" + from + "': ", std::move(first).take_error());
    auto last = datetime::parse_date(to);
    if (!last.ok()) return prefixed("Invalid date '" + to + "': ", std::move(last).take_error());
    // Jira's updatedBy works in the site's zone, not ours: ask one day wider
    // on each side and keep only our local dates below.
    const date::year_month_day query_from{date::sys_days(*first) - date::days(1)};
    // Going through sys_days carries over month ends: 2024-03-01 alone asks for 2024-02-29 to
    // 2024-03-02.
    const date::year_month_day query_to{date::sys_days(*last) + date::days(1)};

    ZK_TRY(validate_account_id(account_id));
    const std::string jql = "issueKey IN updatedBy(" + jira::jql_quote(account_id) + ", " +
                            jira::jql_quote(datetime::format_date(query_from)) + ", " +
                            jira::jql_quote(datetime::format_date(query_to)) + ") ORDER BY updated DESC";

    ZK_TRY_ASSIGN(auto found, client.search_with_changelog(jql, activity_fields()));
    // With the newest updates first, a capped search loses the issues updated longest ago.
    partial.search_capped = found.hit_cap;
    std::vector<jira::JiraIssueWithActivity> issues = std::move(found.items);

    // Has to run before extraction, which reads the histories. The set lists a key once and in
    // sorted order.
    std::set<std::string> incomplete;
    repair_truncated_histories(issues, client, incomplete, partial);
    partial.incomplete_issue_keys.assign(incomplete.begin(), incomplete.end());

    ExtractedTouches extracted = extract_touches(issues, account_id, categories, st.log_sink);

    // Keeps the parsed instant beside the touch, since stamps with different offsets would sort
    // wrongly as text.
    struct Kept {
        std::int64_t ms;
        TouchEvent touch;
    };
    std::vector<Kept> kept;
    const date::time_zone* zone = st.clock->zone();
    const date::sys_days day_from(*first);
    const date::sys_days day_to(*last);
    for (auto& touch : extracted.touches) {
        auto instant = read_stamp(touch.timestamp);
        if (!instant) {
            st.log("[recent-work] unparseable timestamp dropped: " + touch.timestamp);
            // Counted before the day filter, as an unreadable stamp cannot be placed on a day.
            ++partial.dropped_timestamps;
            continue;
        }
        // Both end days are included. In a zone one hour ahead of UTC, 2024-03-05T23:30Z is 00:30
        // on 6 March and belongs to that day.
        const date::sys_days local(datetime::local_date(*instant, zone));
        if (local < day_from || local > day_to) continue;
        kept.push_back(Kept{datetime::to_epoch_ms(*instant), std::move(touch)});
    }
    if (partial.dropped_timestamps > 0)
        st.log("[recent-work] " + std::to_string(partial.dropped_timestamps) +
               " touch(es) dropped for unparseable timestamps");
    // Oldest first; touches at the same instant keep their extraction order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.ms < b.ms; });

    std::set<std::string> touched;
    answer.touches.reserve(kept.size());
    for (auto& k : kept) {
        // The key is copied before the touch is moved away on the next line.
        touched.insert(k.touch.issue_key);
        answer.touches.push_back(std::move(k.touch));
    }
    // Keeps the search's order for the issues that still have a touch in the range.
    for (auto& info : extracted.issues)
        if (touched.count(info.issue_key)) answer.issues.push_back(std::move(info));

    if (partial.any()) st.log("[recent-work] result is partial: " + partial.diagnostic());
    return answer;
}

}  // namespace zentik::commands
