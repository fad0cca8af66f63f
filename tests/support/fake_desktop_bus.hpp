#pragma once
// Fake desktop peers on a session bus, each on its own connection and thread:
// a StatusNotifierWatcher that records registrations, and a notifications
// server that records Notify calls and clicks or closes on request.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace zentik::testing {

// A private dbus-daemon for one test; its address is also put in
// DBUS_SESSION_BUS_ADDRESS while it runs.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    const std::string& address() const { return address_; }

private:
    int pid_ = -1;
    std::string address_;
    std::optional<std::string> old_env_;
};

// Runs a GMainContext on a thread of its own with one bus connection.
class BusPeer {
public:
    explicit BusPeer(const std::string& address);
    virtual ~BusPeer();
    GDBusConnection* connection() const { return conn_; }
    std::string unique_name() const;
    // Runs fn on the peer's thread and waits for it.
    void run_sync(std::function<void()> fn);
    // A synchronous call from the test thread on the peer's connection.
    GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                   const std::string& method, GVariant* args, const char* reply_type = nullptr);

protected:
    void stop();
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    std::thread thread_;
};

class FakeWatcher : public BusPeer {
public:
    explicit FakeWatcher(const std::string& address);
    ~FakeWatcher() override;
    std::vector<std::string> registered();
    bool wait_registered(std::size_t count, int timeout_ms = 5000);
    void release_name();

    struct State;

private:
    std::shared_ptr<State> state_;
    guint reg_ = 0;
};

struct NotifyCall {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string icon, summary, body;
    std::vector<std::string> actions;
    std::size_t hints = 0;
    std::int32_t timeout = 0;
    std::uint32_t id = 0;
    std::string sender;
};

class FakeNotificationServer : public BusPeer {
public:
    FakeNotificationServer(const std::string& address, bool body_markup);
    ~FakeNotificationServer() override;
    std::vector<NotifyCall> calls();
    bool wait_calls(std::size_t count, int timeout_ms = 5000);
    void invoke_action(std::uint32_t id, const std::string& key);
    void close(std::uint32_t id);

    struct State;

private:
    std::shared_ptr<State> state_;
    guint reg_ = 0;
};

}  // namespace zentik::testing
