// A stand-alone fake Jira Cloud for end-to-end scripts. It listens on
// 127.0.0.1, writes its port to --port-file, answers the current user only
// for the exact Authorization value given by --expect-auth (Jira's bare 401
// otherwise), writes every request it receives to --log as a JSON line as it
// arrives, and exits on SIGTERM or SIGINT. It also keeps issues (--issue KEY, repeatable)
// and their worklogs in memory: seeded ones (--worklog KEY,ACCOUNT,STARTED,SECONDS,
// repeatable) and those added, changed or deleted through the REST calls.
// --activity FILE makes every search answer the page in FILE (a search answer
// with changelogs and comments, for the recent-work feed) and --statuses FILE
// answers GET /rest/api/3/status with the list in FILE.
// Colleagues (--user ID|NAME|EMAIL, repeatable) are found by the user search
// (a blank query lists them all, else a case-insensitive match on name or
// e-mail) and name the worklogs they wrote. An issue may carry its fields as
// --issue KEY|SUMMARY|STATUS|PARENT|PARENT SUMMARY|ESTIMATE SECONDS (empty
// parts left out), and a worklog a comment as its last part
// (which may hold commas).
//
// For the task list: --task "KEY|SUMMARY|STATUS|TYPE|PRIORITY|ESTIMATE|SPENT|DUE" (repeatable;
// trailing fields may be left out) adds an issue with those fields, and --tasks N adds N
// generated ones. Every issue is assigned to the user, offers the transitions to "To Do",
// "In Progress", "In Review" and "Done" (and one to "Closed" that needs a screen field),
// and the site lists those statuses.
//
// As the vendor service and the Atlassian API gateway (--vendor-token TOKEN): the Jira
// OAuth start, a poll that answers "pending" once and then the token pair, one accessible
// site "fake-cloud", and the user at the gateway's per-site base for "Bearer TOKEN".
#include <algorithm>
#include <cctype>
// Misbehaviour on demand: --answer METHOD,PATH,STATUS,BODY (a fixed answer;
// the body is the rest of the value), --redirect METHOD,PATH,STATUS,LOCATION,
// --big-answer METHOD,PATH,BYTES, --garble-adds N,BODY (the next N added
// worklogs are stored but answered 201 with BODY), --delay-adds MS,
// --plan-adds A,B,... (the next adds answered in turn: stored, garbled or
// refused; see FakeJiraWorklogs::plan_adds), --delay-stores MS (every add
// stored only after MS, then answered).
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_jira.hpp"
#include "support/fake_jira_worklogs.hpp"
#include "support/fake_vendor.hpp"

int main(int argc, char** argv) {
    std::string port_file, log_file, expect_auth, account_id = "5b10ac8d82e05b22cc7d4ef5", name = "Mia Krystof",
                                                  email = "mia@example.com";
    std::vector<std::string> issues, worklogs, users, tasks;
    std::string vendor_token;
    int generated = 0;
    std::string activity_file, statuses_file;
    std::vector<std::string> answers, redirects, big_answers;
    std::string garble, delay, plan, delay_stores;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port-file")
            port_file = value;
        else if (flag == "--log")
            log_file = value;
        else if (flag == "--expect-auth")
            expect_auth = value;
        else if (flag == "--account-id")
            account_id = value;
        else if (flag == "--name")
            name = value;
        else if (flag == "--email")
            email = value;
        else if (flag == "--issue")
            issues.push_back(value);
        else if (flag == "--worklog")
            worklogs.push_back(value);
        else if (flag == "--activity")
            activity_file = value;
        else if (flag == "--statuses")
            statuses_file = value;
        else if (flag == "--user")
            users.push_back(value);
        else if (flag == "--task")
            tasks.push_back(value);
        else if (flag == "--tasks")
            generated = std::stoi(value);
        else if (flag == "--vendor-token")
            vendor_token = value;
        else if (flag == "--answer")
            answers.push_back(value);
        else if (flag == "--redirect")
            redirects.push_back(value);
        else if (flag == "--big-answer")
            big_answers.push_back(value);
        else if (flag == "--garble-adds")
            garble = value;
        else if (flag == "--delay-adds")
            delay = value;
        else if (flag == "--plan-adds")
            plan = value;
        else if (flag == "--delay-stores")
            delay_stores = value;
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

    // The log outlives the server, whose thread writes it.
    std::ofstream log(log_file);
    std::mutex log_lock;
    bool log_closed = false;
    zentik::testing::FakeJira jira;
    jira.serve_myself(zentik::testing::jira_shapes::user(account_id, name, email), expect_auth);
    jira.route("GET", zentik::testing::FakeJira::kServerInfo,
               zentik::testing::Reply::json(zentik::testing::jira_shapes::server_info(jira.base_url() + "/").dump()));
    auto split = [](const std::string& text, char sep) {
        std::vector<std::string> parts;
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
        return parts;
    };
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };

    std::vector<nlohmann::json> people;
    std::map<std::string, std::string> names = {{account_id, name}};
    for (const auto& item : users) {
        auto parts = split(item, '|');
        if (parts.size() < 2) {
            std::cerr << "fake-jira-server: --user wants ID|NAME[|EMAIL]: " << item << "\n";
            return 2;
        }
        std::optional<std::string> mail;
        if (parts.size() > 2 && !parts[2].empty()) mail = parts[2];
        people.push_back(zentik::testing::jira_shapes::user(parts[0], parts[1], mail, false));
        names[parts[0]] = parts[1];
    }
    jira.route(
        "GET", zentik::testing::FakeJira::kUserSearch, [people, lower](const zentik::testing::RecordedRequest& r) {
            const std::string query = lower(r.param("query").value_or(""));
            const std::size_t max = r.param("maxResults") ? std::stoul(*r.param("maxResults")) : 50;
            const bool blank = query.find_first_not_of(" \t") == std::string::npos;
            nlohmann::json found = nlohmann::json::array();
            for (const auto& u : people) {
                if (found.size() >= max) break;
                const std::string hay = lower(u["displayName"].get<std::string>() + " " + u.value("emailAddress", ""));
                if (blank || hay.find(query) != std::string::npos) found.push_back(u);
            }
            return zentik::testing::Reply::json(found.dump());
        });

    zentik::testing::FakeJiraWorklogs store(jira, account_id, name);
    for (const auto& item : issues) {
        auto parts = split(item, '|');
        nlohmann::json fields = nlohmann::json::object();
        const std::string key = parts[0];
        const auto dash = key.find('-');
        if (parts.size() > 1) fields["project"] = {{"key", key.substr(0, dash)}};
        if (parts.size() > 2 && !parts[2].empty()) fields["status"] = {{"name", parts[2]}};
        if (parts.size() > 3 && !parts[3].empty())
            fields["parent"] = {{"key", parts[3]}, {"fields", {{"summary", parts.size() > 4 ? parts[4] : ""}}}};
        if (parts.size() > 5 && !parts[5].empty()) fields["timeoriginalestimate"] = std::stoll(parts[5]);
        store.add_issue(key, parts.size() > 1 && !parts[1].empty() ? parts[1] : "Issue " + key, fields);
    }
    const std::vector<std::string> statuses = {"To Do", "In Progress", "In Review", "Done", "Closed"};
    auto add_task = [&](const std::vector<std::string>& f) {
        auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
        nlohmann::json fields = {{"status", {{"name", field(2).empty() ? "To Do" : field(2)}}},
                                 {"issuetype", {{"name", field(3).empty() ? "Task" : field(3)}}},
                                 {"project", {{"key", f[0].substr(0, f[0].find('-'))}}},
                                 {"created", "2026-01-05T10:00:00.000+0000"},
                                 {"updated", "2026-03-01T10:00:00.000+0000"},
                                 {"labels", nlohmann::json::array()}};
        if (!field(4).empty()) fields["priority"] = {{"name", field(4)}};
        if (!field(5).empty()) fields["timeoriginalestimate"] = std::stoll(field(5));
        if (!field(6).empty()) fields["timespent"] = std::stoll(field(6));
        if (!field(7).empty()) fields["duedate"] = field(7);
        store.add_issue(f[0], field(1).empty() ? "Issue " + f[0] : field(1), fields);
        const std::string path = "/rest/api/3/issue/" + f[0] + "/transitions";
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            nlohmann::json t = {{"id", std::to_string(11 + i * 10)},
                                {"name", "Move to " + statuses[i]},
                                {"to", {{"name", statuses[i]}, {"id", std::to_string(i + 1)}}}};
            if (statuses[i] == "Closed") t["fields"] = {{"resolution", {{"required", true}}}};
            list.push_back(t);
        }
        jira.route("GET", path, zentik::testing::Reply::json(nlohmann::json{{"transitions", list}}.dump()));
        const std::string key = f[0];
        jira.route("POST", path, [&store, key, statuses](const zentik::testing::RecordedRequest& r) {
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            std::string id = body.is_object() && body.contains("transition") ? body["transition"].value("id", "") : "";
            for (std::size_t i = 0; i < statuses.size(); ++i)
                if (id == std::to_string(11 + i * 10)) {
                    store.set_status(key, statuses[i]);
                    return zentik::testing::Reply::empty(204);
                }
            return zentik::testing::Reply::json(
                zentik::testing::jira_shapes::error({"Transition id '" + id + "' is not valid for this issue."}).dump(),
                400);
        });
    };
    for (const auto& item : tasks) {
        std::vector<std::string> parts;
        std::stringstream in(item);
        for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
        if (parts.empty()) continue;
        add_task(parts);
    }
    const char* kinds[] = {"Story", "Bug", "Task", "Sub-task"};
    const char* priorities[] = {"High", "Medium", "Low", "Highest"};
    for (int i = 1; i <= generated; ++i) {
        add_task({"GEN-" + std::to_string(i), "Generated task number " + std::to_string(i) + " for the list",
                  statuses[i % 4], kinds[i % 4], priorities[i % 4], i % 3 ? std::to_string(3600 * (i % 8 + 1)) : "",
                  std::to_string(600 * (i % 7))});
    }
    {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& st : statuses) list.push_back({{"name", st}, {"id", st}});
        jira.route("GET", zentik::testing::FakeJira::kStatus, zentik::testing::Reply::json(list.dump()));
    }
    if (!vendor_token.empty()) {
        namespace vs = zentik::testing::vendor_shapes;
        jira.route("POST", "/api/v1/jira/oauth/start",
                   zentik::testing::Reply::json(
                       vs::start("fake-device", "https://auth.example.test/authorize?d=1", 600, 1).dump()));
        jira.enqueue("POST", "/api/v1/jira/oauth/poll",
                     zentik::testing::Reply::json(R"({"status":"authorization_pending"})", 428));
        jira.route("POST", "/api/v1/jira/oauth/poll",
                   zentik::testing::Reply::json(vs::token_pair(vendor_token, "fake-refresh", 3600).dump()));
        jira.route("GET", "/oauth/token/accessible-resources",
                   zentik::testing::Reply::json(
                       nlohmann::json::array({vs::site("fake-cloud", jira.base_url(), "Fake Site")}).dump()));
        jira.serve_myself(zentik::testing::jira_shapes::user(account_id, name, email), "Bearer " + vendor_token,
                          "/ex/jira/fake-cloud");
    }
    for (const auto& item : worklogs) {
        auto parts = split(item, ',');
        if (parts.size() < 4) {
            std::cerr << "fake-jira-server: --worklog wants KEY,ACCOUNT,STARTED,SECONDS[,COMMENT]: " << item << "\n";
            return 2;
        }
        std::optional<std::string> comment;
        for (std::size_t i = 4; i < parts.size(); ++i) comment = comment ? *comment + "," + parts[i] : parts[i];
        auto known = names.find(parts[1]);
        store.seed(parts[0], parts[1], parts[2], std::stoll(parts[3]), comment,
                   known == names.end() ? std::optional<std::string>("Someone") : known->second);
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
    if (!garble.empty())
        store.garble_adds(std::stoull(garble.substr(0, garble.find(','))), garble.substr(garble.find(',') + 1));
    if (!delay.empty()) store.delay_adds(std::stoll(delay));
    if (!delay_stores.empty()) store.delay_stores(std::stoll(delay_stores));
    if (!plan.empty()) store.plan_adds(split(plan, ','));
    // Each request is written as it arrives, whole lines only, so that a
    // test can wait for the one it depends on while the server runs.
    jira.on_request([&](const zentik::testing::RecordedRequest& r) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [n, v] : r.headers) headers[n] = v;
        const std::string line =
            nlohmann::json{
                {"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers}, {"body", r.body}}
                .dump() +
            "\n";
        std::lock_guard l(log_lock);
        if (!log_closed) log << line << std::flush;
    });
    {
        std::ofstream out(port_file + ".tmp");
        out << jira.port() << "\n";
    }
    std::rename((port_file + ".tmp").c_str(), port_file.c_str());

    int signal = 0;
    sigwait(&stop, &signal);
    std::lock_guard l(log_lock);
    log_closed = true;
    return 0;
}
