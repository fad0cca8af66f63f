// The names of the events sent to the windows are what the interface listens
// for: they never change.
#include <gtest/gtest.h>

#include "commands/events.hpp"

namespace zentik::commands {
namespace {

TEST(EventNames, AreTheOnesTheInterfaceListensFor) {
    EXPECT_STREQ(kCalendarSynced, "calendar-synced");
    EXPECT_STREQ(kHotkeyToggleTimer, "hotkey-toggle-timer");
}

}  // namespace
}  // namespace zentik::commands
