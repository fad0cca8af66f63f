#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/dispatcher.hpp"

namespace zentik::commands {
namespace {

// The table itself is the command set: the interface's contract is held
// against it (zentik-invoke --list-commands), so it is never copied here.
TEST(CommandTableTest, HoldsEachCommandOnceWithAHandler) {
    std::set<std::string> seen;
    ASSERT_FALSE(command_table().empty());
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        EXPECT_NE(entry.handler, nullptr);
    }
}

TEST(CommandTableTest, NamesAreEightToThirtyBytesAndNeverNineOrTwentyNine) {
    for (const auto& entry : command_table()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        EXPECT_GE(name.size(), 8u);
        EXPECT_LE(name.size(), 30u);
        EXPECT_NE(name.size(), 9u);
        EXPECT_NE(name.size(), 29u);
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    }
}

TEST(CommandTableTest, QuickCommandsRunInTheDispatcherAndTheRestAsTasks) {
    const std::set<std::string> quick = {"quit_app",          "focus_settings",        "focus_calendar",
                                         "focus_team_stats",  "get_always_on_top",     "set_idle_hold",
                                         "set_dock_visible",  "get_idle_seconds",      "global_shortcuts_supported"};
    for (const auto& entry : command_table()) {
        SCOPED_TRACE(std::string(entry.name));
        EXPECT_EQ(entry.mode == RunMode::Dispatcher, quick.count(std::string(entry.name)) == 1);
    }
}

}  // namespace
}  // namespace zentik::commands
