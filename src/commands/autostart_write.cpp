// The replace-by-rename write of the autostart entry and the text of its I/O
// errors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands/autostart.hpp"
#include "common/utf8.hpp"
#include "secure_store/utf8.hpp"

namespace zentik::commands::autostart {

namespace {

struct Kind {
    int errnum;
    const char* name;
};

constexpr Kind kKinds[] = {
    {ENOENT, "NotFound"},
    {EACCES, "PermissionDenied"},
    {EPERM, "PermissionDenied"},
    {EEXIST, "AlreadyExists"},
    {ENOTDIR, "NotADirectory"},
    {EISDIR, "IsADirectory"},
    {ENOTEMPTY, "DirectoryNotEmpty"},
    {EROFS, "ReadOnlyFilesystem"},
    {ENOSPC, "StorageFull"},
    {EDQUOT, "FilesystemQuotaExceeded"},
    {EFBIG, "FileTooLarge"},
    {EBUSY, "ResourceBusy"},
    {ETXTBSY, "ExecutableFileBusy"},
    {ELOOP, "FilesystemLoop"},
    {ENAMETOOLONG, "InvalidFilename"},
    {EINVAL, "InvalidInput"},
    {EINTR, "Interrupted"},
    {EAGAIN, "WouldBlock"},
    {ENOMEM, "OutOfMemory"},
    {EXDEV, "CrossesDevices"},
    {EMLINK, "TooManyLinks"},
    {ESTALE, "StaleNetworkFileHandle"},
};

// Temporaries of one entry share this counter, so two writers in this process
// never pick the same name; the pid and the time tell processes apart.
std::atomic<std::uint64_t> g_tmp_counter{0};

constexpr std::chrono::seconds kStaleAfter{3600};

Status make_dirs(const std::string& dir) {
    if (dir.empty()) return ok_status();
    if (::mkdir(dir.c_str(), 0777) == 0) return ok_status();
    int e = errno;
    if (e == ENOENT) {
        auto parent = std::filesystem::path(dir).parent_path().string();
        if (parent != dir) {
            ZK_TRY(make_dirs(parent));
            if (::mkdir(dir.c_str(), 0777) == 0) return ok_status();
            e = errno;
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok_status();
    return err(io_error(e));
}

// Best effort: a temporary left by a crashed or failed write goes once it is
// more than an hour old. Nothing here can fail the write.
void clear_stale_temporaries(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    while (dirent* e = ::readdir(d)) {
        std::string_view entry = e->d_name;
        if (!utf8::is_valid(entry) || !entry.starts_with(name) || !entry.ends_with(".tmp")) continue;
        std::string full = (std::filesystem::path(dir) / std::string(entry)).string();
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) continue;
        auto modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
        if (modified > now) continue;
        if (now - modified > kStaleAfter) ::unlink(full.c_str());
    }
    ::closedir(d);
}

Status write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(io_error(errno));
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_status();
}

// Creates tmp exclusively, writes and syncs it and renames it over path;
// `created` tells the caller whether tmp is ours to remove on failure.
Status write_and_rename(const std::string& tmp, const std::string& path, std::string_view content, bool& created) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return err(io_error(errno));
    created = true;
    Status s = write_all(fd, content);
    if (s.ok() && ::fsync(fd) != 0) s = err(io_error(errno));
    if (::close(fd) != 0 && s.ok()) s = err(io_error(errno));
    if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = err(io_error(errno));
    return s;
}

}  // namespace

std::string io_error(int errnum) {
    const char* kind = "Other";
    for (const auto& k : kKinds)
        if (k.errnum == errnum) {
            kind = k.name;
            break;
        }
    char buf[256];
    const char* text = ::strerror_r(errnum, buf, sizeof buf);
    return "[" + std::string(kind) + "] " + text;
}

Status atomic_write(const std::string& path, std::string_view content) {
    std::filesystem::path p(path);
    std::string dir = p.parent_path().string();
    ZK_TRY(make_dirs(dir));

    std::string name = p.filename().string();
    // "." and ".." name a directory, not a file to replace.
    bool name_ok = !name.empty() && name != "." && name != ".." && utf8::is_valid(name);
    if (name_ok) clear_stale_temporaries(dir, name);
    if (!name_ok) return err("invalid autostart path");

    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos =
        since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::string tmp_name = name + "." + std::to_string(::getpid()) + "." + std::to_string(nanos) + "." +
                           std::to_string(g_tmp_counter.fetch_add(1)) + ".tmp";
    std::string tmp = (p.parent_path() / tmp_name).string();

    bool created = false;
    Status written = write_and_rename(tmp, path, content, created);
    if (!written.ok()) {
        // A file of that name that we did not create is not ours to delete.
        if (created) ::unlink(tmp.c_str());
        return written;
    }

    // The rename is durable only once the directory is on disk too; a failure
    // here leaves a complete entry, so it is not reported.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok_status();
}

}  // namespace zentik::commands::autostart
