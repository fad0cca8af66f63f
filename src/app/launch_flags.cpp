#include "app/launch_flags.hpp"

namespace zentik::app {

bool has_flag(const std::vector<std::string>& argv, std::string_view flag) {
    for (const auto& a : argv)
        if (a == flag) return true;
    return false;
}

}  // namespace zentik::app
