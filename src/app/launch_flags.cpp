/*
 * Finds exact, case-sensitive matches in the argument list and filters that list for a restart.
 */
#include "app/launch_flags.hpp"

namespace zentik::app {

bool has_flag(const std::vector<std::string>& argv, std::string_view flag) {
    for (const auto& a : argv)
        if (a == flag) return true;
    return false;
}

std::optional<std::string> flag_value(const std::vector<std::string>& argv, std::string_view flag) {
    // Ends one short so that i + 1 stays in range: a flag in last place has no value. Written as a
    // sum, the test also holds for an empty list, where size() - 1 would wrap.
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == flag) return argv[i + 1];
    return std::nullopt;
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    out.reserve(argv.size());
    for (std::size_t i = 0; i < argv.size(); ++i) {
        // The program path stays whatever it reads.
        if (i > 0 && argv[i] == kLaunchedAtLoginFlag) continue;
        out.push_back(argv[i]);
    }
    return out;
}

}  // namespace zentik::app
