// Local calendar days, epoch milliseconds and overflow-safe arithmetic.
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>

#include "datetime/civil.hpp"
#include "datetime/datetime.hpp"

namespace zentik::datetime {
namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

date::year_month_day local_date(SysTime t, const date::time_zone* zone) {
    const civil::Split s = civil::split(t);
    return civil::fields_of(s.seconds + civil::offset_seconds(t, zone)).date;
}

SysTime start_of_day(date::year_month_day d, const date::time_zone* zone) {
    std::int64_t seconds = static_cast<std::int64_t>(date::sys_days{d}.time_since_epoch().count()) * 86'400;
    if (zone) {
        try {
            // A midnight that a clock change skips yields the change itself, the
            // first instant the day has; a repeated midnight yields the earlier one.
            seconds = zone->to_sys(date::local_days{d}, date::choose::earliest).time_since_epoch().count();
        } catch (const std::exception&) {
            // Outside what the zone database can answer: keep UTC midnight.
        }
    }
    SysTime out;
    if (!civil::make_time(seconds, 0, out)) return seconds < 0 ? SysTime::min() : SysTime::max();
    return out;
}

std::int64_t to_epoch_ms(SysTime t) {
    return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

SysTime from_epoch_ms(std::int64_t ms) {
    // Milliseconds reach far beyond the nanosecond clock: clamp to its ends.
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(ms, std::int64_t{1'000'000}, &ns)) return ms < 0 ? SysTime::min() : SysTime::max();
    return SysTime{std::chrono::nanoseconds{ns}};
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? kMin : kMax;
    return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
    return r;
}

}  // namespace zentik::datetime
