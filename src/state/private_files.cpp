/*
 * Creates directories and files with owner-only modes and reports failures as the system's error
 * text. Both makers end in narrow_to_owner, because the mode given to mkdir or open does nothing
 * to an entry that already exists.
 */
#include "state/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zentik::state {

namespace {

Error os_error(int code) { return err(std::strerror(code)); }

constexpr mode_t kGroupAndOthers = 077;

}  // namespace

Status narrow_to_owner(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return ok_status();
        return os_error(errno);
    }
    // Only group and other bits are cleared, so 0755 becomes 0700 and 0644 becomes 0600.
    const mode_t mode = st.st_mode & 07777;
    if ((mode & kGroupAndOthers) == 0) return ok_status();
    if (::chmod(path.c_str(), mode & ~kGroupAndOthers) != 0) return os_error(errno);
    return ok_status();
}

Status make_private_dir(const std::filesystem::path& dir) {
    if (dir.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(dir.parent_path(), ec);
        if (ec) return err(ec.message());
    }
    if (::mkdir(dir.c_str(), kPrivateDirMode) != 0) {
        // Saves errno before a later call can overwrite it. EEXIST is accepted only when the
        // existing entry is a directory.
        const int code = errno;
        if (code != EEXIST) return os_error(code);
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec)) return os_error(ENOTDIR);
    }
    return narrow_to_owner(dir);
}

Status make_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, kPrivateFileMode);
    if (fd < 0) return os_error(errno);
    ::close(fd);
    return narrow_to_owner(file);
}

}  // namespace zentik::state
