/*
 * Checks the strict parsers for dates and timestamps: what they accept, and which fault they
 * report for everything else. Each table holds a text and one expected string, which is either the
 * parsed value formatted again or the fault's description, so good and bad input share one
 * comparison. Results are shown in UTC through format_rfc3339, which these tests therefore rely
 * on. Where a text has several faults, the expected one fixes the order in which the parser looks.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "datetime/datetime.hpp"

namespace zentik::datetime {
namespace {

using namespace std::chrono;

// The instant as UTC text, to compare parse results readably.
std::string utc(SysTime t) { return format_rfc3339(t, nullptr); }

struct DateCase {
    std::string text;
    std::string expected;  // the date as formatted, or the fault
};

TEST(ParseDate, StrictYearMonthDay) {
    // Too short means that the text ended while still correct, as in "2024-03-5". A wrong
    // character where a digit or dash belongs is invalid: "2024-3-05" has a dash in place of the
    // month's second digit, and "20240-03-05" a digit in place of the first dash.
    const DateCase cases[] = {
        {"2024-03-05", "2024-03-05"},
        {"2024-02-29", "2024-02-29"},
        {"0001-01-01", "0001-01-01"},
        {"9999-12-31", "9999-12-31"},
        // Which fault each bad text gets.
        {"", kTooShort},
        {"2024", kTooShort},
        {"2024-03", kTooShort},
        {"2024-03-", kTooShort},
        {"2024-03-5", kTooShort},
        {"2024-03-05x", kTooLong},
        {"2024-03-05T10:00:00", kTooLong},
        {"2024-03-05 ", kTooLong},
        {"abc", kInvalid},
        {" 2024-03-05", kInvalid},
        {"+2024-03-05", kInvalid},
        {"20240-03-05", kInvalid},
        {"2024-3-05", kInvalid},
        {"2024/03/05", kInvalid},
        {"2024-13-01", kOutOfRange},
        {"2024-00-10", kOutOfRange},
        {"2024-03-32", kOutOfRange},
        {"2024-03-00", kOutOfRange},
        {"2024-02-30", kOutOfRange},
        {"2023-02-29", kOutOfRange},
        {"2024-04-31", kOutOfRange},
        // A field out of range is found before what follows it; a bad day of
        // the month only after the whole text.
        {"2024-13-01x", kOutOfRange},
        {"2024-02-30x", kTooLong},
    };
    for (const auto& c : cases) {
        auto d = parse_date(c.text);
        EXPECT_EQ(d.ok() ? format_date(*d) : d.error(), c.expected) << "'" << c.text << "'";
    }
}

TEST(ParseDate, FaultsAreAlwaysOneOfTheSevenDescriptions) {
    // The tables in these tests expect only four of the seven; the other three are allowed here as
    // well.
    const std::set<std::string> known = {kOutOfRange, kImpossible, kNotEnough, kInvalid,
                                         kTooShort,   kTooLong,    kBadFormat};
    // A lone 0xFF byte stands for text that is not even UTF-8.
    for (const char* text : {"", "x", "2024-1", "2024-99-99", "2024-01-01-", "\xFF", "2024-02-30"}) {
        auto d = parse_date(text);
        ASSERT_FALSE(d.ok()) << text;
        EXPECT_TRUE(known.count(d.error())) << d.error();
    }
}

struct StampCase {
    std::string text;
    std::string expected;  // UTC instant and the written offset in minutes, or the fault
};

// The offset is shown beside the instant because equal instants can differ in it: 09:07-05:30
// gives 14:37 UTC and -330.
std::string show(const Result<OffsetTime>& r) {
    if (!r.ok()) return r.error();
    return utc(r->utc) + " " + std::to_string(r->offset.count());
}

TEST(ParseRfc3339, StrictStampsWithOffset) {
    // A point needs at least one digit after it: the end of the text there is too short, an offset
    // there is invalid. Hour 24, second 60 and an offset of 24 hours are out of range, so leap
    // seconds are refused. The years 2263 and 1677 are real dates, but nanoseconds in 64 bits
    // reach only from September 1677 to April 2262.
    const StampCase cases[] = {
        {"2024-03-05T09:07:00+01:00", "2024-03-05T08:07:00+00:00 60"},
        {"2024-03-05T09:07:00Z", "2024-03-05T09:07:00+00:00 0"},
        {"2024-03-05t09:07:00z", "2024-03-05T09:07:00+00:00 0"},
        {"2024-03-05T09:07:00-05:30", "2024-03-05T14:37:00+00:00 -330"},
        {"2024-03-05T09:07:00-00:00", "2024-03-05T09:07:00+00:00 0"},
        {"2024-03-05T00:30:00+02:00", "2024-03-04T22:30:00+00:00 120"},
        {"2024-03-05T09:07:00.5+01:00", "2024-03-05T08:07:00.500+00:00 60"},
        {"2024-03-05T09:07:00.123456+01:00", "2024-03-05T08:07:00.123456+00:00 60"},
        {"2024-03-05T09:07:00.123456789+01:00", "2024-03-05T08:07:00.123456789+00:00 60"},
        // Digits past nanoseconds are dropped, not rounded.
        {"2024-03-05T09:07:00.1234567899+01:00", "2024-03-05T08:07:00.123456789+00:00 60"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500+00:00 0"},

        {"", kTooShort},
        {"2024-03-05", kTooShort},
        {"2024-03-05T09:07", kTooShort},
        {"2024-03-05T09:07:00", kTooShort},
        {"2024-03-05T09:07:00.", kTooShort},
        {"2024-03-05T09:07:00+01", kTooShort},
        {"2024-03-05T09:07:00+01:00 ", kTooLong},
        {"2024-03-05T09:07:00Zx", kTooLong},
        {"2024-03-05 09:07:00+01:00", kInvalid},
        {"2024-03-05T9:07:00+01:00", kInvalid},
        {"2024-03-05T09:07:00+0100", kInvalid},
        {"2024-03-05T09:07:00.+01:00", kInvalid},
        {"2024-03-05T09:07:00 +01:00", kInvalid},
        {"2024-03-05T09:07:00UTC", kInvalid},
        {"2024-03-05T24:00:00Z", kOutOfRange},
        {"2024-03-05T09:60:00Z", kOutOfRange},
        {"2024-03-05T09:07:60Z", kOutOfRange},
        {"2024-03-05T09:07:00+24:00", kOutOfRange},
        {"2024-03-05T09:07:00+01:60", kOutOfRange},
        {"2024-02-30T09:07:00Z", kOutOfRange},
        // Outside what the nanosecond clock holds.
        {"2263-01-01T00:00:00Z", kOutOfRange},
        {"1677-01-01T00:00:00Z", kOutOfRange},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parse_rfc3339(c.text)), c.expected) << "'" << c.text << "'";
}

TEST(ParseJiraStarted, MillisecondsAndCompactOffset) {
    // The colon in the offset and the fraction are both optional, and a fraction may have more
    // than three digits. Unlike parse_rfc3339, this parser refuses "Z". An offset without minutes
    // is too short, not a whole number of hours.
    const StampCase cases[] = {
        {"2024-03-05T09:07:00.000+0100", "2024-03-05T08:07:00+00:00 60"},
        {"2024-03-05T09:07:00.250-0500", "2024-03-05T14:07:00.250+00:00 -300"},
        {"2024-03-05T09:07:00+0000", "2024-03-05T09:07:00+00:00 0"},
        {"2024-03-05T09:07:00.000+01:00", "2024-03-05T08:07:00+00:00 60"},
        {"2024-03-05T09:07:00.1234+0100", "2024-03-05T08:07:00.123400+00:00 60"},
        {"2024-03-05T09:07:00.000Z", kInvalid},
        {"2024-03-05T09:07:00.000", kTooShort},
        {"2024-03-05T09:07:00.000+01", kTooShort},
        {"2024-03-05T09:07:00.000+0100x", kTooLong},
        {"2024-13-05T09:07:00.000+0100", kOutOfRange},
    };
    for (const auto& c : cases) EXPECT_EQ(show(parse_jira_started(c.text)), c.expected) << "'" << c.text << "'";
}

}  // namespace
}  // namespace zentik::datetime
