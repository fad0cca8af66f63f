/*
 * Checks which engine settings are offered as defaults for the web process, given a fake
 * environment in place of the real one.
 */
#include "app/web_process_env.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zentik::app {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Follows getenv: null means unset, while an empty value yields a pointer to an empty string. The
// pointers stay valid because env outlives the call.
Vars defaults_with(const std::map<std::string, std::string>& env) {
    return web_process_env_defaults([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

// A variable the user has set is left out of the result rather than listed with its value, and
// setting one does not hold back the other. The comparison is ordered.
TEST(WebProcessEnv, RaisesTheWarmUpCountsUnlessTheUserSetThem) {
    EXPECT_EQ(defaults_with({}),
              (Vars{{"JSC_thresholdForJITAfterWarmUp", "20000"}, {"JSC_thresholdForJITSoon", "20000"}}));
    EXPECT_EQ(defaults_with({{"JSC_thresholdForJITSoon", "7"}}), (Vars{{"JSC_thresholdForJITAfterWarmUp", "20000"}}));
    // An empty value is still the user's.
    EXPECT_EQ(defaults_with({{"JSC_thresholdForJITAfterWarmUp", ""}, {"JSC_thresholdForJITSoon", "1"}}), Vars{});
}

}  // namespace
}  // namespace zentik::app
