// The tray label's own clock: when it answers a new text and how long it lets
// the tray sleep until the shown time changes.
#include <gtest/gtest.h>

#include <limits>

#include "linux_tray/tray_label.hpp"

namespace zentik {
namespace {

using linux_tray::TrayLabel;
using linux_tray::TrayTitleParams;

constexpr std::int64_t kStart = 1'700'000'000'000;

// The key and the time are always shown; prior is in seconds, started in milliseconds.
TrayTitleParams running(std::int64_t prior, bool seconds, std::int64_t started = kStart) {
    return TrayTitleParams{"PROJ-1", started, prior, true, true, seconds};
}

TEST(TrayLabel, AnswersATextOnlyWhenTheShownTimeChanged) {
    TrayLabel label;
    // A new label is empty, so the first text counts as a change.
    EXPECT_TRUE(label.follow(running(60, true), "PROJ-1 00:01:00"));
    EXPECT_FALSE(label.step(kStart + 999)) << "the same second";
    EXPECT_EQ(label.step(kStart + 1000), "PROJ-1 00:01:01");
    EXPECT_FALSE(label.step(kStart + 1500));
    EXPECT_EQ(label.step(kStart + 2000), "PROJ-1 00:01:02");
    EXPECT_EQ(label.text(), "PROJ-1 00:01:02");
}

TEST(TrayLabel, WithoutSecondsATwoMinuteRunAnswersTwice) {
    TrayLabel label;
    label.follow(running(0, false), "PROJ-1 00:00");
    int answers = 0;
    // 481 steps of 250 ms, and only those at 60,000 and 120,000 ms change the minutes shown. The
    // 00:00 at the start is already there from follow and is not counted.
    for (std::int64_t t = kStart; t <= kStart + 120'000; t += 250) answers += label.step(t) ? 1 : 0;
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(label.text(), "PROJ-1 00:02");
}

TEST(TrayLabel, SleepsUntilTheNextChangeOfTheShownTime) {
    // The wanted waits are in milliseconds. With 50 s of closed segments and 2.4 s running, 52.4 s
    // have passed and the minute turns in 7,600 ms. 300 ms before the start the time stays at 0
    // until one full second after it, so 1,300 ms.
    struct Case {
        const char* name;
        TrayTitleParams params;
        std::int64_t now;
        std::int64_t want;
    } cases[] = {
        {"on a second", running(0, true), kStart + 5000, 1000},
        {"inside a second", running(0, true), kStart + 5250, 750},
        {"just before a second", running(0, true), kStart + 5999, 1},
        {"before the start: one second after it", running(0, true), kStart - 300, 1300},
        {"minutes: 59 s shown", running(0, false), kStart + 59'000, 1000},
        {"minutes: on a minute", running(0, false), kStart + 60'000, 60'000},
        {"minutes: closed segments count", running(50, false), kStart + 2'400, 7'600},
        {"a start far ahead is looked at again within a minute", running(0, true), kStart - 3'600'000, 60'000},
    };
    for (const auto& c : cases) {
        TrayLabel label;
        label.follow(c.params, "");
        EXPECT_EQ(label.next_change_in(c.now), c.want) << c.name;
    }
}

TEST(TrayLabel, EveryWaitEndsOnAChangedText) {
    // Walking from change to change, every wake-up shows a new text.
    for (bool seconds : {true, false}) {
        TrayLabel label;
        label.follow(running(7, seconds), "");
        std::int64_t now = kStart + 123;
        // Brings the text up to the current time first, so that a change seen in the loop comes
        // from the wait. With 7 s before and 123 ms into the run, the first wait is 877 ms with
        // seconds and 52,877 ms without.
        label.step(now);
        for (int i = 0; i < 200; ++i) {
            now += *label.next_change_in(now);
            EXPECT_TRUE(label.step(now)) << "seconds " << seconds << " at " << now - kStart;
        }
    }
}

TEST(TrayLabel, AFixedTextOrAPausedTimerIsNotFollowed) {
    TrayLabel label;
    EXPECT_TRUE(label.follow(running(0, true), "a"));
    EXPECT_TRUE(label.follows());
    EXPECT_TRUE(label.set_text("PROJ-1 00:00:10 \u23F8"));
    EXPECT_FALSE(label.follows());
    EXPECT_FALSE(label.step(kStart + 99'000));
    EXPECT_FALSE(label.next_change_in(kStart));
    EXPECT_FALSE(label.set_text("PROJ-1 00:00:10 \u23F8")) << "the same text is no change";

    // Without a start there is nothing to count from. follow answers false here because the label
    // already shows this very text.
    auto no_start = running(0, true);
    no_start.started_at_ms.reset();
    EXPECT_FALSE(label.follow(no_start, "PROJ-1 00:00:10 \u23F8"));
    EXPECT_FALSE(label.follows());
    auto no_time = running(0, true);
    no_time.show_time = false;
    label.follow(no_time, "PROJ-1");
    EXPECT_FALSE(label.follows());
    EXPECT_FALSE(label.next_change_in(kStart));
}

TEST(TrayLabel, ExtremeNumbersGiveAWaitWithinAMinute) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    const auto min = std::numeric_limits<std::int64_t>::min();
    for (bool seconds : {true, false}) {
        // Prior, start and now are chosen so that plain subtraction or addition would overflow in
        // both directions. The wait must still be at least 1, since 0 would wake the tray again at
        // once.
        for (auto [prior, started, now] :
             {std::tuple{max, min, max}, std::tuple{min, max, min}, std::tuple{max, max, min}}) {
            TrayLabel label;
            label.follow(running(prior, seconds, started), "");
            const auto wait = label.next_change_in(now);
            ASSERT_TRUE(wait);
            EXPECT_GE(*wait, 1);
            EXPECT_LE(*wait, 60'000);
        }
    }
}

}  // namespace
}  // namespace zentik
