/*
 * Hands tray updates from any thread to one receiver through a queue under a mutex, and wakes that
 * receiver by a callback.
 */
#include "linux_tray/channel.hpp"

#include <cstdio>

namespace zentik::linux_tray {

void warn_tray_not_running() {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) std::fprintf(stderr, "%s\n", kTrayNotRunning);
}

void TrayChannel::send(TrayUpdate update) {
    std::function<void()> wake;
    {
        std::lock_guard l(m_);
        if (closed_.load()) {
            warn_tray_not_running();
            return;
        }
        queue_.push_back(std::move(update));
        wake = wake_;
    }
    // Run outside the lock: the callback may drain the queue on this very thread, and take_all()
    // locks `m_` again.
    if (wake) wake();
}

void TrayChannel::set_wake(std::function<void()> wake) {
    bool pending;
    {
        std::lock_guard l(m_);
        wake_ = wake;
        // Updates sent before there was a callback woke nobody, so the new one is called for them.
        pending = !queue_.empty();
    }
    if (pending && wake) wake();
}

std::deque<TrayUpdate> TrayChannel::take_all() {
    std::lock_guard l(m_);
    return std::exchange(queue_, {});
}

void TrayChannel::close() {
    std::lock_guard l(m_);
    closed_.store(true);
    queue_.clear();
    wake_ = nullptr;
}

void send(TrayChannel* channel, TrayUpdate update) {
    if (!channel) {
        warn_tray_not_running();
        return;
    }
    channel->send(std::move(update));
}

}  // namespace zentik::linux_tray
