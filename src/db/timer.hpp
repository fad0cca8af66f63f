#pragma once
// The active_timer table: at most one row (id 1), the timer that survives
// restarts. A running timer has a start; a paused one has none and keeps the
// seconds of its earlier segments. Callers hold the write transaction that
// also saves a segment's worklog; each function here is one statement.
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "db/pool.hpp"

namespace zentik::db::timer {

struct ActiveTimer {
    std::string issue_key;
    std::optional<std::string> started_at;  // null while paused
    bool is_paused = false;
    std::string description;
    std::int64_t prior_segments_secs = 0;
};

// The row, if there is a timer; a NULL or a value of another type where the
// record allows none is an error naming the column.
Result<std::optional<ActiveTimer>> read(Connection& conn);

// What can still be read of a row that `read` refuses: each text column as
// SQLite converts it (a NULL start stays none), and why the row did not read.
struct DamagedTimer {
    Error reason;
    std::string issue_key;
    std::optional<std::string> started_at;
    std::string description;
};
// The row as `read` gives it, or, when a column does not read, what can be
// read of it; an access failure is an error as in `read`.
struct StoredTimer {
    std::optional<ActiveTimer> timer;
    std::optional<DamagedTimer> damaged;
};
Result<StoredTimer> read_or_damaged(Connection& conn);

// What the day's total needs of the timer: its start and whether it is paused.
struct RunningPart {
    std::optional<std::string> started_at;
    bool is_paused = false;
};
Result<std::optional<RunningPart>> read_running_part(Connection& conn);

// A new timer, running from `started_at`, with no description and no earlier segments.
Status insert_running(Connection& conn, const std::string& issue_key, const std::string& started_at);
// Paused: no start, and the seconds of every segment so far.
Status pause(Connection& conn, std::int64_t prior_segments_secs);
Status resume(Connection& conn, const std::string& started_at);
// Running again from `started_at` after a segment was saved, with the new total.
Status restart_segment(Connection& conn, const std::string& started_at, std::int64_t prior_segments_secs);
// Sets the note of the timer named by its issue key and the start of its
// running segment (none while paused), in one statement; false when the
// timer is another one, or there is none.
Result<bool> set_description(Pool& pool, const std::string& description, const std::string& issue_key,
                             const std::optional<std::string>& started_at);
Status remove(Connection& conn);

}  // namespace zentik::db::timer
