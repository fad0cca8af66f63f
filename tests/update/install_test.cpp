/*
 * Exercises check_installable and replace_executable on files in a temporary folder. A test writes
 * an old program, replaces it, and then compares content, permission bits and the folder's
 * listing. The error tests put both functions through the same targets and expect the same text
 * from each, so a problem found by the check reads no differently when the replacement meets it.
 * They also confirm that a refused replacement leaves the existing file as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_dir.hpp"
#include "update/install.hpp"
#include "update/unprivileged.hpp"

namespace zentik::update {
namespace {

namespace fs = std::filesystem;
using zentik::testing::TempDir;

// A file that cannot be opened yields an empty string, just like an empty file, so callers compare
// with non-empty text.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // chmod runs. The mode is set afterwards because the umask limits the mode at creation and a
    // later write can clear the set-user-id bit.
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Directory iteration has no fixed order, hence the sort. Hidden files are listed too, so a
// leftover working file would be noticed.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Install, ReplacesTheFileKeepingItsPermissions) {
    TempDir dir;
    const fs::path exe = dir / "zentik-time-tracker";
    // Old mode -> new mode: the permission bits carry over, set-user-id does not.
    for (auto [mode, expected] : {std::pair<mode_t, mode_t>{0755, 0755}, {0750, 0750}, {0700, 0700}, {04755, 0755}}) {
        write_file(exe, "old program", mode);
        // The mode is printed in decimal, 0755 as "new program 493", which gives each round its
        // own content and shows that the replacement really happened.
        const std::string next = "new program " + std::to_string(mode);
        ASSERT_TRUE(replace_executable(exe, next).ok());
        EXPECT_EQ(read_file(exe), next);
        struct stat st {};
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        // The mask 07777 keeps the set-id and sticky bits in view; with 0777 a set-user-id bit
        // that was carried over from 04755 would go unseen.
        EXPECT_EQ(st.st_mode & 07777, expected) << std::oct << mode;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zentik-time-tracker"});
    }
}

TEST(Install, ARunningProgramKeepsItsOpenFile) {
    // The old file stays readable through an open handle: the process that
    // runs from it is not disturbed by the replacement.
    TempDir dir;
    const fs::path exe = dir / "app";
    write_file(exe, "old program", 0755);
    // Opened before the replacement, so this handle stays on the old file. Overwriting the content
    // in place would change what it reads below.
    std::ifstream running(exe, std::ios::binary);
    ASSERT_TRUE(replace_executable(exe, "new program").ok());
    std::stringstream s;
    s << running.rdbuf();
    EXPECT_EQ(s.str(), "old program");
    EXPECT_EQ(read_file(exe), "new program");
}

TEST(Install, AMissingExecutableIsAnError) {
    TempDir dir;
    // Used as if it were a folder in the second case, which makes the lookup fail with "Not a
    // directory" instead of "No such file or directory".
    const fs::path regular = dir / "file";
    write_file(regular, "x", 0644);
    struct Case {
        fs::path target;
        std::string error;
    };
    for (const Case& c :
         {Case{dir / "gone", "cannot install the update: the application's file " + (dir / "gone").string() +
                                 " cannot be read: No such file or directory"},
          Case{regular / "app", "cannot install the update: the application's file " + (regular / "app").string() +
                                    " cannot be read: Not a directory"},
          Case{dir.path(), "cannot install the update: " + dir.path().string() + " is not a regular file"}}) {
        // Both calls run before the first result is looked at, so the replacement is tried even
        // where the check has already failed.
        for (Status st : {check_installable(c.target), replace_executable(c.target, "new")}) {
            ASSERT_FALSE(st.ok()) << c.target;
            EXPECT_EQ(st.error(), c.error);
        }
    }
    EXPECT_EQ(read_file(regular), "x");
}

TEST(Install, AFolderTheUserCannotWriteGetsAClearError) {
    TempDir dir;
    const fs::path exe = dir / "zentik-time-tracker";
    write_file(exe, "old program", 0755);
    const std::string expected = "cannot install the update: the folder " + dir.path().string() +
                                 " that holds the application is not writable by this user; install the new "
                                 "version from its package instead";
    // Kept as functions and not as results, because each step has to run inside the helper call
    // below, while the folder cannot be written.
    const std::vector<std::pair<std::string, std::function<Status()>>> steps = {
        {"check", [&] { return check_installable(exe); }},
        {"replace", [&] { return replace_executable(exe, "new program"); }},
    };
    for (const auto& [name, step] : steps) {
        Status st = testing::without_write_permission(dir.path(), step);
        ASSERT_FALSE(st.ok()) << name;
        EXPECT_EQ(st.error(), expected) << name;
    }
    EXPECT_EQ(read_file(exe), "old program");
    // The refused replacement must not leave a partly written file next to the program.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"zentik-time-tracker"});
    // The same folder with write permission passes the check.
    EXPECT_TRUE(check_installable(exe).ok());
}

}  // namespace
}  // namespace zentik::update
