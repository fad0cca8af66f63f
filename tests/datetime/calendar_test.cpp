/*
 * Checks the local zone, the lookup of zones by name, the calendar day of an instant, and the
 * arithmetic at the ends of the clock and of 64-bit integers. Tests that depend on the local zone
 * set TZ first and ask for the zone afterwards, because the zone has to follow TZ at the time of
 * the call. Expected values sit in tables, with rows on both sides of each day boundary.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "datetime/datetime.hpp"
#include "support/temp_dir.hpp"

namespace zentik::datetime {
namespace {

using namespace std::chrono;
using zentik::testing::ScopedEnv;

// A text that does not parse fails the test but still returns the epoch, so the result is not
// dereferenced without a value.
SysTime at(const char* rfc3339) {
    auto r = parse_rfc3339(rfc3339);
    EXPECT_TRUE(r.ok()) << rfc3339;
    return r.ok() ? r->utc : SysTime{};
}

std::int64_t offset_now(const date::time_zone* z) {
    return z->get_info(floor<seconds>(system_clock::now())).offset.count();
}

TEST(LocalZone, FollowsTzAtEveryCall) {
    struct Z {
        const char* tz;
        const char* name;  // nullptr: UTC whatever its name
    };
    // A leading colon is dropped from the name. Unknown names and paths fall back to a zone with
    // offset zero, whose name is left open. In "Etc/GMT-2" the sign is reversed by convention: it
    // lies two hours ahead of UTC.
    const Z cases[] = {
        {"Europe/Berlin", "Europe/Berlin"}, {":America/New_York", "America/New_York"},
        {"Etc/GMT-2", "Etc/GMT-2"},         {"Nowhere/Special", nullptr},
        {"../../../etc/passwd", nullptr},   {"/usr/share/zoneinfo/Europe/Berlin", nullptr},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        const date::time_zone* z = local_zone();
        ASSERT_NE(z, nullptr) << c.tz;
        if (c.name)
            EXPECT_EQ(z->name(), c.name);
        else
            EXPECT_EQ(offset_now(z), 0) << c.tz << " gave " << z->name();
    }
    {
        ScopedEnv unset("TZ", nullptr);
        // Unset and empty TZ both mean the system's own zone, not UTC.
        EXPECT_EQ(local_zone(), date::current_zone());
    }
    {
        ScopedEnv empty("TZ", "");
        EXPECT_EQ(local_zone(), date::current_zone());
    }
}

TEST(LocalZone, TheSystemClockSeesTzChanges) {
    // One clock object serves both blocks, so a zone remembered at construction would fail the
    // second.
    auto clock = system_clock();
    {
        ScopedEnv tz("TZ", "Europe/Berlin");
        EXPECT_EQ(clock->zone()->name(), "Europe/Berlin");
    }
    {
        ScopedEnv tz("TZ", "America/New_York");
        EXPECT_EQ(clock->zone()->name(), "America/New_York");
    }
}

TEST(FindZone, OnlyNamesOfTheDatabase) {
    struct F {
        const char* name;
        bool found;
    };
    // Names match whole and with their case; a path that leads to a real zone file is still no
    // name.
    const F cases[] = {
        {"Europe/Berlin", true},
        {"Etc/GMT-2", true},
        {"America/Sao_Paulo", true},
        {"", false},
        {"europe/berlin", false},
        {"Europe/Berlinx", false},
        {"/etc/localtime", false},
        {"/usr/share/zoneinfo/Europe/Berlin", false},
        {"Europe/../Europe/Berlin", false},
        {"../zoneinfo/Europe/Berlin", false},
    };
    for (const auto& c : cases) {
        const date::time_zone* z = find_zone(c.name);
        EXPECT_EQ(z != nullptr, c.found) << c.name;
        if (z) {
            EXPECT_EQ(z->name(), c.name);
        }
    }
}

TEST(LocalDate, CalendarDayOfAnInstantInEachZone) {
    struct D {
        const char* tz;
        const char* instant;
        const char* day;
    };
    // Berlin's 31 March starts at 23:00Z, at +01:00, but ends at 22:00Z, because the clocks have
    // gone forward to +02:00 by then: a day of 23 hours. New York's 10 March likewise runs from
    // 05:00Z to 04:00Z. A fixed offset would get one end of these days wrong.
    const D cases[] = {
        {"Europe/Berlin", "2024-03-30T22:59:59Z", "2024-03-30"},
        {"Europe/Berlin", "2024-03-30T23:00:00Z", "2024-03-31"},
        {"Europe/Berlin", "2024-03-31T21:59:59Z", "2024-03-31"},
        {"Europe/Berlin", "2024-03-31T22:00:00Z", "2024-04-01"},
        {"Etc/GMT-2", "2024-03-05T21:59:59Z", "2024-03-05"},
        {"Etc/GMT-2", "2024-03-05T22:00:00Z", "2024-03-06"},
        {"America/New_York", "2024-03-10T04:59:59Z", "2024-03-09"},
        {"America/New_York", "2024-03-10T05:00:00Z", "2024-03-10"},
        {"America/New_York", "2024-03-11T03:59:59Z", "2024-03-10"},
        {"UTC", "1969-12-31T23:59:59.999999999Z", "1969-12-31"},
    };
    for (const auto& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        EXPECT_EQ(format_date(local_date(at(c.instant), local_zone())), c.day) << c.tz << " " << c.instant;
    }
}

TEST(EpochMs, RoundsDownAndClampsAtTheClockEnds) {
    EXPECT_EQ(to_epoch_ms(at("2024-03-05T09:07:00.123999Z")), 1709629620123);
    // One nanosecond before the epoch belongs to millisecond -1; division that cuts towards zero
    // would give 0.
    EXPECT_EQ(to_epoch_ms(SysTime{nanoseconds{-1}}), -1);
    EXPECT_EQ(to_epoch_ms(SysTime{}), 0);
    // Formatting the clock's ends stays well defined.
    EXPECT_EQ(format_rfc3339(SysTime::max(), find_zone("Pacific/Kiritimati")), "2262-04-12T13:47:16.854775807+14:00");
    // The clock starts at 1677-09-21T00:12:43.145224192Z. Twelve hours earlier is a local time
    // that nanoseconds in 64 bits cannot hold, so the offset must not simply be added to the
    // instant.
    EXPECT_EQ(format_rfc3339_seconds(SysTime::min(), find_zone("Etc/GMT+12")), "1677-09-20T12:12:43-12:00");
}

TEST(Saturating, ClampsInsteadOfOverflowing) {
    constexpr auto mx = std::numeric_limits<std::int64_t>::max();
    constexpr auto mn = std::numeric_limits<std::int64_t>::min();
    struct A {
        std::int64_t (*op)(std::int64_t, std::int64_t);
        std::int64_t a, b, r;
    };
    // Not every row at the limits clamps: mx + mn is exactly -1, and -1 - mn is exactly mx. But 0
    // - mn and mn * -1 are one too large and clamp to mx, as does the last product, 9.3e18 against
    // a limit of about 9.22e18.
    const A cases[] = {
        {saturating_add, 2, 3, 5},    {saturating_add, mx, 1, mx}, {saturating_add, mn, -1, mn},
        {saturating_add, mx, mn, -1}, {saturating_sub, 2, 3, -1},  {saturating_sub, mn, 1, mn},
        {saturating_sub, mx, -1, mx}, {saturating_sub, 0, mn, mx}, {saturating_sub, -1, mn, mx},
        {saturating_mul, 6, 7, 42},   {saturating_mul, mx, 2, mx}, {saturating_mul, mx, -2, mn},
        {saturating_mul, mn, -1, mx}, {saturating_mul, mn, 0, 0},  {saturating_mul, 1'000'000, 9'300'000'000'000, mx},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.r) << c.a << " " << c.b;
}

}  // namespace
}  // namespace zentik::datetime
