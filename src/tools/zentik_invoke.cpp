// zentik-invoke: runs one command through the real dispatcher against a data
// directory, as the desktop app would, and prints the reply as one JSON line
// (one line per command when several are chained with --then):
//   {"ok":RESULT}  (exit 0)    or    {"error":"TEXT"}  (exit 1)
// --error-codes adds the error's code: {"error":"TEXT","code":"CODE"}.
// --list-commands prints the dispatcher table's command names, one a line, so
// that the interface's command contract can be checked against the real table;
// --list-error-codes likewise prints every error code the core can send.
// The tests' own build of the tool (zentik-invoke-faults, built with
// ZENTIK_INVOKE_FAULTS) also takes --kill-after-worklog-post: the process
// kills itself with SIGKILL once Jira has answered a worklog POST and before
// the row's outcome is written, as a crash at that moment would;
// --kill-after-worklog-delete, the same once Jira has answered a DELETE; and
// --kill-after-request N: the same once the N-th request to any partner has
// ended (answered or failed), before the command sees its outcome; or
// --kill-after-request "METHOD /PATH#K": once the K-th request with that
// method and path (after the address's "/rest/api/3", without the query;
// K is 1 when left out) has ended; and --stdin: the process stays up and
// runs the commands it reads from stdin, one JSON object a line,
// {"command":NAME,"args":{…},"killAfterRequest":"N" or "METHOD /PATH#K"}
// (args and killAfterRequest may be left out; a kill counts the requests of
// that command only), answering each with its one reply line, until stdin
// ends: one long-running core, as the application is, for the randomized sync
// test. The tool built for users and the application have no such options.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "datetime/datetime.hpp"
#include "http/fault_hook.hpp"
#include "json/value.hpp"
#include "runtime/allocator.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"

namespace {

constexpr const char* kUsage =
    "usage: zentik-invoke --data-dir DIR [--memory-keyring] [--vendor-url URL] [--google-url URL]\n"
    "                     [--graph-url URL] [--google-revoke-url URL] [--update-url URL] [--now RFC3339]\n"
    "                     [--error-codes] COMMAND [JSON-ARGS]\n"
    "                     [--then COMMAND [JSON-ARGS]]... [--meanwhile COMMAND [JSON-ARGS]]...\n"
    "       zentik-invoke --list-commands\n"
    "       zentik-invoke --list-error-codes\n";

int print_reply(const zentik::commands::Reply& reply, bool with_code) {
    std::string line;
    if (reply.ok()) {
        // {"ok":…} as its DOM would dump, without copying the value into one.
        line = R"({"ok":)";
        reply.write_value(line, false);
        line += '}';
    } else {
        zentik::json::Json error = zentik::json::Json::object();
        error["error"] = reply.error();
        if (with_code) error["code"] = std::string(zentik::error_code_name(reply.code()));
        line = error.dump(-1, ' ', false, zentik::json::Json::error_handler_t::replace);
    }
    std::cout << line << std::endl;
    return reply.ok() ? 0 : 1;
}

#ifdef ZENTIK_INVOKE_FAULTS
// The hook that ends the process after the request --kill-after-request names:
// the N-th of any, or the K-th with a method and path.
std::function<void(const std::string&, const std::string&)> kill_after(const std::string& target) {
    auto count = [](const std::string& text) -> long {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return 0;
        return std::stol(text);
    };
    auto seen = std::make_shared<std::atomic<long>>(0);
    if (long n = count(target); n > 0) {
        return [seen, n](const std::string&, const std::string&) {
            if (++*seen >= n) std::raise(SIGKILL);
        };
    }
    const auto hash = target.rfind('#');
    const std::string route = target.substr(0, hash);
    const long k = hash == std::string::npos ? 1 : count(target.substr(hash + 1));
    if (k < 1 || route.find(' ') == std::string::npos) return nullptr;
    return [seen, route, k](const std::string& method, const std::string& url) {
        std::string path = url.substr(0, url.find('?'));
        if (auto scheme = path.find("://"); scheme != std::string::npos) {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        constexpr std::string_view kApi = "/rest/api/3";
        if (path.rfind(kApi, 0) == 0) path = path.substr(kApi.size());
        if (method + " " + path == route && ++*seen >= k) std::raise(SIGKILL);
    };
}

// The hook of --stdin: each command line may name its own kill, so the one
// process-wide hook calls whichever the command running now has set.
class KillSwitch {
public:
    void arm(std::function<void(const std::string&, const std::string&)> killer) {
        std::lock_guard lock(mutex_);
        killer_ = std::move(killer);
    }
    void operator()(const std::string& method, const std::string& url) {
        std::function<void(const std::string&, const std::string&)> killer;
        {
            std::lock_guard lock(mutex_);
            killer = killer_;
        }
        if (killer) killer(method, url);
    }

private:
    std::mutex mutex_;
    std::function<void(const std::string&, const std::string&)> killer_;
};

// One command line of --stdin: its name and body, and its kill, or the reason
// it cannot be run.
struct LineCall {
    std::string name;
    zentik::commands::Body body;
    std::string kill;
    std::string problem;
};

LineCall read_line_call(const std::string& line) {
    LineCall call;
    auto envelope = zentik::json::Json::parse(line, nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object() || !envelope.contains("command") ||
        !envelope["command"].is_string()) {
        call.problem = "a line is one JSON object with a \"command\" text";
        return call;
    }
    call.name = envelope["command"].get<std::string>();
    if (envelope.contains("killAfterRequest")) {
        const auto& kill = envelope["killAfterRequest"];
        call.kill = kill.is_string() ? kill.get<std::string>() : kill.dump();
    }
    if (envelope.contains("args")) {
        auto parsed = zentik::json::parse(envelope["args"].dump());
        if (!parsed.ok()) {
            call.problem = "arguments are not JSON: " + parsed.error();
            return call;
        }
        call.body.value = std::move(parsed).value();
    }
    return call;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace zentik;
    runtime::tune_allocator();
    std::optional<std::string> data_dir;
    bool memory_keyring = false;
    bool error_codes = false;
    state::Endpoints endpoints;
    // --now pins the clock (local zone kept) so scripted runs are repeatable.
    std::shared_ptr<const datetime::Clock> clock;
    std::vector<std::string> rest;
    [[maybe_unused]] bool kill_after_post = false;
    [[maybe_unused]] bool kill_after_delete = false;
    [[maybe_unused]] std::string kill_after_request;
    [[maybe_unused]] bool from_stdin = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--data-dir") {
            std::string d;
            ok = value(d);
            data_dir = d;
        } else if (a == "--memory-keyring") {
            memory_keyring = true;
        } else if (a == "--error-codes") {
            error_codes = true;
        } else if (a == "--vendor-url") {
            ok = value(endpoints.vendor);
        } else if (a == "--google-url") {
            ok = value(endpoints.google);
        } else if (a == "--graph-url") {
            ok = value(endpoints.graph);
        } else if (a == "--google-revoke-url") {
            ok = value(endpoints.google_revoke);
        } else if (a == "--update-url") {
            ok = value(endpoints.update_feed);
        } else if (a == "--now") {
            std::string text;
            ok = value(text);
            if (ok) {
                auto now = datetime::parse_rfc3339(text);
                if (!now.ok()) {
                    std::cerr << "zentik-invoke: --now: " << now.error() << "\n";
                    return 2;
                }
                clock = std::make_shared<datetime::FixedClock>(now->utc, datetime::local_zone());
            }
#ifdef ZENTIK_INVOKE_FAULTS
        } else if (a == "--kill-after-worklog-post") {
            kill_after_post = true;
        } else if (a == "--kill-after-worklog-delete") {
            kill_after_delete = true;
        } else if (a == "--kill-after-request") {
            ok = value(kill_after_request);
        } else if (a == "--stdin") {
            from_stdin = true;
#endif
        } else if (a == "--list-commands") {
            for (const auto& entry : commands::command_table()) std::cout << entry.name << "\n";
            return 0;
        } else if (a == "--list-error-codes") {
            for (const auto& entry : kErrorCodes) std::cout << entry.second << "\n";
            return 0;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            rest.push_back(a);
        }
        if (!ok) {
            std::cerr << "zentik-invoke: " << a << " needs a value\n" << kUsage;
            return 2;
        }
    }
    // "--then" chains further commands on the same state, as the interface
    // calls several commands of one running core (a saved connection is live
    // only in the process that saved or loaded it).
    // "--meanwhile" starts its command 300 ms after the one before it, without
    // waiting for that one's answer (two commands of the interface in flight).
    std::vector<std::pair<std::string, commands::Body>> calls;
    std::vector<bool> overlaps;
    bool overlap_next = false;
    for (std::size_t i = 0; i < rest.size();) {
        std::size_t end = i;
        while (end < rest.size() && rest[end] != "--then" && rest[end] != "--meanwhile") ++end;
        if (end == i || end - i > 2) {
            std::cerr << kUsage;
            return 2;
        }
        commands::Body body;
        if (end - i == 2) {
            auto parsed = json::parse(rest[i + 1]);
            if (!parsed.ok()) {
                std::cerr << "zentik-invoke: arguments are not JSON: " << parsed.error() << "\n";
                return 2;
            }
            body.value = std::move(parsed).value();
        }
        calls.emplace_back(rest[i], std::move(body));
        overlaps.push_back(overlap_next);
        overlap_next = end < rest.size() && rest[end] == "--meanwhile";
        i = end + 1;
        if (end + 1 == rest.size()) {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (!data_dir || (calls.empty() && !from_stdin)) {
        std::cerr << kUsage;
        return 2;
    }

    auto pool = state::open_database(*data_dir);
    if (!pool.ok()) {
        std::cerr << pool.error() << std::endl;
        return 1;
    }
    std::shared_ptr<secure_store::RawKeyring> keyring;
    if (memory_keyring)
        keyring = std::make_shared<secure_store::MemoryKeyring>();
    else
        keyring = secure_store::libsecret_keyring();

    state::AppStateDeps deps;
    deps.pool = *pool;
    deps.secrets = std::make_shared<secure_store::SecureStore>(keyring);
    deps.endpoints = endpoints;
    deps.clock = clock;
#ifdef ZENTIK_INVOKE_FAULTS
    if (kill_after_post) deps.after_worklog_post = [] { std::raise(SIGKILL); };
    if (kill_after_delete) deps.after_worklog_delete = [] { std::raise(SIGKILL); };
    if (!kill_after_request.empty()) {
        auto killer = kill_after(kill_after_request);
        if (!killer) {
            std::cerr << "zentik-invoke: --kill-after-request wants a count from 1 or \"METHOD /PATH[#K]\"\n";
            return 2;
        }
        http::set_after_request(std::move(killer));
    }
    auto kill_switch = std::make_shared<KillSwitch>();
    if (from_stdin) {
        if (!kill_after_request.empty() || !calls.empty()) {
            std::cerr << "zentik-invoke: --stdin takes its commands and kills from stdin only\n";
            return 2;
        }
        http::set_after_request(
            [kill_switch](const std::string& method, const std::string& url) { (*kill_switch)(method, url); });
    }
#endif
    auto app_state = std::make_shared<state::AppState>(std::move(deps));
    auto runtime = std::make_shared<runtime::Runtime>();
    auto desktop = std::make_shared<commands::HeadlessDesktop>();

    commands::Dispatcher dispatcher;
    int code = 0;
    std::vector<std::future<commands::Reply>> in_flight;
    auto settle = [&] {
        for (auto& f : in_flight) code = std::max(code, print_reply(f.get(), error_codes));
        in_flight.clear();
    };
    for (std::size_t k = 0; k < calls.size(); ++k) {
        auto& [name, body] = calls[k];
        if (overlaps[k])
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        else
            settle();
        auto promise = std::make_shared<std::promise<commands::Reply>>();
        auto future = promise->get_future();
        commands::Context ctx{app_state, runtime, desktop, "", nullptr};
        bool known = dispatcher.dispatch(name, std::move(body), ctx,
                                         [promise](commands::Reply r) { promise->set_value(std::move(r)); });
        if (!known) promise->set_value(commands::Reply(err(commands::not_found_error(name))));
        in_flight.push_back(std::move(future));
    }
    settle();
#ifdef ZENTIK_INVOKE_FAULTS
    for (std::string line; from_stdin && std::getline(std::cin, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto call = read_line_call(line);
        if (call.problem.empty() && !call.kill.empty()) {
            auto killer = kill_after(call.kill);
            if (!killer) call.problem = "killAfterRequest wants a count from 1 or \"METHOD /PATH[#K]\"";
            kill_switch->arm(std::move(killer));
        }
        if (!call.problem.empty()) {
            std::cerr << "zentik-invoke: " << call.problem << "\n";
            return 2;
        }
        std::promise<commands::Reply> promise;
        auto future = promise.get_future();
        commands::Context ctx{app_state, runtime, desktop, "", nullptr};
        auto shared = std::make_shared<std::promise<commands::Reply>>(std::move(promise));
        if (!dispatcher.dispatch(call.name, std::move(call.body), ctx,
                                 [shared](commands::Reply r) { shared->set_value(std::move(r)); }))
            shared->set_value(commands::Reply(err(commands::not_found_error(call.name))));
        print_reply(future.get(), error_codes);
        kill_switch->arm(nullptr);
    }
#endif
    runtime->shutdown();
    (*pool)->shutdown_blocking();
    return code;
}
