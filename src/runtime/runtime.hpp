#pragma once
// The asynchronous runtime: worker threads for command tasks and background
// work, a separate pool for blocking calls, and timers. Commands block on
// their own I/O (SQLite, HTTP), so the worker pool is sized for waiting, not
// for CPU (see the sizes below).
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

// The pools' sizes. Idle threads cost no CPU (nothing in the process ticks on
// them while the app sits idle); each costs a stack and possibly its own
// allocator arena, so they are sized to the work rather than to the machine.
//
// Workers run the interface's commands and the background tasks. A command
// holds its worker for as long as it waits: a few milliseconds on SQLite, up
// to the 60 s request timeout on a partner that does not answer. Database
// work can use five workers at once (the connection pool's size); three more
// take calls that wait on a slow partner meanwhile. The background jobs that
// call partners (task list refresh, status watch, worklog import, stale
// auto-push, calendar pass, update check) each keep at most one request in
// flight, so even with all six hanging on an unreachable server two workers
// stay free for the interface's own commands, which take milliseconds each.
inline constexpr std::size_t kWorkerThreads = 8;
// Blocking tasks wait for long on something other than work: a desktop
// notification is watched for its click for up to five minutes. The
// interface's notices come minutes apart; four may wait at once.
inline constexpr std::size_t kBlockingThreads = 4;

struct RuntimeOptions {
    std::size_t workers = kWorkerThreads;
    std::size_t blocking = kBlockingThreads;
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
