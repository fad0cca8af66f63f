#pragma once
// Runs a step as a user that may not write a folder. As root (CI), the step
// runs in a child process that drops to "nobody", with the folder left
// readable; as anyone else, the folder is made read-only around the step.
#include <filesystem>
#include <functional>

#include "common/result.hpp"

namespace zentik::update::testing {

Status without_write_permission(const std::filesystem::path& dir, const std::function<Status()>& step);

}  // namespace zentik::update::testing
