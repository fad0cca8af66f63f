/*
 * Replaces a program's file by writing the new contents to a temporary file in the same folder and
 * renaming it over the old one. The data is flushed before the rename, so the name does not point
 * at a half-written file after a crash. The early check and the replacement share the same test of
 * the target and the same message for a folder that cannot be written.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zentik::update {

namespace {

std::string why(int error) { return std::strerror(error); }

// EROFS is included because a read-only file system calls for the same advice to the user as
// missing rights.
bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

Error not_writable(const std::filesystem::path& dir) {
    return err("cannot install the update: the folder " + dir.string() +
               " that holds the application is not writable by this user; install the new version from its "
               "package instead");
}

// write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest; a call interrupted by a signal is repeated.
Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(why(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

// Fills the already created temporary file and closes it.
Status fill(int fd, std::string_view contents, mode_t mode) {
    // Each step runs only while the ones before it succeeded, so the first error is the one
    // reported. The close runs in every case, so the descriptor does not leak.
    Status st = write_all(fd, contents);
    // mkostemp creates the file with mode 0600, so the program's bits must be set explicitly;
    // fchmod is not reduced by the umask.
    if (st.ok() && ::fchmod(fd, mode) != 0) st = err(why(errno));
    if (st.ok() && ::fsync(fd) != 0) st = err(why(errno));
    // close can report a write error that was not seen earlier, so its result counts too.
    if (::close(fd) != 0 && st.ok()) st = err(why(errno));
    return st;
}

// The target's status, when it is a regular file.
Result<struct stat> stat_target(const std::filesystem::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return err("cannot install the update: the application's file " + target.string() +
                   " cannot be read: " + why(errno));
    if (!S_ISREG(st.st_mode)) return err("cannot install the update: " + target.string() + " is not a regular file");
    return st;
}

// A bare file name has an empty parent path, which stands for the current folder.
std::filesystem::path folder_of(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

Status check_installable(const std::filesystem::path& target) {
    ZK_TRY(stat_target(target));
    const std::filesystem::path dir = folder_of(target);
    // The folder's rights matter, not the file's: creating and renaming entries needs write and
    // search permission on the folder. Other access errors pass here and are left to
    // replace_executable.
    if (::access(dir.c_str(), W_OK | X_OK) != 0 && is_permission_error(errno)) return not_writable(dir);
    return ok_status();
}

Status replace_executable(const std::filesystem::path& target, std::string_view contents) {
    // Read before anything is created, as its mode is given to the new file: 04755 is passed on as
    // 0755.
    ZK_TRY_ASSIGN(const struct stat old, stat_target(target));
    const std::filesystem::path dir = folder_of(target);

    // In the target's own folder, because rename cannot cross file systems. mkostemp replaces the
    // six X characters to get an unused name.
    std::string name = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
    // mkostemp writes the chosen name into its argument, so it needs a writable, terminated
    // buffer.
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (is_permission_error(e)) return not_writable(dir);
        return err("cannot install the update: cannot create a file in " + dir.string() + ": " + why(e));
    }
    const std::string temp(templ.data());

    // Only the permission bits: set-user-id and the like are never carried over.
    if (Status st = fill(fd, contents, old.st_mode & 0777); !st.ok()) {
        ::unlink(temp.c_str());
        return prefixed("cannot install the update: writing " + temp + " failed: ", std::move(st).take_error());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first, because unlink may change errno.
        const int e = errno;
        ::unlink(temp.c_str());
        if (is_permission_error(e)) return not_writable(dir);
        return err("cannot install the update: replacing " + target.string() + " failed: " + why(e));
    }
    // Make the rename itself durable; the new file is already on disk.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok_status();
}

}  // namespace zentik::update
