#pragma once
// The timer: at most one, kept in the one-row table `active_timer` so that it
// survives restarts and every window sees the same one. Every continuous
// stretch of running time is saved as its own "pending" worklog inside the
// same write transaction that changes the row, so a crash leaves either the
// old state or the new one.
#include <optional>
#include <string>

#include "commands/context.hpp"
#include "commands/worklog_records.hpp"
#include "common/result.hpp"
#include "datetime/datetime.hpp"
#include "db/pool.hpp"

namespace zentik::commands {

// Error texts shown to the user unchanged.
inline constexpr const char* kNoActiveTimer = "No active timer";
inline constexpr const char* kTimerAlreadyPaused = "Timer is already paused";
inline constexpr const char* kTimerNotPaused = "Timer is not paused";
inline constexpr const char* kTimerPaused = "Timer is paused";
inline constexpr const char* kRunningWithoutStart = "Running timer without started_at";
inline constexpr const char* kNoteTimerChanged = "The note was not saved: the timer it was typed for has changed";

// Reads the timer row on a connection or inside an open transaction.
Result<std::optional<TimerState>> get_state_on(db::Connection& conn);

// Saves one segment from the start text to `end` as a pending worklog.
Result<StoppedWorklog> close_running_segment(db::Connection& conn, const date::time_zone* zone,
                                             const std::string& issue_key, const std::string& started_at,
                                             const std::string& description, datetime::SysTime end);

// Command bodies; each runs inside the write transaction its command opened.
Result<TimerState> start_on(db::Connection& conn, const datetime::Clock& clock, const std::string& issue_key);
Result<TimerState> pause_on(db::Connection& conn, const datetime::Clock& clock);
Result<TimerState> resume_on(db::Connection& conn, const datetime::Clock& clock);
Result<std::optional<StoppedWorklog>> stop_on(db::Connection& conn, const datetime::Clock& clock);
Result<std::optional<StoppedWorklog>> stop_at_on(db::Connection& conn, const datetime::Clock& clock,
                                                 const std::string& end);
Result<TimerState> split_idle_on(db::Connection& conn, const datetime::Clock& clock, const std::string& end);

// The commands.
Result<std::optional<TimerState>> timer_get_state(Context& ctx);
Result<TimerState> timer_start(Context& ctx, std::string issue_key);
Result<TimerState> timer_pause(Context& ctx);
Result<TimerState> timer_resume(Context& ctx);
Result<std::optional<StoppedWorklog>> timer_stop(Context& ctx);
Result<std::optional<StoppedWorklog>> timer_stop_at(Context& ctx, std::string end);
Result<TimerState> timer_split_idle(Context& ctx, std::string end);
// The note of the timer named by its issue key and the start of its running
// segment (none while paused); refused with kNoteTimerChanged for any other.
Status timer_update_description(Context& ctx, std::string description, std::string issue_key,
                                std::optional<std::string> started_at);
// Idle time is not measured on this platform: always null.
Status get_idle_seconds(Context& ctx);

}  // namespace zentik::commands
