#pragma once
// The file this process was started from.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace zentik {

// /proc/self/exe resolved, however long the path; none on failure, with errno
// left as readlink set it.
inline std::optional<std::string> self_exe_path() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace zentik
