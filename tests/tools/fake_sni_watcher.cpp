// A stand-alone StatusNotifierWatcher for the end-to-end tests: owns the
// watcher's name on the session bus, records registrations (readable as the
// property RegisteredStatusNotifierItems) and prints "ready" once it serves.
// With --notifications it also serves org.freedesktop.Notifications and prints
// one line per Notify call: "notify<TAB>summary<TAB>body".
#include <gio/gio.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "support/fake_desktop_bus.hpp"

int main(int argc, char** argv) {
    const bool notifications = argc > 1 && std::strcmp(argv[1], "--notifications") == 0;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        std::fprintf(stderr, "fake-sni-watcher: no session bus\n");
        return 1;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    zentik::testing::FakeWatcher watcher(address);
    std::unique_ptr<zentik::testing::FakeNotificationServer> server;
    if (notifications) server = std::make_unique<zentik::testing::FakeNotificationServer>(address, true);
    std::printf("ready\n");
    std::fflush(stdout);
    std::size_t printed = 0;
    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&set, nullptr, &tick) > 0) break;
        if (!server) continue;
        const auto calls = server->calls();
        for (; printed < calls.size(); ++printed)
            std::printf("notify\t%s\t%s\n", calls[printed].summary.c_str(), calls[printed].body.c_str());
        std::fflush(stdout);
    }
    return 0;
}
