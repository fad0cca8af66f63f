#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "update/install.hpp"

namespace zentik::update {
namespace {

namespace fs = std::filesystem;
using zentik::testing::TempDir;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes, mode_t mode) {
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Install, ReplacesTheFileKeepingItsPermissions) {
    TempDir dir;
    const fs::path exe = dir / "zentik-time-tracker";
    for (mode_t mode : {mode_t(0755), mode_t(0750), mode_t(0700)}) {
        write_file(exe, "old program", mode);
        const std::string next = "new program " + std::to_string(mode);
        ASSERT_TRUE(replace_executable(exe, next).ok());
        EXPECT_EQ(read_file(exe), next);
        struct stat st {};
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zentik-time-tracker"});
    }
}

TEST(Install, ARunningProgramKeepsItsOpenFile) {
    // The old file stays readable through an open handle: the process that
    // runs from it is not disturbed by the replacement.
    TempDir dir;
    const fs::path exe = dir / "app";
    write_file(exe, "old program", 0755);
    std::ifstream running(exe, std::ios::binary);
    ASSERT_TRUE(replace_executable(exe, "new program").ok());
    std::stringstream s;
    s << running.rdbuf();
    EXPECT_EQ(s.str(), "old program");
    EXPECT_EQ(read_file(exe), "new program");
}

TEST(Install, AMissingExecutableIsAnError) {
    TempDir dir;
    const fs::path regular = dir / "file";
    write_file(regular, "x", 0644);
    struct Case {
        fs::path target;
        std::string error;
    };
    for (const Case& c : {Case{dir / "gone", "cannot install the update: the application's file " +
                                                 (dir / "gone").string() + " cannot be read: No such file or directory"},
                          Case{regular / "app", "cannot install the update: the application's file " +
                                                    (regular / "app").string() + " cannot be read: Not a directory"},
                          Case{dir.path(), "cannot install the update: " + dir.path().string() +
                                               " is not a regular file"}}) {
        Status st = replace_executable(c.target, "new");
        ASSERT_FALSE(st.ok()) << c.target;
        EXPECT_EQ(st.error(), c.error);
    }
    EXPECT_EQ(read_file(regular), "x");
}

// Runs the install as a user that may not write the folder: as root, in a
// child process that drops to "nobody"; otherwise in a read-only folder.
Status install_without_write_permission(const fs::path& dir, const fs::path& exe) {
    if (::geteuid() != 0) {
        ::chmod(dir.c_str(), 0555);
        Status st = replace_executable(exe, "new program");
        ::chmod(dir.c_str(), 0755);
        return st;
    }
    ::chmod(dir.c_str(), 0755);
    int fds[2];
    if (::pipe(fds) != 0) return err("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
        Status st = replace_executable(exe, "new program");
        const std::string text = st.ok() ? "" : st.error();
        if (::write(fds[1], text.data(), text.size()) < 0) _exit(3);
        _exit(st.ok() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return err("the unprivileged child failed to run");
    if (WEXITSTATUS(status) == 0) return ok_status();
    return err(text);
}

TEST(Install, AFolderTheUserCannotWriteGetsAClearError) {
    TempDir dir;
    const fs::path exe = dir / "zentik-time-tracker";
    write_file(exe, "old program", 0755);
    Status st = install_without_write_permission(dir.path(), exe);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "cannot install the update: the folder " + dir.path().string() +
                              " that holds the application is not writable by this user; install the new version "
                              "from its package instead");
    EXPECT_EQ(read_file(exe), "old program");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zentik-time-tracker"});
}

}  // namespace
}  // namespace zentik::update
