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

// The offset is the one in force at `t` itself, so summer time is right for that instant. The
// nanoseconds can be left out because `split` floors the seconds.
date::year_month_day local_date(SysTime t, const date::time_zone* zone) {
    const civil::Split s = civil::split(t);
    return civil::fields_of(s.seconds + civil::offset_seconds(t, zone)).date;
}

date::year_month_day filing_date(const OffsetTime& t, const date::time_zone* zone) {
    if (t.offset.count() == 0) return local_date(t.utc, zone);
    const civil::Split s = civil::split(t.utc);
    return civil::fields_of(s.seconds + std::chrono::duration_cast<std::chrono::seconds>(t.offset).count()).date;
}

std::int64_t to_epoch_ms(SysTime t) {
    return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // An addition overflows only when both operands share a sign, so `b` alone tells which end was
    // passed: kMax + 1 gives kMax.
    if (__builtin_add_overflow(a, b, &r)) return b < 0 ? kMin : kMax;
    return r;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Overflow needs operands of opposite sign here, so a negative `b` means the top was passed: 0
    // - kMin gives kMax.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // Neither operand can be zero on overflow, so comparing signs is enough.
    if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
    return r;
}

}  // namespace zentik::datetime
