// A stand-alone desktop notification server for the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus, appends every Notify call
// to the file given as the only argument (one JSON line: app name, summary,
// body) and prints "ready" once it serves. Ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/fake_desktop_bus.hpp"

int main(int argc, char** argv) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || argc != 2) {
        std::fprintf(stderr, "usage: fake-notification-server LOG_FILE (on a session bus)\n");
        return 1;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    zentik::testing::FakeNotificationServer server(address, false);
    std::printf("ready\n");
    std::fflush(stdout);
    std::size_t written = 0;
    const timespec tick{0, 100'000'000};
    for (;;) {
        auto calls = server.calls();
        if (calls.size() > written) {
            std::ofstream log(argv[1], std::ios::app);
            for (; written < calls.size(); ++written) {
                const auto& c = calls[written];
                log << nlohmann::json{{"app_name", c.app_name}, {"summary", c.summary}, {"body", c.body}}.dump()
                    << "\n";
            }
        }
        if (sigtimedwait(&set, nullptr, &tick) > 0) return 0;
    }
}
