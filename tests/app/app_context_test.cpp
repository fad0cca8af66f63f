/*
 * Checks the fixed facts the app starts from: its identity and main window, its version syntax,
 * its command-line flags and the bus names derived from its identifier. The window and version
 * values are literals here, so changing either in the app means changing this test with it. The
 * remaining tests feed small inputs to helpers and compare whole results.
 */
#include <gtest/gtest.h>

#include <utility>

#include "app/app_context.hpp"
#include "app/launch_flags.hpp"
#include "app/single_instance_name.hpp"

namespace zentik::app {
namespace {

TEST(AppContext, DeclaresTheHiddenUndecoratedMainWindow) {
    auto ctx = build_app_context();
    // Stops the test on failure, since the lines below read through ctx and need a value there.
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    EXPECT_EQ(ctx->product_name, "Zentik Time Tracker");
    EXPECT_EQ(ctx->identifier, "app.zentik.time-tracker");
    EXPECT_EQ(ctx->version.major, 0u);
    EXPECT_EQ(ctx->version.minor, 6u);
    EXPECT_EQ(ctx->version.patch, 1u);
    const auto& w = ctx->main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Zentik Time Tracker");
    EXPECT_EQ(w.width, 440);
    EXPECT_EQ(w.height, 640);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.visible);
}

// Exactly three numbers without leading zeros are required, then an optional pre-release and build
// part. In "1.0.0-a-b+c" the pre-release is "a-b" and the build "c"; "1.0.0-a..b" fails on its
// empty identifier.
TEST(AppContext, SemanticVersions) {
    const std::pair<const char*, bool> cases[] = {
        {"0.6.1", true},   {"10.20.30", true}, {"1.0.0-rc.1", true}, {"1.0.0+build.5", true}, {"1.0.0-a-b+c", true},
        {"1.0", false},    {"1.0.0.0", false}, {"01.0.0", false},    {"1.0.0-", false},       {"1.0.0-a..b", false},
        {"v1.0.0", false}, {"1.0.0 ", false},  {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(parse_version(text).ok(), ok) << text;
}

TEST(AppContext, LaunchFlagsMatchWholeArgumentsOnly) {
    using V = std::vector<std::string>;
    EXPECT_TRUE(has_flag(V{"zentik-time-tracker", "--launched-at-login"}, kLaunchedAtLoginFlag));
    EXPECT_TRUE(has_flag(V{"--launched-at-login"}, kLaunchedAtLoginFlag));  // the program path counts too
    EXPECT_FALSE(has_flag(V{"zentik-time-tracker", "--launched-at-login=1"}, kLaunchedAtLoginFlag));
    EXPECT_FALSE(has_flag(V{"zentik-time-tracker", "--LAUNCHED-AT-LOGIN"}, kLaunchedAtLoginFlag));
    EXPECT_FALSE(has_flag(V{"zentik-time-tracker", " --launched-at-login"}, kLaunchedAtLoginFlag));
    EXPECT_FALSE(has_flag(V{}, kLaunchedAtLoginFlag));
}

// Every exact copy of the flag goes, the other arguments keep their order, and element 0 is kept
// even when it equals the flag, because it is the program path. An empty list stays empty.
TEST(AppContext, RestartArgumentsDropTheLoginFlagOnly) {
    using V = std::vector<std::string>;
    const std::pair<V, V> cases[] = {
        {{"/usr/bin/zentik-time-tracker", "--launched-at-login"}, {"/usr/bin/zentik-time-tracker"}},
        {{"zentik-time-tracker"}, {"zentik-time-tracker"}},
        {{"zentik-time-tracker", "--automation", "--launched-at-login", "--update-url", "http://127.0.0.1:1/feed"},
         {"zentik-time-tracker", "--automation", "--update-url", "http://127.0.0.1:1/feed"}},
        {{"zentik-time-tracker", "--launched-at-login", "--launched-at-login"}, {"zentik-time-tracker"}},
        // Only the exact flag goes; look-alikes and the program path stay.
        {{"zentik-time-tracker", "--launched-at-login=1", "--LAUNCHED-AT-LOGIN"},
         {"zentik-time-tracker", "--launched-at-login=1", "--LAUNCHED-AT-LOGIN"}},
        {{"--launched-at-login", "--automation"}, {"--launched-at-login", "--automation"}},
        {{}, {}},
    };
    for (const auto& [argv, want] : cases) {
        EXPECT_EQ(restart_arguments(argv), want);
    }
}

// Dots separate elements and become slashes in the object path. D-Bus paths allow only letters,
// digits and underscores within an element, hence time-tracker turns into time_tracker in both
// names. A bus name element may not begin with a digit, so 9lives gains a leading underscore.
TEST(AppContext, SingleInstanceNamesAreValidBusNames) {
    auto n = single_instance_names("app.zentik.time-tracker");
    EXPECT_EQ(n.bus_name, "app.zentik.time_tracker.SingleInstance");
    EXPECT_EQ(n.object_path, "/app/zentik/time_tracker/SingleInstance");
    auto digits = single_instance_names("com.9lives.x");
    EXPECT_EQ(digits.bus_name, "com._9lives.x.SingleInstance");
}

}  // namespace
}  // namespace zentik::app
