#pragma once
// The asynchronous runtime: worker threads for command tasks and background
// work, a separate pool for blocking calls, and timers. Commands block on
// their own I/O (SQLite, HTTP), so the worker pool is sized for waiting, not
// for CPU.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zentik::runtime {

// A scheduled timer; cancelling it stops further runs (a run already under way finishes).
class TimerHandle {
public:
    TimerHandle() = default;
    void cancel();
    bool active() const;  // read by tests only

    struct Shared;  // the runtime's bookkeeping of one timer

private:
    friend class Runtime;
    explicit TimerHandle(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    std::shared_ptr<Shared> s_;
};

struct RuntimeOptions {
    std::size_t workers = 16;
    std::size_t blocking = 8;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();  // stops and joins every thread; queued work that has not started is dropped
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // A detached task on the worker pool.
    void spawn(std::function<void()> task);
    // A task that may block for long (a notification waiting for a click).
    void spawn_blocking(std::function<void()> task);
    // Runs `fn` after `first`, then every `period` after the previous run ended.
    TimerHandle every(std::chrono::milliseconds first, std::chrono::milliseconds period, std::function<void()> fn);

    // Stops accepting work and joins the threads.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Posting work to the thread that owns the windows. The shell implements it
// over the GTK main loop.
class GuiPoster {
public:
    virtual ~GuiPoster() = default;
    virtual void post(std::function<void()> fn) = 0;
};

}  // namespace zentik::runtime
