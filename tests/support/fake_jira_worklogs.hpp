#pragma once
// Jira's issues and worklogs kept in memory on a FakeJira, so that pushes,
// imports and edits meet a Jira that remembers: worklogs added, changed or
// deleted through the REST calls (or seeded by a test) are what later lists
// and searches answer. Worklog lists are paged like Jira's (startAt,
// maxResults, total) and filtered by startedAfter and startedBefore; starts
// are kept to the whole second, as Jira keeps them.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_jira.hpp"

namespace zentik::testing {

class FakeJiraWorklogs {
public:
    // Serves the search and the worklog calls of `jira`; worklogs added through
    // the REST call are written by `my_account_id` (the credentials' user).
    FakeJiraWorklogs(FakeJira& jira, std::string my_account_id, std::string my_name = "Mia Krystof");

    // "/rest/api/3/issue/{key}/worklog" (the key encoded as one path segment).
    static std::string worklog_path(const std::string& issue_key);

    // An issue Jira knows; `fields` is merged over its summary (status, parent, ...).
    void add_issue(const std::string& key, const std::string& summary,
                   nlohmann::json fields = nlohmann::json::object());
    // A worklog already in Jira; answers its id. `started` is in Jira's form.
    std::string seed(const std::string& issue_key, const std::string& account_id, const std::string& started,
                     long long seconds, std::optional<std::string> comment = std::nullopt,
                     std::optional<std::string> display_name = "Someone");
    // The issue moved to another status (a transition).
    void set_status(const std::string& key, const std::string& status);
    // Someone changed the worklog in Jira: new length and a new `updated` stamp.
    void edit(const std::string& worklog_id, long long seconds);
    // Someone deleted it in Jira.
    void remove(const std::string& worklog_id);

    // The worklogs Jira holds on an issue, in the order they were added.
    std::vector<nlohmann::json> worklogs(const std::string& issue_key) const;
    std::size_t worklog_count() const;
    // Worklogs per page of a list (Jira's default is 5000).
    void set_page_size(std::size_t n);
    // Every answer to an added worklog is held until the server releases it (Jira stores it at once).
    void hold_adds(bool hold);
    // The next `n` added worklogs are stored, but answered 201 with this body
    // instead of the worklog (an answer lost on the way: unreadable, truncated).
    void garble_adds(std::size_t n, std::string body);
    // Every added worklog is stored at once but answered only after this long.
    void delay_adds(long long milliseconds);
    // Every added worklog is stored only after this long (a slow Jira): a
    // list read meanwhile does not show it.
    void delay_stores(long long milliseconds);
    // How the next adds are answered, one entry each, before the rules above:
    // "stored" (as usual), "garbled" (stored, answered 201 with an unreadable
    // body) or "refused" (not stored, answered 400).
    void plan_adds(std::vector<std::string> answers);
    // The next `n` requests of `method` (POST, PUT or DELETE of a worklog) are
    // carried out, but a gateway answers them with `status` (502, 504) and a
    // page of its own: Jira acted, the client cannot know it.
    void gateway_fails_after_store(const std::string& method, int status, std::size_t n = 1);

    // How Jira keeps a worklog's comment: as sent, with every line break as a
    // `hardBreak` node between text nodes, or with the text trimmed at both
    // ends (a comment left empty is dropped).
    enum class CommentForm { AsSent, HardBreaks, Trimmed };
    void set_comment_form(CommentForm form);

private:
    Reply search(const RecordedRequest& r);
    Reply list(const std::string& key, const RecordedRequest& r);
    Reply add(const std::string& key, const RecordedRequest& r);
    Reply update(const std::string& key, const std::string& id, const RecordedRequest& r);
    Reply erase(const std::string& key, const std::string& id);
    void route_worklog(const std::string& key, const std::string& id);
    std::optional<Reply> gateway_answer(const std::string& method);
    std::optional<Reply> gateway_answer_locked(const std::string& method);
    nlohmann::json kept_comment(const nlohmann::json& comment) const;
    std::string next_updated();
    nlohmann::json* find(const std::string& key, const std::string& id);

    FakeJira& jira_;
    std::string me_;
    std::string my_name_;
    mutable std::mutex m_;
    std::vector<std::string> issue_order_;
    std::map<std::string, nlohmann::json> issues_;
    std::map<std::string, std::vector<nlohmann::json>> worklogs_;
    long long next_id_ = 10000;
    long long stamp_ = 0;
    std::size_t page_size_ = 5000;
    bool hold_adds_ = false;
    std::size_t garbled_adds_ = 0;
    long long add_delay_ms_ = 0;
    long long store_delay_ms_ = 0;
    std::string garbled_body_;
    std::vector<std::string> planned_adds_;
    std::map<std::string, std::pair<int, std::size_t>> gateway_failures_;
    CommentForm comment_form_ = CommentForm::AsSent;
};

}  // namespace zentik::testing
