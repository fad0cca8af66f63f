#pragma once
// The meetings of a range of days that still wait for the user's decision,
// read from the locally stored calendar events, and the background calendar
// pass that each read may start.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/context.hpp"
#include "common/result.hpp"
#include "db/calendar_range.hpp"
#include "db/pool.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace zentik::commands {

// One undecided meeting as the calendar interface works on it.
struct CalendarEventView : db::calendar::PendingEvent {};
void to_json(json::Json& j, const CalendarEventView& e);
// The same JSON, written without a DOM.
void write_event(json::Writer& w, const CalendarEventView& e);

// The user's calendar filters, read from the settings at every call.
using CalendarFilters = db::calendar::EventFilters;

// The filters from (key, value) pairs of settings; the first pair of a key counts.
CalendarFilters filters_from_settings(const std::vector<std::pair<std::string, std::string>>& settings);
Result<CalendarFilters> load_filters_impl(db::Pool& pool);

// Whether a background calendar pass is due now (none began in the last 300 s);
// when due, `now` is stored as the start of the last pass, in the same critical section.
using MonotonicStamp = std::optional<std::chrono::steady_clock::time_point>;
bool claim_calendar_pass(state::Guarded<MonotonicStamp>& last_pass, std::chrono::steady_clock::time_point now);

// One calendar sync pass of every due account.
using CalendarSyncPass = std::function<void(Context&)>;
// The pass the events range offers: the sync engine's pass over every due account.
void calendar_sync_pass(Context& ctx);

// Detached: when a pass is due, runs it and then tells every window "calendar-synced".
void offer_calendar_pass(const Context& ctx, CalendarSyncPass pass,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

Result<std::vector<CalendarEventView>> calendar_events_range(Context& ctx, std::string date_from, std::string date_to);
// The same meetings as the reply's JSON text, written from the records
// without a DOM of them (the same text as their JSON).
Result<json::Rendered> calendar_events_range_text(Context& ctx, std::string date_from, std::string date_to);

}  // namespace zentik::commands
