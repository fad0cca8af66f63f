/*
 * Checks how instants become text: RFC 3339 in full or cut to seconds, the form with a compact
 * offset that parse_jira_started reads back, and plain dates. Instants are written as UTC text and
 * parsed first, so a fault in parse_rfc3339 shows up here too. Two tests also parse their output
 * again, to prove that nothing is lost beyond the digits a format drops.
 */
#include <gtest/gtest.h>

#include <string>

#include "datetime/datetime.hpp"
#include "support/temp_dir.hpp"

namespace zentik::datetime {
namespace {

using namespace std::chrono;
using zentik::testing::ScopedEnv;

// Reports a text that does not parse and goes on with the epoch, so the caller always gets a
// usable value.
SysTime at(const char* rfc3339) {
    auto r = parse_rfc3339(rfc3339);
    EXPECT_TRUE(r.ok()) << rfc3339;
    return r.ok() ? r->utc : SysTime{};
}

struct ZoneCase {
    const char* tz;       // TZ as the process sees it
    const char* instant;  // in UTC
    const char* full;     // format_rfc3339 in the local zone
    const char* seconds;  // format_rfc3339_seconds in the local zone
};

// Formats in the zone that TZ names, across the spring and autumn changes.
TEST(FormatRfc3339, LocalOffsetWithColonUnderTz) {
    // In spring Berlin jumps from 01:59:59+01:00 to 03:00:00+02:00. In autumn 02:30 comes twice,
    // at 00:30Z and at 01:30Z, and only the offset tells the two apart, so it must come from the
    // instant and not from the local time. The row before 1970 shows that seconds are rounded down
    // there too: 59.999 stays 59.
    const ZoneCase cases[] = {
        {"Europe/Berlin", "2024-03-31T00:59:59.5Z", "2024-03-31T01:59:59.500+01:00", "2024-03-31T01:59:59+01:00"},
        {"Europe/Berlin", "2024-03-31T01:00:00Z", "2024-03-31T03:00:00+02:00", "2024-03-31T03:00:00+02:00"},
        {"Europe/Berlin", "2024-10-27T00:30:00Z", "2024-10-27T02:30:00+02:00", "2024-10-27T02:30:00+02:00"},
        {"Europe/Berlin", "2024-10-27T01:30:00Z", "2024-10-27T02:30:00+01:00", "2024-10-27T02:30:00+01:00"},
        {"Etc/GMT-2", "2024-03-05T23:30:00.000001Z", "2024-03-06T01:30:00.000001+02:00", "2024-03-06T01:30:00+02:00"},
        {"America/New_York", "2024-03-10T06:59:59Z", "2024-03-10T01:59:59-05:00", "2024-03-10T01:59:59-05:00"},
        {"America/New_York", "2024-03-10T07:00:00Z", "2024-03-10T03:00:00-04:00", "2024-03-10T03:00:00-04:00"},
        {"UTC", "2024-03-05T09:07:00.123456789Z", "2024-03-05T09:07:00.123456789+00:00", "2024-03-05T09:07:00+00:00"},
        {"Asia/Kolkata", "2024-03-05T00:00:00Z", "2024-03-05T05:30:00+05:30", "2024-03-05T05:30:00+05:30"},
        {"UTC", "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999+00:00", "1969-12-31T23:59:59+00:00"},
    };
    for (const auto& c : cases) {
        // TZ must be set before local_zone() is called below.
        ScopedEnv tz("TZ", c.tz);
        const SysTime t = at(c.instant);
        EXPECT_EQ(format_rfc3339(t, local_zone()), c.full) << c.tz << " " << c.instant;
        EXPECT_EQ(format_rfc3339_seconds(t, local_zone()), c.seconds) << c.tz << " " << c.instant;
    }
}

TEST(FormatRfc3339, FractionUsesTheFewestExactDigits) {
    struct F {
        long long nanos;
        const char* text;
    };
    // Digits come in groups of three: none, 3, 6 or 9, whichever is the smallest that is exact. So
    // 120'000'000 gives ".120" and not ".12", and 1'000 nanoseconds need six digits.
    const F cases[] = {
        {0, "2024-03-05T09:07:00+00:00"},
        {1'000'000, "2024-03-05T09:07:00.001+00:00"},
        {120'000'000, "2024-03-05T09:07:00.120+00:00"},
        {1'000, "2024-03-05T09:07:00.000001+00:00"},
        {123'456'000, "2024-03-05T09:07:00.123456+00:00"},
        {1, "2024-03-05T09:07:00.000000001+00:00"},
        {999'999'999, "2024-03-05T09:07:00.999999999+00:00"},
    };
    const SysTime base = at("2024-03-05T09:07:00Z");
    // A null zone formats in UTC.
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(base + nanoseconds{c.nanos}, nullptr), c.text);
}

TEST(FormatRfc3339, KeepsTheWrittenOffset) {
    struct K {
        const char* in;
        const char* out;
    };
    // "Z" comes back as "+00:00", so the text may change while instant and offset stay equal.
    const K cases[] = {
        {"2024-03-05T09:07:00.5-05:30", "2024-03-05T09:07:00.500-05:30"},
        {"2024-03-05T09:07:00Z", "2024-03-05T09:07:00+00:00"},
        {"2024-03-05T23:59:59.000001+14:00", "2024-03-05T23:59:59.000001+14:00"},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_TRUE(t.ok()) << c.in;
        EXPECT_EQ(format_rfc3339(*t), c.out);
        auto again = parse_rfc3339(format_rfc3339(*t));
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *t);
    }
}

TEST(FormatJiraStarted, MillisecondsAndOffsetWithoutColon) {
    struct J {
        const char* in;
        const char* out;
    };
    // There are always three digits of fraction, and finer ones are cut, not rounded: .123999
    // becomes .123.
    const J cases[] = {
        {"2024-03-05T09:07:00+01:00", "2024-03-05T09:07:00.000+0100"},
        {"2024-03-05T09:07:00.123999+01:00", "2024-03-05T09:07:00.123+0100"},
        {"2024-03-05T09:07:00-05:30", "2024-03-05T09:07:00.000-0530"},
        {"2024-03-05T09:07:00Z", "2024-03-05T09:07:00.000+0000"},
        {"1969-12-31T23:59:59.9991Z", "1969-12-31T23:59:59.999+0000"},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.in);
        ASSERT_TRUE(t.ok()) << c.in;
        EXPECT_EQ(format_jira_started(*t), c.out);
        auto back = parse_jira_started(format_jira_started(*t));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->offset, t->offset);
        // Only milliseconds can survive the round trip. The last row lies 0.9 ms before the epoch;
        // both sides must round down to -1 for it to agree.
        EXPECT_EQ(to_epoch_ms(back->utc), to_epoch_ms(t->utc));
    }
}

TEST(FormatDate, PadsEveryField) {
    EXPECT_EQ(format_date(date::year{2024} / 3 / 5), "2024-03-05");
    // Years below 1000 are filled to four digits, which keeps dates in order when compared as
    // text.
    EXPECT_EQ(format_date(date::year{987} / 12 / 31), "0987-12-31");
}

}  // namespace
}  // namespace zentik::datetime
