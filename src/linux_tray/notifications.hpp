#pragma once
// Desktop notifications over org.freedesktop.Notifications with one action,
// "Open" (key "default"). One bus connection and one pair of signal
// subscriptions serve every notification; a signal counts only when it comes
// from the server that took the notification and names its id, so another
// application's notification never raises our window.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace zentik::linux_tray {

// `&`, `<` and `>` as entities, for servers that read bodies as markup.
std::string escape_body_markup(const std::string& body);

class Notifier {
public:
    // `wait` bounds how long a notification is watched for its click;
    // `bus_address` overrides the session bus (tests).
    explicit Notifier(std::string app_name, std::chrono::milliseconds wait = std::chrono::seconds(300),
                      std::optional<std::string> bus_address = std::nullopt);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Shows the notification and blocks until it is clicked, closed or the
    // wait has passed. True only when the user clicked it ("default") in time.
    // Without a bus or a notifications server it answers false at once.
    bool notify_and_wait(const std::string& title, const std::string& body);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The file name of the running executable, the application name notifications carry.
std::string executable_name();

}  // namespace zentik::linux_tray
