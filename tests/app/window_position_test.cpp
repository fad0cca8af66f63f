/*
 * Checks how a window position is stored as text and when it may be used again. The parser and the
 * formatter have to agree, so formatted positions are read back. A position counts as on screen if
 * it lies on some monitor widened by 100 pixels per side, and position_to_restore drops a
 * remembered one that fails this. An unknown or empty monitor list accepts any point.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/window_position.hpp"

namespace zentik::app {
namespace {

struct ParseCase {
    const char* text;
    std::optional<Position> want;
};

// Each number may have one sign and must start right at its place, so a space before it is
// refused. A number out of range, such as 2147483648, is refused and not clamped. What follows a
// second comma is ignored, which makes "1,2,x y" valid.
TEST(WindowPosition, ParsesTwoSigned32BitIntegersAndIgnoresTheRest) {
    const ParseCase cases[] = {
        {"120,-40", Position{120, -40}},
        {"100,200,300", Position{100, 200}},
        {"+5,-0", Position{5, 0}},
        {"-2147483648,2147483647", Position{std::numeric_limits<int32_t>::min(), 2147483647}},
        {"1,2,", Position{1, 2}},
        {"1,2,x y", Position{1, 2}},
        {" 100,200", std::nullopt},
        {"100, 200", std::nullopt},
        {"100;200", std::nullopt},
        {"100", std::nullopt},
        {"a,b", std::nullopt},
        {"2147483648,0", std::nullopt},
        {"0,-2147483649", std::nullopt},
        {",5", std::nullopt},
        {"5,", std::nullopt},
        {"+-5,1", std::nullopt},
        {"++5,1", std::nullopt},
        {"-,1", std::nullopt},
        {"1.5,2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_position(c.text), c.want) << '"' << c.text << '"';
}

TEST(WindowPosition, FormatsWhatTheParserReadsBack) {
    // The smallest int32 is included because its magnitude does not fit a positive int32, which
    // breaks a parser that reads the digits first and negates afterwards.
    for (Position p : {Position{120, -40}, Position{0, 0}, Position{std::numeric_limits<int32_t>::min(), 7}}) {
        std::string text = format_window_position(p);
        EXPECT_EQ(parse_window_position(text), p) << text;
    }
    EXPECT_EQ(format_window_position({120, -40}), "120,-40");
}

struct ScreenCase {
    const char* name;
    std::optional<std::vector<MonitorRect>> monitors;
    Position point;
    bool want;
};

TEST(WindowPosition, AcceptsPointsOnAMonitorWithinAHundredPixelMargin) {
    const std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
    const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
    // The left and top edges are inclusive, the right and bottom exclusive: a monitor 1920 wide at
    // 0 takes x from -100 to 2019. The second monitor starts at y -200, so -300 is its limit and
    // -301 fails. In the overflow row the right edge is 2147483547 + 100 + 100, beyond int32, so
    // the sum needs a wider type.
    const ScreenCase cases[] = {
        {"slightly left of the monitor", one, {-50, 20}, true},
        {"too far left", one, {-150, 20}, false},
        {"exactly on the left margin", one, {-100, 0}, true},
        {"one past the left margin", one, {-101, 0}, false},
        {"right margin is exclusive", one, {2019, 0}, true},
        {"right margin reached", one, {2020, 0}, false},
        {"bottom margin reached", one, {0, 1180}, false},
        {"on the second monitor", two, {2500, -250}, true},
        {"above the second monitor", two, {2500, -301}, false},
        {"no monitor list", std::nullopt, {-100000, 5}, true},
        {"empty monitor list", std::vector<MonitorRect>{}, {-100000, 5}, true},
        {"extreme point does not overflow",
         std::vector<MonitorRect>{{2147483547, 0, 100, 100}},
         {std::numeric_limits<int32_t>::max(), 50},
         true},
        {"extreme negative point", one, {std::numeric_limits<int32_t>::min(), 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_position_on_screen(c.monitors, c.point), c.want) << c.name;
}

// The same point can pass or fail with the monitors present: x 2500 lies on the second one, but
// with the left one alone the limit is 2020, so nothing is restored. The position comes back
// unchanged or not at all; -50 is kept and not moved to 0.
TEST(WindowPosition, ShowingRestoresOnlyAPositionSomeMonitorShows) {
    const std::vector<MonitorRect> both = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    const std::vector<MonitorRect> left_only = {{0, 0, 1920, 1080}};
    const struct {
        const char* name;
        std::optional<Position> remembered;
        std::optional<std::vector<MonitorRect>> monitors;
        std::optional<Position> want;
    } cases[] = {
        {"nothing remembered", std::nullopt, both, std::nullopt},
        {"on the first monitor", Position{300, 200}, both, Position{300, 200}},
        {"on the second monitor", Position{2500, 200}, both, Position{2500, 200}},
        {"the second monitor unplugged", Position{2500, 200}, left_only, std::nullopt},
        {"partly off the left edge", Position{-50, 20}, left_only, Position{-50, 20}},
        {"far off the left edge", Position{-396, 40}, left_only, std::nullopt},
        {"monitors unknown", Position{2500, 200}, std::nullopt, Position{2500, 200}},
        {"no monitor listed", Position{-5000, 20}, std::vector<MonitorRect>{}, Position{-5000, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(position_to_restore(c.remembered, c.monitors), c.want) << c.name;
}

}  // namespace
}  // namespace zentik::app
