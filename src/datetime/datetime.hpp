#pragma once
// Dates and times shared by every subsystem: strict parsing of calendar dates
// and RFC 3339 stamps, and the few distinct output forms that the database,
// Jira and the interface expect. Zones come from the OS time-zone database.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>

#include "common/result.hpp"

namespace zentik::datetime {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;
using Seconds = std::chrono::seconds;

// The wall clock and the local time zone, injected so that tests can pin both.
class Clock {
public:
    virtual ~Clock() = default;
    virtual SysTime now() const = 0;
    virtual const date::time_zone* zone() const = 0;
};

// The real clock; the zone is the process's local zone (TZ when set, else /etc/localtime).
std::shared_ptr<const Clock> system_clock();

// A clock that stands still until moved; for tests.
class FixedClock : public Clock {
public:
    FixedClock(SysTime now, const date::time_zone* zone) : now_(now), zone_(zone) {}
    SysTime now() const override { return now_; }
    const date::time_zone* zone() const override { return zone_; }
    void set(SysTime t) { now_ = t; }
    void advance(std::chrono::nanoseconds d) { now_ += d; }

private:
    SysTime now_;
    const date::time_zone* zone_;
};

// The process's local zone as the time-zone library resolves it (honours TZ).
const date::time_zone* local_zone();
// A zone by IANA name, looked up in the database (never opened as a path); nullptr when unknown.
const date::time_zone* find_zone(std::string_view name);

// Fault descriptions of the date parser; messages about a bad date end with one of these.
inline constexpr const char* kOutOfRange = "input is out of range";
inline constexpr const char* kImpossible = "no possible date and time matching input";
inline constexpr const char* kNotEnough = "input is not enough for unique date and time";
inline constexpr const char* kInvalid = "input contains invalid characters";
inline constexpr const char* kTooShort = "premature end of input";
inline constexpr const char* kTooLong = "trailing input";
inline constexpr const char* kBadFormat = "bad or unsupported format string";

// Strict "%Y-%m-%d" (four-digit year, two-digit month and day). The error is one of the descriptions above.
Result<date::year_month_day> parse_date(std::string_view text);
std::string format_date(date::year_month_day d);  // "%Y-%m-%d"

// An instant with the offset it was written in.
struct OffsetTime {
    SysTime utc;
    std::chrono::minutes offset{0};

    bool operator==(const OffsetTime&) const = default;
};

// Strict RFC 3339: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; 't' and 'z' accepted too.
// The fraction has one digit or more; digits past nanoseconds are dropped. A leap
// second (":60") and an instant outside the clock's range (about 1677..2262) are
// "input is out of range".
Result<OffsetTime> parse_rfc3339(std::string_view text);
// RFC 3339 as above, or SQLite's own UTC form "YYYY-MM-DD HH:MM:SS[.fraction]"
// (what `datetime('now')` writes), read with a zero offset. The error is the
// RFC 3339 reading's.
Result<OffsetTime> parse_rfc3339_or_sqlite(std::string_view text);

// Jira's worklog start form "%Y-%m-%dT%H:%M:%S%.3f%z", e.g. "2024-03-05T09:07:00.000+0100";
// the fraction is optional and of any length, the offset "+hhmm" or "+hh:mm".
Result<OffsetTime> parse_jira_started(std::string_view text);
std::string format_jira_started(const OffsetTime& t);

// Functions below that take a zone read a null zone as UTC.

// RFC 3339 in the given zone with a colon in the offset ("+01:00", "+00:00", never "Z").
// Fraction: none when zero, else 3, 6 or 9 digits, the fewest that keep it exact.
std::string format_rfc3339(SysTime t, const date::time_zone* zone);
// The same with whole seconds only (the fraction dropped).
std::string format_rfc3339_seconds(SysTime t, const date::time_zone* zone);
// The instant's offset text kept as written (for stamps that keep their own offset).
std::string format_rfc3339(const OffsetTime& t);

// The calendar date of an instant in a zone.
date::year_month_day local_date(SysTime t, const date::time_zone* zone);
// The day a worklog start is filed under. A start written with a zero offset
// is taken as UTC and read in the local zone (the start-up rewrite writes it
// in the local offset): its local date. Any other start is filed under the
// date it reads as written, whatever zone the machine is in when it is saved.
date::year_month_day filing_date(const OffsetTime& t, const date::time_zone* zone);

// Milliseconds since the Unix epoch (rounded down).
std::int64_t to_epoch_ms(SysTime t);

// Saturating arithmetic for times and durations that arrive over the bridge.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

}  // namespace zentik::datetime
