/*
 * Hands out one lease per worklog id from a map of slots under one mutex; destroying a Lease frees
 * its slot and wakes the waiters.
 */
#include "state/worklog_leases.hpp"

namespace zentik::state {

WorklogLeases::Lease::~Lease() {
    // A moved-from lease has a null owner and releases nothing.
    if (owner_) owner_->release(id_);
}

WorklogLeases::Lease WorklogLeases::acquire(std::int64_t worklog_id) {
    std::unique_lock l(m_);
    Slot& slot = slots_[worklog_id];
    // Being counted before the wait stops release from erasing the slot this reference points to.
    ++slot.waiters;
    cv_.wait(l, [&] { return !slot.held; });
    --slot.waiters;
    slot.held = true;
    return Lease(this, worklog_id);
}

std::size_t WorklogLeases::waiting(std::int64_t worklog_id) const {
    std::lock_guard l(m_);
    auto it = slots_.find(worklog_id);
    return it == slots_.end() ? 0 : it->second.waiters;
}

void WorklogLeases::release(std::int64_t worklog_id) {
    {
        std::lock_guard l(m_);
        auto it = slots_.find(worklog_id);
        if (it == slots_.end()) return;
        it->second.held = false;
        // Nobody else wants it: forget the slot so the map holds only busy worklogs.
        if (it->second.waiters == 0) slots_.erase(it);
    }
    // Waiters for every id share this condition variable, so waking just one could pick the wrong
    // worklog's.
    cv_.notify_all();
}

}  // namespace zentik::state
