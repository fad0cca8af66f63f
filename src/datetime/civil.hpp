#pragma once
// Internal helpers of the dates-and-times module: instants as whole Unix
// seconds plus nanoseconds, so that offsets are applied without overflowing
// the nanosecond clock at its ends.
#include <chrono>
#include <cstdint>

#include "datetime/datetime.hpp"

namespace zentik::datetime::civil {

struct Split {
    std::int64_t seconds = 0;  // floor of the instant in whole seconds
    std::int64_t nanos = 0;    // 0..999'999'999
};

Split split(SysTime t);

// Seconds east of UTC in force at `t` in `zone`; a null zone is UTC.
std::int64_t offset_seconds(SysTime t, const date::time_zone* zone);

struct Fields {
    date::year_month_day date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The calendar date and wall time of a count of seconds since 1970-01-01T00:00:00.
Fields fields_of(std::int64_t seconds);

// Whole seconds plus nanoseconds as an instant; false when outside the clock's range.
bool make_time(std::int64_t seconds, std::int64_t nanos, SysTime& out);

}  // namespace zentik::datetime::civil
