/*
 * Keeps issues and their worklogs in memory and answers Jira's search and worklog requests from
 * them. The constructor routes the search, adding an issue routes its list and add requests, and
 * each stored worklog gets routes of its own for reading, changing and deleting. Handlers and the
 * test's own calls share one store, guarded by m_. Other settings delay, hold, garble or replace
 * answers, mostly after the change is stored, so a test can see how a client copes when the store
 * and the answer disagree.
 */
#include "support/fake_jira_worklogs.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace zentik::testing {

namespace {

constexpr const char* kIssuePrefix = "/rest/api/3/issue/";

// Days from 1970-01-01 to a Gregorian date. Years are counted from March, which puts the leap day
// last: 2024-06-01 has era 5, yoe 24, doy 92 and doe 8858, and 5 * 146097 + 8858 - 719468 = 19875.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too; plain division would put year -1 in era 0 and make yoe
    // negative, which an unsigned cannot hold.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before a month counted from March: June is month 3, and (153 * 3 + 2) / 5 = 92 = 31 +
    // 30 + 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of days_from_civil(): 19875 leads back through doe 8858, yoe 24, doy 92 and mp 3 to
// 2024-06-01.
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing. The leap day that closes the first four years, doe
    // 1460, gives 1459 / 365 = 3; without the correction it would fall into year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Jira's start form "2024-03-05T09:07:00.000+0100" as epoch milliseconds.
std::optional<long long> started_ms(const std::string& s) {
    int y, mo, d, h, mi, sec, ms, oh, om;
    char sign;
    // All ten fields must be read: a time without milliseconds, with "Z" or with "+01:00" yields
    // fewer and gives nullopt.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d%2d", &y, &mo, &d, &h, &mi, &sec, &ms, &sign, &oh,
                    &om) != 10)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 09:07 at +0100 is 08:07 UTC, so the example above
    // comes to 1709626020000.
    const long long offset = (oh * 60LL + om) * 60 * (sign == '-' ? -1 : 1);
    const long long secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                           h * 3600LL + mi * 60LL + sec - offset;
    return secs * 1000 + ms;
}

// Jira keeps a worklog's start to the whole second and answers it with
// ".000": the milliseconds of "2024-03-05T09:07:00.250+0100" are dropped.
nlohmann::json whole_second(const nlohmann::json& started) {
    if (!started.is_string()) return started;
    std::string s = started.get<std::string>();
    auto dot = s.find('.', s.find('T'));
    // A value without a 'T', a dot after it or three characters after that dot goes back
    // unchanged.
    if (dot == std::string::npos || dot + 4 > s.size()) return started;
    s.replace(dot + 1, 3, "000");
    return s;
}

std::string encode_segment(const std::string& v) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: the high nibble indexes `hex`, and a negative char would index
    // before it. A slash becomes "%2F".
    for (unsigned char c : v) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

nlohmann::json adf(const std::string& text) {
    return {{"type", "doc"},
            {"version", 1},
            {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}};
}

// The quoted literals after `marker`, up to the closing parenthesis.
std::vector<std::string> quoted_after(const std::string& jql, const std::string& marker) {
    std::vector<std::string> out;
    auto at = jql.find(marker);
    if (at == std::string::npos) return out;
    // The first ')' ends the list, so the literals must hold neither a parenthesis nor an escaped
    // quote. From key in ("A-1", "A-2") come A-1 and A-2.
    const auto end = jql.find(')', at);
    for (auto p = jql.find('"', at); p != std::string::npos && p < end;) {
        const auto close = jql.find('"', p + 1);
        if (close == std::string::npos) break;
        out.push_back(jql.substr(p + 1, close - p - 1));
        p = jql.find('"', close + 1);
    }
    return out;
}

}  // namespace

FakeJiraWorklogs::FakeJiraWorklogs(FakeJira& jira, std::string my_account_id, std::string my_name)
    : jira_(jira), me_(std::move(my_account_id)), my_name_(std::move(my_name)) {
    // The handlers hold `this`, so this object must outlive the requests that the server passes to
    // them.
    jira_.route("POST", FakeJira::kSearch, [this](const RecordedRequest& r) { return search(r); });
}

std::string FakeJiraWorklogs::worklog_path(const std::string& issue_key) {
    return kIssuePrefix + encode_segment(issue_key) + "/worklog";
}

void FakeJiraWorklogs::add_issue(const std::string& key, const std::string& summary, nlohmann::json fields) {
    {
        std::lock_guard l(m_);
        // Adding a key again replaces the issue but keeps its place in the search order and its
        // worklogs.
        if (!issues_.count(key)) issue_order_.push_back(key);
        issues_[key] = jira_shapes::issue(key, summary, std::move(fields));
        // Creates an empty list for a new key and leaves an existing one as it is.
        worklogs_[key];
    }
    // Routes are registered after m_ is released, as in seed() and add(), so m_ is not held while
    // calling into the server, whose handlers take it themselves.
    jira_.route("GET", worklog_path(key), [this, key](const RecordedRequest& r) { return list(key, r); });
    jira_.route("POST", worklog_path(key), [this, key](const RecordedRequest& r) { return add(key, r); });
}

void FakeJiraWorklogs::set_status(const std::string& key, const std::string& status) {
    std::lock_guard l(m_);
    auto it = issues_.find(key);
    // Replaces the whole status object, so other keys it had are gone. An unknown issue is
    // ignored.
    if (it != issues_.end()) it->second["fields"]["status"] = {{"name", status}};
}

// The caller holds m_, because stamp_ is shared. A stamp_ of 61 gives
// "2024-06-01T12:01:01.000+0000".
std::string FakeJiraWorklogs::next_updated() {
    // A distinct stamp per change, a second apart, from 2024-06-01 12:00 UTC on.
    const long long secs = days_from_civil(2024, 6, 1) * 86400 + 12 * 3600 + stamp_++;
    long long y;
    unsigned m, d;
    civil_from_days(secs / 86400, y, m, d);
    const long long rest = secs % 86400;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.000+0000", y, m, d, rest / 3600,
                  rest / 60 % 60, rest % 60);
    return buf;
}

// Stores directly, without what add() does: `started` is neither checked nor cut to the second,
// the comment form is not applied, and planned failures and delays are left alone.
std::string FakeJiraWorklogs::seed(const std::string& issue_key, const std::string& account_id,
                                   const std::string& started, long long seconds, std::optional<std::string> comment,
                                   std::optional<std::string> display_name) {
    std::string id;
    {
        std::lock_guard l(m_);
        id = std::to_string(next_id_++);
        nlohmann::json author = {{"accountId", account_id}, {"active", true}};
        if (display_name) author["displayName"] = *display_name;
        // An issue not yet added gets issueId "0". Its worklog has its own routes, but the list
        // and add routes come from add_issue().
        nlohmann::json w = {{"id", id},
                            {"issueId", issues_.count(issue_key) ? issues_[issue_key]["id"] : nlohmann::json("0")},
                            {"author", author},
                            {"started", started},
                            {"timeSpentSeconds", seconds},
                            {"updated", next_updated()}};
        w["created"] = w["updated"];
        if (comment) w["comment"] = adf(*comment);
        worklogs_[issue_key].push_back(std::move(w));
    }
    route_worklog(issue_key, id);
    return id;
}

// Changes the store without a request. The new stamp lets a client that compares `updated` notice;
// an unknown id changes nothing.
void FakeJiraWorklogs::edit(const std::string& worklog_id, long long seconds) {
    std::lock_guard l(m_);
    for (auto& [key, list] : worklogs_)
        for (auto& w : list)
            if (w["id"] == worklog_id) {
                w["timeSpentSeconds"] = seconds;
                w["updated"] = next_updated();
            }
}

void FakeJiraWorklogs::remove(const std::string& worklog_id) {
    std::lock_guard l(m_);
    // The worklog's routes stay registered; they look it up by id and then answer 404.
    for (auto& [key, list] : worklogs_)
        std::erase_if(list, [&](const nlohmann::json& w) { return w["id"] == worklog_id; });
}

std::vector<nlohmann::json> FakeJiraWorklogs::worklogs(const std::string& issue_key) const {
    std::lock_guard l(m_);
    auto it = worklogs_.find(issue_key);
    return it == worklogs_.end() ? std::vector<nlohmann::json>{} : it->second;
}

std::size_t FakeJiraWorklogs::worklog_count() const {
    std::lock_guard l(m_);
    std::size_t n = 0;
    for (const auto& [key, list] : worklogs_) n += list.size();
    return n;
}

// The upper limit for pages of list(): a request's maxResults can lower it but not raise it.
// search() does not use it.
void FakeJiraWorklogs::set_page_size(std::size_t n) {
    std::lock_guard l(m_);
    page_size_ = n;
}

// A held add is still stored; its reply alone is wrapped in Reply::held.
void FakeJiraWorklogs::hold_adds(bool hold) {
    std::lock_guard l(m_);
    hold_adds_ = hold;
}

// This wait comes after storing, so list() can show the worklog before the answer goes out.
void FakeJiraWorklogs::delay_adds(long long milliseconds) {
    std::lock_guard l(m_);
    add_delay_ms_ = milliseconds;
}

// This wait comes before storing, so the worklog stays invisible while its request is under way.
void FakeJiraWorklogs::delay_stores(long long milliseconds) {
    std::lock_guard l(m_);
    store_delay_ms_ = milliseconds;
}

// The next n adds store their worklog but answer 201 with `body`. An add that takes a non-empty
// word from plan_adds() does not use up the count.
void FakeJiraWorklogs::garble_adds(std::size_t n, std::string body) {
    std::lock_guard l(m_);
    garbled_adds_ = n;
    garbled_body_ = std::move(body);
}

// Each add that passes the checks takes one word from the front. "refused" answers 400 and stores
// nothing, "garbled" stores and answers HTML, an empty word leaves the choice to garble_adds(),
// and another word skips garbling.
void FakeJiraWorklogs::plan_adds(std::vector<std::string> answers) {
    std::lock_guard l(m_);
    planned_adds_ = std::move(answers);
}

// The handlers carry key and id and not a pointer, because later adds and removals can move or
// destroy the entries.
void FakeJiraWorklogs::route_worklog(const std::string& key, const std::string& id) {
    const std::string path = worklog_path(key) + "/" + encode_segment(id);
    jira_.route("GET", path, [this, key, id](const RecordedRequest&) {
        std::lock_guard l(m_);
        const nlohmann::json* w = find(key, id);
        if (!w) return Reply::json(jira_shapes::error({"Cannot find worklog with id: " + id}).dump(), 404);
        return Reply::json(w->dump());
    });
    jira_.route("PUT", path, [this, key, id](const RecordedRequest& r) { return update(key, id, r); });
    jira_.route("DELETE", path, [this, key, id](const RecordedRequest&) { return erase(key, id); });
}

// The caller holds m_ for as long as it uses the pointer, which leads into the list and may dangle
// after the next push or erase.
nlohmann::json* FakeJiraWorklogs::find(const std::string& key, const std::string& id) {
    auto it = worklogs_.find(key);
    if (it == worklogs_.end()) return nullptr;
    for (auto& w : it->second)
        if (w["id"] == id) return &w;
    return nullptr;
}

Reply FakeJiraWorklogs::search(const RecordedRequest& r) {
    // Exceptions are turned off here, so bad JSON becomes a discarded value and then a 400.
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.contains("jql"))
        return Reply::json(jira_shapes::error({"Bad search"}).dump(), 400);
    const std::string jql = body["jql"].get<std::string>();
    const std::size_t page = body.value("maxResults", 50);
    // The token is the decimal offset written below. Hits are collected anew for each request, so
    // a change between two pages can shift what an offset points to.
    const std::size_t offset =
        body.contains("nextPageToken") ? std::stoul(body["nextPageToken"].get<std::string>()) : 0;

    std::vector<nlohmann::json> hits;
    {
        std::lock_guard l(m_);
        // Queries are recognised by fixed text and not parsed, so spacing matters. The first form
        // that fits decides, and further conditions are ignored.
        if (jql.find("assignee = currentUser()") != std::string::npos) {
            // Every known issue counts as assigned to the credentials' user.
            for (const auto& key : issue_order_) hits.push_back(issues_[key]);
        } else if (jql.rfind("key in (", 0) == 0) {
            // Hits follow the order of the query's list, and unknown keys are skipped.
            for (const auto& key : quoted_after(jql, "key in ("))
                if (issues_.count(key)) hits.push_back(issues_[key]);
        } else {
            // Issues holding a worklog of one of the authors; the dates are left to the caller.
            std::set<std::string> authors;
            if (jql.find("worklogAuthor = currentUser()") != std::string::npos) authors.insert(me_);
            for (const auto& a : quoted_after(jql, "worklogAuthor in (")) authors.insert(a);
            // The opening quote keeps this form apart from the currentUser() one above.
            if (auto at = jql.find("worklogAuthor = \""); at != std::string::npos) {
                const auto start = at + std::string("worklogAuthor = \"").size();
                authors.insert(jql.substr(start, jql.find('"', start) - start));
            }
            // Walking issue_order_ keeps the order steady across pages and lists an issue once,
            // however many of its worklogs match.
            for (const auto& key : issue_order_) {
                bool logged = false;
                for (const auto& w : worklogs_[key])
                    logged = logged || authors.count(w["author"]["accountId"].get<std::string>());
                if (logged) hits.push_back(issues_[key]);
            }
        }
    }
    std::vector<nlohmann::json> slice;
    for (std::size_t i = offset; i < hits.size() && i < offset + page; ++i) slice.push_back(hits[i]);
    std::optional<std::string> token;
    // With 120 hits and pages of 50 the tokens are "50" and "100"; at offset 100, 150 < 120 fails
    // and the page is marked last.
    if (offset + page < hits.size()) token = std::to_string(offset + page);
    return Reply::json(jira_shapes::search_page(slice, token).dump());
}

Reply FakeJiraWorklogs::list(const std::string& key, const RecordedRequest& r) {
    std::lock_guard l(m_);
    std::optional<long long> after, before;
    if (auto a = r.param("startedAfter")) after = std::stoll(*a);
    if (auto b = r.param("startedBefore")) before = std::stoll(*b);
    std::vector<nlohmann::json> matching;
    for (const auto& w : worklogs_[key]) {
        auto ms = started_ms(w["started"].get<std::string>());
        // Both bounds are inclusive, in epoch milliseconds. A start that cannot be parsed fails a
        // given bound but is listed when there is none.
        if (after && (!ms || *ms < *after)) continue;
        if (before && (!ms || *ms > *before)) continue;
        matching.push_back(w);
    }
    const std::size_t start = r.param("startAt") ? std::stoul(*r.param("startAt")) : 0;
    std::size_t max = page_size_;
    if (auto m = r.param("maxResults")) max = std::min<std::size_t>(max, std::stoul(*m));
    // `total` counts what the time filter left, so a client can page by it.
    nlohmann::json out = {{"startAt", start}, {"maxResults", max}, {"total", matching.size()}};
    out["worklogs"] = nlohmann::json::array();
    for (std::size_t i = start; i < matching.size() && i < start + max; ++i) out["worklogs"].push_back(matching[i]);
    return Reply::json(out.dump());
}

// Checks, waits, stores, registers the routes and then picks the answer. A stored worklog stays
// even when the client is told of a failure, so a client that just repeats the request creates a
// second one.
Reply FakeJiraWorklogs::add(const std::string& key, const RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.contains("started") || !body.contains("timeSpentSeconds"))
        return Reply::json(jira_shapes::error({"Worklog must have started and timeSpentSeconds"}).dump(), 400);
    if (!started_ms(body["started"].get<std::string>()))
        return Reply::json(jira_shapes::error({}, {{"started", "Invalid start date"}}).dump(), 400);
    long long store_delay_ms = 0;
    {
        // The delay is copied under the lock and slept without it, so the store stays usable
        // meanwhile.
        std::lock_guard l(m_);
        store_delay_ms = store_delay_ms_;
    }
    if (store_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(store_delay_ms));
    nlohmann::json w;
    bool hold = false;
    std::optional<std::string> garbled;
    long long delay_ms = 0;
    {
        std::lock_guard l(m_);
        hold = hold_adds_;
        delay_ms = add_delay_ms_;
        std::string planned;
        if (!planned_adds_.empty()) {
            planned = planned_adds_.front();
            planned_adds_.erase(planned_adds_.begin());
        }
        // Leaves before an id or a stamp is used up.
        if (planned == "refused")
            return Reply::json(jira_shapes::error({}, {{"timeLogged", "Worklog refused"}}).dump(), 400);
        if (planned == "garbled") {
            garbled = "<html>upstream answer cut</html>";
        } else if (planned.empty() && garbled_adds_ > 0) {
            --garbled_adds_;
            garbled = garbled_body_;
        }
        // Ids come from the counter that seed() uses too, so the two cannot clash.
        w = {{"id", std::to_string(next_id_++)},
             {"issueId", issues_[key]["id"]},
             {"author", {{"accountId", me_}, {"displayName", my_name_}, {"active", true}}},
             {"started", whole_second(body["started"])},
             {"timeSpentSeconds", body["timeSpentSeconds"]},
             {"updated", next_updated()}};
        w["created"] = w["updated"];
        if (body.contains("comment")) {
            auto kept = kept_comment(body["comment"]);
            if (!kept.is_null()) w["comment"] = std::move(kept);
        }
        // Copied and not moved, because the route and the reply below still need w after m_ is
        // released.
        worklogs_[key].push_back(w);
    }
    route_worklog(key, w["id"].get<std::string>());
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // A gateway failure wins over a garbled body and is not held.
    if (auto gateway = gateway_answer("POST")) return *gateway;
    Reply reply = Reply::json(garbled ? *garbled : w.dump(), 201);
    return hold ? Reply::held(reply) : reply;
}

Reply FakeJiraWorklogs::update(const std::string& key, const std::string& id, const RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    std::lock_guard l(m_);
    nlohmann::json* w = find(key, id);
    // The lookup comes first, so an unknown id answers 404 even when the body is bad.
    if (!w) return Reply::json(jira_shapes::error({"Cannot find worklog with id: " + id}).dump(), 404);
    if (body.is_discarded()) return Reply::json(jira_shapes::error({"Bad worklog"}).dump(), 400);
    // Keys absent from the body keep their stored values.
    for (const char* field : {"started", "timeSpentSeconds"})
        if (body.contains(field)) (*w)[field] = body[field];
    if (body.contains("comment")) {
        auto kept = kept_comment(body["comment"]);
        if (kept.is_null())
            w->erase("comment");
        else
            (*w)["comment"] = std::move(kept);
    }
    // Replaces the raw value that the loop above has just stored.
    if (body.contains("started")) (*w)["started"] = whole_second(body["started"]);
    (*w)["updated"] = next_updated();
    auto answer = Reply::json(w->dump());
    // m_ is already held, and gateway_answer() would lock it a second time. The change above stays
    // whichever answer goes out.
    if (auto gateway = gateway_answer_locked("PUT")) return *gateway;
    return answer;
}

Reply FakeJiraWorklogs::erase(const std::string& key, const std::string& id) {
    std::lock_guard l(m_);
    if (!find(key, id)) return Reply::json(jira_shapes::error({"Cannot find worklog with id: " + id}).dump(), 404);
    // The worklog is gone even if a gateway failure follows, so a repeated DELETE gets 404.
    std::erase_if(worklogs_[key], [&](const nlohmann::json& w) { return w["id"] == id; });
    if (auto gateway = gateway_answer_locked("DELETE")) return *gateway;
    return Reply::empty(204);
}

// Applies to the next n changes made with this method. Calling it again replaces status and count,
// and 0 ends the failures.
void FakeJiraWorklogs::gateway_fails_after_store(const std::string& method, int status, std::size_t n) {
    std::lock_guard l(m_);
    gateway_failures_[method] = {status, n};
}

std::optional<Reply> FakeJiraWorklogs::gateway_answer(const std::string& method) {
    std::lock_guard l(m_);
    return gateway_answer_locked(method);
}

std::optional<Reply> FakeJiraWorklogs::gateway_answer_locked(const std::string& method) {
    auto it = gateway_failures_.find(method);
    if (it == gateway_failures_.end() || it->second.second == 0) return std::nullopt;
    --it->second.second;
    const int status = it->second.first;
    // 504 has its own title; another status is called "Bad Gateway", which fits 502.
    const std::string title = std::to_string(status) + (status == 504 ? " Gateway Timeout" : " Bad Gateway");
    return Reply::text(status,
                       "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>",
                       "text/html");
}

// Affects comments sent from now on; stored ones stay as they are.
void FakeJiraWorklogs::set_comment_form(CommentForm form) {
    std::lock_guard l(m_);
    comment_form_ = form;
}

// The caller holds m_. A comment that is not an object with `content` goes back unchanged.
nlohmann::json FakeJiraWorklogs::kept_comment(const nlohmann::json& comment) const {
    if (comment_form_ == CommentForm::AsSent || !comment.is_object() || !comment.contains("content")) return comment;
    nlohmann::json out = comment;
    bool any_text = false;
    for (auto& block : out["content"]) {
        if (!block.is_object() || !block.contains("content")) continue;
        nlohmann::json inline_nodes = nlohmann::json::array();
        for (const auto& node : block["content"]) {
            if (!node.is_object() || node.value("type", "") != "text" || !node.contains("text")) {
                inline_nodes.push_back(node);
                continue;
            }
            std::string text = node["text"].get<std::string>();
            if (comment_form_ == CommentForm::Trimmed) {
                const auto first = text.find_first_not_of(" \t\r\n");
                text = first == std::string::npos ? std::string()
                                                  : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
                // "  hi " becomes "hi", and a text of blanks alone loses its node.
                if (!text.empty()) inline_nodes.push_back({{"type", "text"}, {"text", text}});
                continue;
            }
            // A line break (LF, CRLF or CR) becomes a node of its own.
            std::string line;
            // An empty line makes no text node: "a\n\nb" gives a, two breaks and b.
            auto flush = [&] {
                if (!line.empty()) inline_nodes.push_back({{"type", "text"}, {"text", line}});
                line.clear();
            };
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' || text[i] == '\n') {
                    // Steps over the LF of a CRLF, which would otherwise count as a second break.
                    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                    flush();
                    inline_nodes.push_back({{"type", "hardBreak"}});
                } else {
                    line += text[i];
                }
            }
            flush();
        }
        for (const auto& node : inline_nodes)
            if (node.value("type", "") == "text") any_text = true;
        block["content"] = std::move(inline_nodes);
    }
    // Null means no comment is left: add() then omits the key and update() erases the stored one.
    if (comment_form_ == CommentForm::Trimmed && !any_text) return nullptr;
    return out;
}

}  // namespace zentik::testing
