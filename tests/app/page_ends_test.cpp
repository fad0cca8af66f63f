/*
 * Checks what a window does when its web process keeps ending, and the page shown once it gives
 * up. The first test replays scripted steps through run, which feeds made-up times to one PageEnds
 * and collects its answers, so nothing waits on a real clock. The other two look for exact
 * fragments in the HTML from stopped_page_html.
 */
#include "app/page_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentik::app {
namespace {

using std::chrono::seconds;
using After = AfterPageEnd;

// One step of a window's life: its web process ends `at` seconds in, or its
// own page starts loading (`at` is then ignored).
struct Step {
    int at;
    // True by default, so {30} in a table is an end at 30 seconds.
    bool end = true;
};

// Only ends add an answer; a page load changes the state silently. The expected list therefore has
// one entry per end, not per step.
std::vector<After> run(const std::vector<Step>& steps) {
    PageEnds ends;
    const auto start = PageEnds::Clock::time_point{} + std::chrono::hours(1);
    std::vector<After> out;
    for (const Step& s : steps) {
        if (s.end)
            out.push_back(ends.ended(start + seconds(s.at)));
        else
            ends.page_loaded();
    }
    return out;
}

// An end exactly 60 seconds old no longer counts: 0, 30, 59 stops, while at 60 only the ends at 30
// and 60 remain. A page load clears the count only after a stop, so 0, 1, 2, load, 3 reloads
// although three earlier ends lie within the minute.
TEST(PageEnds, StopsAfterThreeEndsWithinAMinuteAndStartsAfreshWhenTheUserLoadsAgain) {
    const Step load_again{0, false};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<After> expected;
    };
    const std::vector<Case> cases{
        {"three ends in a row", {{0}, {1}, {2}}, {After::reload, After::reload, After::stop}},
        {"the third end just inside the minute", {{0}, {30}, {59}}, {After::reload, After::reload, After::stop}},
        {"ends a minute apart never stop", {{0}, {30}, {60}, {90}, {120}}, std::vector<After>(5, After::reload)},
        {"a reload of the window's own page does not start the count afresh",
         {{0}, load_again, {1}, load_again, {2}},
         {After::reload, After::reload, After::stop}},
        {"the stopped page ending is shown again, then left after three ends",
         {{0}, {1}, {2}, {3}, {4}, {5}, {6}},
         {After::reload, After::reload, After::stop, After::show_stopped_page, After::show_stopped_page,
          After::leave_empty, After::leave_empty}},
        {"after a stop, loading again counts afresh",
         {{0}, {1}, {2}, load_again, {3}, {4}, {5}},
         {After::reload, After::reload, After::stop, After::reload, After::reload, After::stop}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.expected) << c.name;
}

TEST(PageEnds, TheStoppedPageSaysSoAndLoadsTheWindowsPageAgain) {
    const std::string html = stopped_page_html("app://localhost/index.html?view=settings", "system");
    EXPECT_NE(html.find("<h1>This window stopped working</h1>"), std::string::npos);
    EXPECT_NE(html.find(R"(<button type="button" id="load-again">Load again</button>)"), std::string::npos);
    EXPECT_NE(html.find(R"(location.replace("app://localhost/index.html?view=settings"))"), std::string::npos);
    // Nothing in the address can end the script early.
    const std::string hostile = stopped_page_html("app://localhost/index.html#</script><script>alert(1)\"", "");
    EXPECT_NE(hostile.find(R"(location.replace("app://localhost/index.html#\u003c/script>\u003cscript>alert(1)\""))"),
              std::string::npos);
    EXPECT_EQ(hostile.find("alert(1)\"</"), std::string::npos);
}

// Only the exact words dark and light become an attribute. Any other theme, the one carrying
// markup included, leaves the root tag plain instead of being copied into it.
TEST(PageEnds, TheStoppedPageShowsTheAppsThemeOverTheDesktops) {
    struct Case {
        std::string_view theme;
        std::string_view root;
    };
    for (const Case& c :
         {Case{"dark", R"(<html lang="en" data-theme="dark">)"},
          Case{"light", R"(<html lang="en" data-theme="light">)"}, Case{"system", R"(<html lang="en">)"},
          Case{"", R"(<html lang="en">)"}, Case{"dark\"><script>", R"(<html lang="en">)"}}) {
        const std::string html = stopped_page_html("app://localhost/index.html", c.theme);
        EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u) << c.theme;
        // Matching up to the head tag pins the whole root tag, so an extra attribute would fail
        // too.
        EXPECT_NE(html.find(std::string(c.root) + "\n<head>"), std::string::npos) << c.theme;
        // The first and last match coincide only if there is a single root tag.
        EXPECT_EQ(html.find("<html"), html.rfind("<html")) << c.theme;
    }
}

}  // namespace
}  // namespace zentik::app
