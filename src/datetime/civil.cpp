/*
 * Converts between nanosecond instants, whole Unix seconds and calendar fields. An instant goes
 * through `split`, the caller adds the zone's offset to the seconds, and `fields_of` turns the sum
 * into date and wall time; `make_time` leads back to an instant.
 */
#include "datetime/civil.hpp"

#include <exception>

namespace zentik::datetime::civil {

namespace {
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates towards zero, so a negative quotient with a remainder steps down: -1 /
    // 86'400 gives 0, then day -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

Split split(SysTime t) {
    // Remainder first: multiplying back would overflow at the clock's first instant.
    const std::int64_t ns = t.time_since_epoch().count();
    std::int64_t s = ns / kNanosPerSecond;
    std::int64_t r = ns % kNanosPerSecond;
    // One nanosecond before the epoch becomes -1 second and 999'999'999 nanoseconds.
    if (r < 0) {
        r += kNanosPerSecond;
        --s;
    }
    return Split{s, r};
}

std::int64_t offset_seconds(SysTime t, const date::time_zone* zone) {
    if (!zone) return 0;
    try {
        return zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset.count();
    } catch (const std::exception&) {
        return 0;
    }
}

Fields fields_of(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, kSecondsPerDay);
    // Flooring keeps this within 0..86'399, also before 1970.
    const std::int64_t in_day = seconds - days * kSecondsPerDay;
    Fields f;
    f.date = date::year_month_day{date::sys_days{date::days{days}}};
    f.hour = static_cast<int>(in_day / 3600);
    f.minute = static_cast<int>(in_day % 3600 / 60);
    f.second = static_cast<int>(in_day % 60);
    return f;
}

bool make_time(std::int64_t seconds, std::int64_t nanos, SysTime& out) {
    std::int64_t ns = 0;
    // `out` is written only after both checked steps succeed.
    if (__builtin_mul_overflow(seconds, kNanosPerSecond, &ns)) return false;
    if (__builtin_add_overflow(ns, nanos, &ns)) return false;
    out = SysTime{std::chrono::nanoseconds{ns}};
    return true;
}

}  // namespace zentik::datetime::civil
