/*
 * Pairs each variable for which the lookup returns null with the same threshold; a variable set to
 * an empty string counts as named.
 */
#include "app/web_process_env.hpp"

namespace zentik::app {

std::vector<std::pair<std::string, std::string>> web_process_env_defaults(
    const std::function<const char*(const char*)>& lookup) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : {kJitAfterWarmUpVariable, kJitSoonVariable})
        if (!lookup(name)) out.emplace_back(name, kJitThreshold);
    return out;
}

}  // namespace zentik::app
