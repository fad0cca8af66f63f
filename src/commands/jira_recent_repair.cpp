// Search hits carry only the first part of a long changelog and the first
// comments; a touch in the missing part would be lost. This fetches the full
// lists of the issues that came back truncated before touches are extracted.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "commands/jira_recent.hpp"
#include "jira/text.hpp"

namespace zentik::commands {

namespace {

// This limits issues, not requests: an issue short of both its changelog and its comments counts
// once but needs two jobs, so 30 issues can mean 60 jobs.
constexpr std::size_t kIssuesRepaired = 30;
constexpr std::size_t kJobsInFlight = 6;

// Without a total there is nothing to compare with, so the list counts as complete. 20 entries of
// a total of 35 are truncated, 20 of 20 are not.
template <class Entries>
bool truncated(const Entries& entries, const std::optional<std::uint64_t>& total) {
    return total && entries.size() < *total;
}

bool changelog_truncated(const jira::JiraIssueWithActivity& issue) {
    return issue.changelog && truncated(issue.changelog->histories, issue.changelog->total);
}

bool comments_truncated(const jira::JiraIssueWithActivity& issue) {
    return issue.fields.comment && truncated(issue.fields.comment->comments, issue.fields.comment->total);
}

enum class Kind { Changelog, Comments };

// `position` is an index into the issue vector, so that vector must keep its size and order until
// the results have been applied.
struct Job {
    std::size_t position;
    Kind kind;
    std::string key;
};

struct JobResult {
    std::size_t position;
    Kind kind;
    std::string key;
    // The string alternative holds the error text of a failed fetch.
    std::variant<jira::Capped<jira::JiraHistory>, jira::Capped<jira::JiraComment>, std::string> outcome;
};

// A failed fetch becomes an ordinary result, so one issue's error does not stop the remaining
// jobs.
JobResult run_job(const jira::JiraClient& client, const Job& job) {
    JobResult r{job.position, job.kind, job.key, std::string()};
    if (job.kind == Kind::Changelog) {
        auto list = client.issue_changelog(job.key);
        if (list.ok())
            r.outcome = std::move(list).value();
        else
            r.outcome = list.error();
    } else {
        auto list = client.issue_comments(job.key);
        if (list.ok())
            r.outcome = std::move(list).value();
        else
            r.outcome = list.error();
    }
    return r;
}

// Runs every job with at most kJobsInFlight at once; results in completion order.
std::vector<JobResult> run_jobs(const jira::JiraClient& client, const std::vector<Job>& jobs) {
    std::vector<JobResult> done;
    done.reserve(jobs.size());
    std::mutex m;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // Each worker calls through its own copy of the client instead of sharing one object
        // between threads.
        const jira::JiraClient own = client;
        // The atomic increment gives each index to exactly one worker. A worker stops at the first
        // index past the end, so an empty job list ends at once.
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            JobResult r = run_job(own, jobs[i]);
            // The lock covers only the append; the fetch above runs outside it, so requests can
            // overlap.
            std::lock_guard l(m);
            done.push_back(std::move(r));
        }
    };
    const std::size_t workers = std::min(kJobsInFlight, jobs.size());
    std::vector<std::thread> threads;
    // Reserving first means that adding a thread cannot reallocate the vector. Threads already
    // started must reach the join below, because destroying a joinable std::thread terminates the
    // program.
    threads.reserve(workers);
    // Counting starts at 1 because the calling thread is a worker too: six in flight means five
    // new threads.
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer in flight; this thread still works through every job
        }
    }
    worker();
    // The workers hold references to the locals above and to `jobs`, so they must all have ended
    // before this function returns.
    for (auto& t : threads) t.join();
    return done;
}

template <class Entry, class Block>
void apply_list(std::optional<Block>& block, std::vector<Entry> Block::*entries, std::vector<Entry> fetched) {
    // With no block from the search, the fetched list is taken as the whole, and its total equals
    // its size.
    if (!block) {
        Block fresh;
        fresh.total = fetched.size();
        fresh.*entries = std::move(fetched);
        block = std::move(fresh);
        return;
    }
    // A shorter full list than the search gave means the list changed under
    // us; keep what we have (the issue is then reported incomplete).
    if (fetched.size() < ((*block).*entries).size()) return;
    // The total is replaced as well, and read before the move empties `fetched`. If the search
    // gave 100 of 250 and the fetch brings 240, the block becomes 240 of 240 and no longer counts
    // as truncated.
    block->total = fetched.size();
    (*block).*entries = std::move(fetched);
}

}  // namespace

void apply_histories(jira::JiraIssueWithActivity& issue, std::vector<jira::JiraHistory> fetched) {
    apply_list(issue.changelog, &jira::JiraChangelog::histories, std::move(fetched));
}

void apply_comments(jira::JiraIssueWithActivity& issue, std::vector<jira::JiraComment> fetched) {
    apply_list(issue.fields.comment, &jira::JiraCommentList::comments, std::move(fetched));
}

void repair_truncated_histories(std::vector<jira::JiraIssueWithActivity>& issues, const jira::JiraClient& client,
                                std::set<std::string>& incomplete, RecentTouchesPartial& partial) {
    struct Need {
        std::size_t position;
        bool changelog;
        bool comments;
    };
    std::vector<Need> needs;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const bool cl = changelog_truncated(issues[i]);
        const bool cm = comments_truncated(issues[i]);
        if (cl || cm) needs.push_back(Need{i, cl, cm});
    }
    if (needs.empty()) return;
    if (needs.size() > kIssuesRepaired) {
        // The search is ordered by update time, newest first: the newest are kept.
        needs.resize(kIssuesRepaired);
        // With 42 truncated issues, 12 get no job and keep their short lists; this function
        // records them through this flag, not by key.
        partial.repair_capped = true;
        client.log("[recent-work] more than " + std::to_string(kIssuesRepaired) +
                   " issues need a full history; repairing the newest " + std::to_string(kIssuesRepaired));
    }

    std::vector<Job> jobs;
    // Jobs are handed out in list order, so no comment list is started before every changelog job
    // has been taken.
    for (const auto& n : needs)
        if (n.changelog) jobs.push_back(Job{n.position, Kind::Changelog, issues[n.position].key});
    for (const auto& n : needs)
        if (n.comments) jobs.push_back(Job{n.position, Kind::Comments, issues[n.position].key});

    // The workers have ended by now, so the issues are changed without a lock. Completion order
    // does not matter: `position` finds the issue, and its two jobs fill different blocks.
    for (auto& r : run_jobs(client, jobs)) {
        auto& issue = issues[r.position];
        if (auto* error = std::get_if<std::string>(&r.outcome)) {
            const char* what = r.kind == Kind::Changelog ? "changelog" : "comment";
            client.log("[recent-work] " + std::string(what) + " repair failed for " + r.key + ": " +
                       jira::mask_quoted_values(*error));
            // The issue keeps the partial list the search gave, which can still yield touches.
            incomplete.insert(r.key);
        } else if (auto* histories = std::get_if<jira::Capped<jira::JiraHistory>>(&r.outcome)) {
            apply_histories(issue, std::move(histories->items));
            // A capped list is still applied, but apply_list makes its total match its size, so
            // the check at the end would not notice the gap.
            if (histories->hit_cap) incomplete.insert(r.key);
        } else if (auto* comments = std::get_if<jira::Capped<jira::JiraComment>>(&r.outcome)) {
            apply_comments(issue, std::move(comments->items));
            if (comments->hit_cap) incomplete.insert(r.key);
        }
    }
    // This catches lists that apply_list left alone because the fetched one was shorter. A key
    // inserted twice is kept once, as `incomplete` is a set.
    for (const auto& n : needs)
        if (changelog_truncated(issues[n.position]) || comments_truncated(issues[n.position]))
            incomplete.insert(issues[n.position].key);
}

}  // namespace zentik::commands
