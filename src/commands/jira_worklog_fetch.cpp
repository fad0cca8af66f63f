#include "commands/jira_worklog_fetch.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace zentik::commands {

std::vector<IssueWorklogs> fetch_issue_worklogs(const jira::JiraClient& client, const std::vector<std::string>& keys,
                                                std::optional<std::int64_t> started_after_ms, std::size_t in_flight) {
    std::vector<IssueWorklogs> done;
    done.reserve(keys.size());
    std::mutex m;
    std::atomic<std::size_t> next{0};

    // Each fetcher takes the next key as soon as its previous request is answered.
    auto fetcher = [&] {
        const jira::JiraClient own = client;
        for (std::size_t i = next++; i < keys.size(); i = next++) {
            auto list = own.get_all_worklogs(keys[i], started_after_ms);
            std::lock_guard l(m);
            done.push_back(IssueWorklogs{keys[i], std::move(list)});
        }
    };

    const std::size_t workers = std::min(std::max<std::size_t>(in_flight, 1), keys.size());
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(fetcher);
        } catch (const std::system_error&) {
            break;  // fewer requests in flight; the calling thread still works through every key
        }
    }
    fetcher();
    for (auto& t : threads) t.join();
    return done;
}

}  // namespace zentik::commands
