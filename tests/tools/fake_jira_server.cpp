// A stand-alone fake Jira Cloud for end-to-end scripts. It listens on
// 127.0.0.1, writes its port to --port-file, answers the current user only
// for the exact Authorization value given by --expect-auth (Jira's bare 401
// otherwise), and on SIGTERM or SIGINT writes every request it received to
// --log as JSON lines, then exits. It also keeps issues (--issue KEY, repeatable)
// and their worklogs in memory: seeded ones (--worklog KEY,ACCOUNT,STARTED,SECONDS,
// repeatable) and those added, changed or deleted through the REST calls.
// Misbehaviour on demand: --answer METHOD,PATH,STATUS,BODY (a fixed answer;
// the body is the rest of the value), --redirect METHOD,PATH,STATUS,LOCATION,
// --big-answer METHOD,PATH,BYTES, --garble-adds N,BODY (the next N added
// worklogs are stored but answered 201 with BODY), --delay-adds MS.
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
    std::vector<std::string> issues, worklogs, answers, redirects, big_answers;
    std::string garble, delay;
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
        else if (flag == "--answer") answers.push_back(value);
        else if (flag == "--redirect") redirects.push_back(value);
        else if (flag == "--big-answer") big_answers.push_back(value);
        else if (flag == "--garble-adds") garble = value;
        else if (flag == "--delay-adds") delay = value;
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
    // METHOD,PATH,then the rest (which may hold commas).
    auto split3 = [](const std::string& v, std::string& method, std::string& path, std::string& rest) {
        const auto a = v.find(','), b = v.find(',', a + 1);
        if (a == std::string::npos || b == std::string::npos) return false;
        method = v.substr(0, a);
        path = v.substr(a + 1, b - a - 1);
        rest = v.substr(b + 1);
        return true;
    };
    for (const auto& v : answers) {
        std::string method, path, rest;
        if (!split3(v, method, path, rest) || rest.find(',') == std::string::npos) return 2;
        const int status = std::stoi(rest.substr(0, rest.find(',')));
        jira.route(method, path, zentik::testing::Reply::json(rest.substr(rest.find(',') + 1), status));
    }
    for (const auto& v : redirects) {
        std::string method, path, rest;
        if (!split3(v, method, path, rest) || rest.find(',') == std::string::npos) return 2;
        auto reply = zentik::testing::Reply::empty(std::stoi(rest.substr(0, rest.find(','))));
        reply.headers = {{"Location", rest.substr(rest.find(',') + 1)}};
        jira.route(method, path, reply);
    }
    for (const auto& v : big_answers) {
        std::string method, path, rest;
        if (!split3(v, method, path, rest)) return 2;
        const std::size_t bytes = std::stoull(rest);
        std::string body = "[";
        body.append(bytes > 2 ? bytes - 2 : 0, ' ');
        body += "]";
        jira.route(method, path, zentik::testing::Reply::json(std::move(body)));
    }
    if (!garble.empty()) store.garble_adds(std::stoull(garble.substr(0, garble.find(','))), garble.substr(garble.find(',') + 1));
    if (!delay.empty()) store.delay_adds(std::stoll(delay));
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
