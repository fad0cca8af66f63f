/*
 * Checks how the tray's text is put together from an issue key, a start time and the seconds of
 * closed segments, and how those parameters are read from JSON. The text tests pass the current
 * time and the paused flag in as arguments, so no clock is involved. The reading test takes the
 * same six values as an object with names or as an array in fixed order, and expects malformed
 * input to come back as an error that names the problem.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/value.hpp"
#include "linux_tray/tray_title.hpp"

using zentik::linux_tray::compose_tray_title;
using zentik::linux_tray::TrayTitleParams;

namespace {

// started is in milliseconds and prior in seconds; the three flags turn on the key, the time and
// the seconds, in that order.
TrayTitleParams params(std::string key, std::optional<std::int64_t> started, std::int64_t prior, bool key_on,
                       bool time_on, bool secs_on) {
    return TrayTitleParams{std::move(key), started, prior, key_on, time_on, secs_on};
}

TEST(TrayTitle, ComposesTheLabelFromItsParts) {
    const std::int64_t now = 1'700'000'000'000;
    // Worked values: 3725 s is 1 h, 2 min and 5 s. 61,999 ms running count as 61 whole seconds,
    // and with 10 before them make 71, so 00:01:11. -61 divides towards zero into -1 minute and -1
    // second, each printed with its sign.
    struct Case {
        const char* name;
        TrayTitleParams p;
        bool paused;
        std::string want;
    } cases[] = {
        {"paused, no seconds", params("ABC-12", std::nullopt, 3725, true, true, false), true, "ABC-12 01:02 \u23F8"},
        {"paused, seconds", params("ABC-12", std::nullopt, 3725, true, true, true), true, "ABC-12 01:02:05 \u23F8"},
        {"paused ignores the start", params("ABC-12", now - 60'000, 3725, true, true, true), true,
         "ABC-12 01:02:05 \u23F8"},
        {"running adds whole seconds", params("A-1", now - 61'999, 10, true, true, true), false, "A-1 00:01:11"},
        {"start in the future counts 0", params("A-1", now + 5'000, 10, true, true, true), false, "A-1 00:00:10"},
        {"no key, no time", params("A-1", now, 10, false, false, true), false, ""},
        {"hours unbounded", params("A-1", std::nullopt, 360000, false, true, false), false, "100:00"},
        {"hours unbounded, seconds", params("A-1", std::nullopt, 360000, false, true, true), false, "100:00:00"},
        {"empty key keeps its space", params("", std::nullopt, 0, true, true, false), false, " 00:00"},
        {"key only", params("PROJ-7", now - 5000, 0, true, false, true), false, "PROJ-7"},
        {"pause sign alone", params("PROJ-7", std::nullopt, 0, false, false, true), true, "\u23F8"},
        {"negative prior keeps its sign", params("A", std::nullopt, -61, false, true, true), false, "00:-1:-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(compose_tray_title(c.p, now, c.paused), c.want) << c.name;
}

TEST(TrayTitle, ExtremeNumbersSaturateInsteadOfOverflowing) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    const auto min = std::numeric_limits<std::int64_t>::min();
    // From the lowest start to the highest now the elapsed time does not fit in 64 bits, and the
    // prior seconds push further the same way. The total has to stop at the limit; the second case
    // does the same downwards.
    auto p = params("X", min, max, false, true, true);
    EXPECT_EQ(zentik::linux_tray::tray_total_seconds(p, max, false), max);
    p = params("X", max, min, false, true, true);
    EXPECT_EQ(zentik::linux_tray::tray_total_seconds(p, min, false), min);
    EXPECT_FALSE(compose_tray_title(p, min, false).empty());
}

TEST(TrayTitle, ReadsTheObjectAndTheArrayForm) {
    // A null start reads as no start, and the unknown field "extra" is ignored.
    auto obj = zentik::json::parse(
        R"({"issueKey":"K-1","startedAtMs":null,"priorSegmentsSecs":5,"showIssueKey":true,"showTime":false,"showSeconds":true,"extra":1})");
    auto r = TrayTitleParams::from_arg(*obj);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->issue_key, "K-1");
    EXPECT_FALSE(r->started_at_ms);
    EXPECT_FALSE(r->show_time);

    // The array form goes by position, in the order of the object's fields above.
    auto arr = zentik::json::parse(R"(["K-2", 1000, 7, false, true, false])");
    r = TrayTitleParams::from_arg(*arr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->issue_key, "K-2");
    EXPECT_EQ(r->started_at_ms, 1000);

    // want is only a part of the message. The objects here have no startedAtMs, and none is
    // rejected for that.
    struct Bad {
        const char* json;
        const char* want;
    } bad[] = {
        {R"({"issueKey":"K","priorSegmentsSecs":1,"showIssueKey":true,"showTime":true})",
         "missing field `showSeconds`"},
        {R"({"issueKey":"K","issueKey":"L","priorSegmentsSecs":1,"showIssueKey":true,"showTime":true,"showSeconds":true})",
         "duplicate field `issueKey`"},
        {R"({"issueKey":1,"priorSegmentsSecs":1,"showIssueKey":true,"showTime":true,"showSeconds":true})",
         "invalid type"},
        {R"(["K", 1, 2, true, true])", "invalid length 5"},
    };
    for (const auto& b : bad) {
        auto v = zentik::json::parse(b.json);
        auto e = TrayTitleParams::from_arg(*v);
        ASSERT_FALSE(e.ok()) << b.json;
        EXPECT_NE(e.error().find(b.want), std::string::npos) << e.error();
    }
}

}  // namespace
