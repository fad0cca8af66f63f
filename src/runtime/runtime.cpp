/*
 * Runs tasks on two thread pools and repeats timer callbacks on the first one. A timer's state is
 * shared by its handle and the pending wait's completion handler, while the runtime keeps only a
 * weak reference for shutdown. The cycle goes from every() to arm(), whose handler runs the
 * callback and calls arm() again until it sees the cancelled flag.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include <asio.hpp>

namespace zentik::runtime {

struct TimerHandle::Shared {
    // Atomic because the completion handler and active() read it without m; m guards the timer
    // itself, which asio does not allow several threads to use at once.
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::unique_ptr<asio::steady_timer> timer;
};

void TimerHandle::cancel() {
    if (!s_) return;
    // Set before the lock is taken, so an arm() that gets m after this call sees the flag and
    // starts no new wait.
    s_->cancelled = true;
    std::lock_guard l(s_->m);
    if (s_->timer) s_->timer->cancel();
}

bool TimerHandle::active() const { return s_ && !s_->cancelled; }

struct Runtime::Impl {
    explicit Impl(const RuntimeOptions& o) : workers(o.workers), blocking(o.blocking) {}
    asio::thread_pool workers;
    asio::thread_pool blocking;
    std::atomic<bool> stopped{false};
    // Timers must die before the pool whose executor they use: shutdown drops them all.
    std::mutex timers_m;
    std::vector<std::weak_ptr<TimerHandle::Shared>> timers;

    void track(const std::shared_ptr<TimerHandle::Shared>& s) {
        std::lock_guard l(timers_m);
        std::erase_if(timers, [](const auto& w) { return w.expired(); });
        timers.push_back(s);
    }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
    if (impl_->stopped) return;
    asio::post(impl_->workers, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
    if (impl_->stopped) return;
    asio::post(impl_->blocking, std::move(task));
}

namespace {

// Arms the timer of `s` for `delay`; on expiry runs fn and re-arms for `period`.
void arm(asio::thread_pool& pool, std::shared_ptr<TimerHandle::Shared> s, std::chrono::milliseconds delay,
         std::chrono::milliseconds period, std::shared_ptr<std::function<void()>> fn) {
    std::lock_guard l(s->m);
    if (s->cancelled) return;
    if (!s->timer) s->timer = std::make_unique<asio::steady_timer>(pool);
    s->timer->expires_after(delay);
    s->timer->async_wait([&pool, s, period, fn](const asio::error_code& ec) {
        // A cancel() that comes after expiry leaves ec clear, so the flag is tested too. s->m is
        // not held here, so fn may cancel its own handle.
        if (ec || s->cancelled) return;
        (*fn)();
        // The next wait starts after fn returns, so runs of one timer never overlap.
        arm(pool, s, period, period, fn);
    });
}

}  // namespace

TimerHandle Runtime::every(std::chrono::milliseconds first, std::chrono::milliseconds period,
                           std::function<void()> fn) {
    auto s = std::make_shared<TimerHandle::Shared>();
    // A period of zero would make the timer expire again at once after each run and keep a worker
    // busy.
    if (period.count() <= 0) period = std::chrono::milliseconds(1);
    impl_->track(s);
    arm(impl_->workers, s, first, period, std::make_shared<std::function<void()>>(std::move(fn)));
    return TimerHandle(s);
}

void Runtime::shutdown() {
    if (impl_->stopped.exchange(true)) return;
    {
        std::lock_guard l(impl_->timers_m);
        for (auto& w : impl_->timers) {
            if (auto s = w.lock()) {
                s->cancelled = true;
                std::lock_guard tl(s->m);
                if (s->timer) s->timer->cancel();
            }
        }
    }
    // join() alone would wait for the queued work; stop() first makes the threads leave after
    // their current task.
    impl_->workers.stop();
    impl_->blocking.stop();
    impl_->workers.join();
    impl_->blocking.join();
    std::lock_guard l(impl_->timers_m);
    for (auto& w : impl_->timers) {
        if (auto s = w.lock()) {
            std::lock_guard tl(s->m);
            // The handlers have ended and the pool still exists, so the timer can go. A handle
            // that outlives the runtime then finds no timer to cancel.
            s->timer.reset();
        }
    }
    impl_->timers.clear();
}

}  // namespace zentik::runtime
