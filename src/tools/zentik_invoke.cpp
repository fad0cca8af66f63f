// zentik-invoke: runs one command through the real dispatcher against a data
// directory, as the desktop app would, and prints the reply as one JSON line:
//   {"ok":RESULT}  (exit 0)    or    {"error":"TEXT"}  (exit 1)
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"

namespace {

constexpr const char* kUsage =
    "usage: zentik-invoke --data-dir DIR [--memory-keyring] [--vendor-url URL] [--google-url URL]\n"
    "                     [--graph-url URL] [--update-url URL] COMMAND [JSON-ARGS]\n";

int print_reply(const zentik::commands::Reply& reply) {
    zentik::json::Json line = zentik::json::Json::object();
    if (reply.ok())
        line["ok"] = reply.value();
    else
        line["error"] = reply.error();
    std::cout << line.dump(-1, ' ', false, zentik::json::Json::error_handler_t::replace) << std::endl;
    return reply.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zentik;
    std::optional<std::string> data_dir;
    bool memory_keyring = false;
    state::Endpoints endpoints;
    std::vector<std::string> rest;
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
        } else if (a == "--vendor-url") {
            ok = value(endpoints.vendor);
        } else if (a == "--google-url") {
            ok = value(endpoints.google);
        } else if (a == "--graph-url") {
            ok = value(endpoints.graph);
        } else if (a == "--update-url") {
            ok = value(endpoints.update_feed);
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
    if (!data_dir || rest.empty() || rest.size() > 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& name = rest[0];

    commands::Body body;
    if (rest.size() == 2) {
        auto parsed = json::parse(rest[1]);
        if (!parsed.ok()) {
            std::cerr << "zentik-invoke: arguments are not JSON: " << parsed.error() << "\n";
            return 2;
        }
        body.value = std::move(parsed).value();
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
    auto app_state = std::make_shared<state::AppState>(std::move(deps));
    auto runtime = std::make_shared<runtime::Runtime>();
    auto desktop = std::make_shared<commands::HeadlessDesktop>();

    commands::Dispatcher dispatcher;
    std::promise<commands::Reply> promise;
    auto future = promise.get_future();
    commands::Context ctx{app_state, runtime, desktop, ""};
    bool known = dispatcher.dispatch(name, std::move(body), ctx,
                                     [&promise](commands::Reply r) { promise.set_value(std::move(r)); });
    commands::Reply reply = known ? future.get() : commands::Reply(err(commands::not_found_error(name)));
    int code = print_reply(reply);
    runtime->shutdown();
    (*pool)->shutdown_blocking();
    return code;
}
