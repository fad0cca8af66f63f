// A stand-alone fake Jira Cloud for end-to-end scripts. It listens on
// 127.0.0.1, writes its port to --port-file, answers the current user only
// for the exact Authorization value given by --expect-auth (Jira's bare 401
// otherwise), and on SIGTERM or SIGINT writes every request it received to
// --log as JSON lines, then exits. It also keeps issues (--issue KEY, repeatable)
// and their worklogs in memory: seeded ones (--worklog KEY,ACCOUNT,STARTED,SECONDS,
// repeatable) and those added, changed or deleted through the REST calls.
// --activity FILE makes every search answer the page in FILE (a search answer
// with changelogs and comments, for the recent-work feed) and --statuses FILE
// answers GET /rest/api/3/status with the list in FILE.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_jira.hpp"
#include "support/fake_jira_worklogs.hpp"

int main(int argc, char** argv) {
    std::string port_file, log_file, expect_auth, account_id = "5b10ac8d82e05b22cc7d4ef5", name = "Mia Krystof",
                                                  email = "mia@example.com";
    std::vector<std::string> issues, worklogs;
    std::string activity_file, statuses_file;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port-file") port_file = value;
        else if (flag == "--log") log_file = value;
        else if (flag == "--expect-auth") expect_auth = value;
        else if (flag == "--account-id") account_id = value;
        else if (flag == "--name") name = value;
        else if (flag == "--email") email = value;
        else if (flag == "--issue") issues.push_back(value);
        else if (flag == "--worklog") worklogs.push_back(value);
        else if (flag == "--activity") activity_file = value;
        else if (flag == "--statuses") statuses_file = value;
    }
    if (port_file.empty() || log_file.empty() || expect_auth.empty()) {
        std::cerr << "usage: fake-jira-server --port-file FILE --log FILE --expect-auth VALUE "
                     "[--account-id ID] [--name NAME] [--email EMAIL]\n";
        return 2;
    }

    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    zentik::testing::FakeJira jira;
    jira.serve_myself(zentik::testing::jira_shapes::user(account_id, name, email), expect_auth);
    jira.route("GET", zentik::testing::FakeJira::kServerInfo,
               zentik::testing::Reply::json(zentik::testing::jira_shapes::server_info(jira.base_url() + "/").dump()));
    zentik::testing::FakeJiraWorklogs store(jira, account_id, name);
    for (const auto& key : issues) store.add_issue(key, "Issue " + key);
    for (const auto& item : worklogs) {
        std::vector<std::string> parts;
        std::stringstream in(item);
        for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
        if (parts.size() != 4) {
            std::cerr << "fake-jira-server: --worklog wants KEY,ACCOUNT,STARTED,SECONDS: " << item << "\n";
            return 2;
        }
        store.seed(parts[0], parts[1], parts[2], std::stoll(parts[3]));
    }
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    if (!activity_file.empty())
        jira.route("POST", zentik::testing::FakeJira::kSearch, zentik::testing::Reply::json(slurp(activity_file)));
    if (!statuses_file.empty())
        jira.route("GET", zentik::testing::FakeJira::kStatus, zentik::testing::Reply::json(slurp(statuses_file)));
    {
        std::ofstream out(port_file + ".tmp");
        out << jira.port() << "\n";
    }
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());

    int signal = 0;
    sigwait(&stop, &signal);

    std::ofstream log(log_file);
    for (const auto& r : jira.requests()) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [n, v] : r.headers) headers[n] = v;
        log << nlohmann::json{{"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers},
                              {"body", r.body}}
                   .dump()
            << "\n";
    }
    return 0;
}
