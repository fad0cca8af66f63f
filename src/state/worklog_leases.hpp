#pragma once
// One lease per local worklog, process-wide: whoever sends a worklog to Jira
// (a push of any kind, an edit in Jira) holds its lease from reading the row
// to writing the outcome, so two overlapping commands can never both find the
// row unsent and add it to Jira twice. A second caller waits its turn and
// then reads the row as the first one left it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zentik::state {

class WorklogLeases {
public:
    class Lease {
    public:
        Lease(Lease&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

    private:
        friend class WorklogLeases;
        Lease(WorklogLeases* owner, std::int64_t id) : owner_(owner), id_(id) {}
        WorklogLeases* owner_;
        std::int64_t id_;
    };

    // Waits while another caller holds the worklog's lease, then takes it.
    Lease acquire(std::int64_t worklog_id);
    // Callers waiting for the worklog's lease right now (read by tests only).
    std::size_t waiting(std::int64_t worklog_id) const;

private:
    struct Slot {
        bool held = false;
        std::size_t waiters = 0;
    };
    void release(std::int64_t worklog_id);

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<std::int64_t, Slot> slots_;
};

}  // namespace zentik::state
