/*
 * Checks on a real file system that opening the database leaves its folder at 0700 and its files
 * at 0600, whatever modes were there before. The fixture gives each test a fresh temporary root
 * and a fixed umask, and the tests read modes back through mode_of. The remaining tests cover the
 * narrowing helpers on single files and the error text when a plain file blocks the folder's path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "state/bootstrap.hpp"
#include "state/private_files.hpp"

namespace zentik::state {
namespace {

namespace fs = std::filesystem;

// The permission bits, or nothing for a missing path.
std::optional<mode_t> mode_of(const fs::path& p) {
    struct stat st {};
    // Any stat failure ends up here, not only a missing path, so a comparison with an expected
    // mode then fails instead of reading garbage.
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    // The mask drops the file type but keeps setuid, setgid and sticky, which the 04755 case below
    // needs.
    return st.st_mode & 07777;
}

// The umask belongs to the whole process, so TearDown has to restore it or later tests would
// create files under 022.
class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The usual desktop umask, under which the files used to come out 0755/0644.
        old_umask_ = ::umask(022);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zentik-private-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        ::umask(old_umask_);
        // With an error code, remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    mode_t old_umask_ = 0;
};

// An earlier start's leftovers, with these modes; 0 leaves the file out.
struct Leftovers {
    // Zero means absent only for the three files; the folder's mode is applied as given.
    mode_t dir;
    mode_t db;
    mode_t wal;
    mode_t shm;
};

struct ModeCase {
    const char* name;
    std::optional<Leftovers> before;  // nothing: a fresh data directory
};

// Each case prepares a folder, opens the database in it, writes a row and then compares modes. The
// cases with leftovers open it once beforehand, and their loose modes are set after that, because
// open_database itself narrows them.
TEST_F(PrivateFilesTest, TheDataFolderIsOwnerOnlyAndSoAreTheDatabaseFiles) {
    const ModeCase cases[] = {
        {"fresh", std::nullopt},
        {"an older start's 0755 folder and 0644 files", Leftovers{0755, 0644, 0644, 0644}},
        {"open to everyone", Leftovers{0777, 0666, 0666, 0666}},
        {"group-readable only", Leftovers{0750, 0640, 0640, 0640}},
        {"already private", Leftovers{0700, 0600, 0600, 0600}},
        {"the database alone", Leftovers{0755, 0644, 0, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate parent per case keeps them apart. In the fresh case neither the parent nor
        // the folder exists, so open_database has to create both; under umask 022 the parent comes
        // out as 0777 without 022, which is 0755.
        const fs::path parent = root_ / ("case" + std::to_string(n++)) / "share";
        const fs::path dir = parent / kAppIdentifier;
        const fs::path db = dir / kDatabaseFile;
        if (c.before) {
            fs::create_directories(dir);
            // A real database from an earlier open, so that SQLite takes it.
            auto first = open_database(dir);
            ASSERT_TRUE(first.ok()) << first.error();
            (*first)->shutdown_blocking(std::chrono::milliseconds(1000));
            const std::pair<fs::path, mode_t> files[] = {{db, c.before->db},
                                                         {fs::path(db.string() + "-wal"), c.before->wal},
                                                         {fs::path(db.string() + "-shm"), c.before->shm}};
            for (const auto& [f, mode] : files) {
                // The file is neither created nor changed here, so it stays as the first shutdown
                // left it.
                if (mode == 0) continue;
                // Append mode creates a missing file without cutting an existing one. SQLite may
                // have removed the WAL and shared-memory files on close, and chmod needs them to
                // exist.
                std::ofstream(f, std::ios::app).flush();
                ASSERT_EQ(::chmod(f.c_str(), mode), 0);
            }
            ASSERT_EQ(::chmod(dir.c_str(), c.before->dir), 0);
        }
        auto pool = open_database(dir);
        ASSERT_TRUE(pool.ok()) << pool.error();
        // A write makes SQLite create the WAL and shared-memory files if they are missing.
        ASSERT_TRUE((*pool)->execute("INSERT INTO settings (key, value) VALUES ('k', 'v')", {}).ok());
        // The modes are read while the pool is open, since closing the last connection can delete
        // the two side files.
        EXPECT_EQ(mode_of(dir), 0700u);
        EXPECT_EQ(mode_of(db), 0600u);
        EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
        EXPECT_EQ(mode_of(db.string() + "-shm"), 0600u);
        // Only the data folder is private: its parents are made as any folder is.
        EXPECT_EQ(mode_of(parent), 0755u);
        (*pool)->shutdown_blocking(std::chrono::milliseconds(1000));
    }
}

TEST_F(PrivateFilesTest, NarrowingLeavesMissingFilesAndOwnerBitsAlone) {
    // A missing path counts as success and must not be created as a side effect.
    EXPECT_TRUE(narrow_to_owner(root_ / "missing").ok());
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    const fs::path f = root_ / "f";
    std::ofstream(f).put('x');
    // Only the group and other bits go: 0755 becomes 0700 and 0604 becomes 0600. 0400 does not
    // gain write permission, and 04755 keeps its setuid bit as 04700.
    const std::pair<mode_t, mode_t> cases[] = {{0644, 0600}, {0755, 0700}, {0604, 0600},
                                               {0600, 0600}, {0400, 0400}, {04755, 04700}};
    for (const auto& [before, after] : cases) {
        ASSERT_EQ(::chmod(f.c_str(), before), 0);
        EXPECT_TRUE(narrow_to_owner(f).ok());
        EXPECT_EQ(mode_of(f), after) << std::oct << before;
    }
    // An existing file is never truncated.
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    // The single byte written above must survive while the mode goes from 0644 to 0600.
    EXPECT_TRUE(make_private_file(f).ok());
    EXPECT_EQ(fs::file_size(f), 1u);
    EXPECT_EQ(mode_of(f), 0600u);
}

TEST_F(PrivateFilesTest, AFileWhereTheFolderShouldBeIsAnError) {
    const fs::path blocker = root_ / "blocker";
    std::ofstream(blocker).put('x');
    // In the first case the folder itself is a file; in the second a file sits higher up the path.
    // Both must give the same message, which is compared whole.
    const struct {
        fs::path dir;
        const char* want;
    } cases[] = {
        {blocker, "Failed to create app data dir: Not a directory"},
        {blocker / "data" / kAppIdentifier, "Failed to create app data dir: Not a directory"},
    };
    for (const auto& c : cases) {
        auto pool = open_database(c.dir);
        ASSERT_FALSE(pool.ok()) << c.dir;
        EXPECT_EQ(pool.error(), c.want) << c.dir;
    }
}

}  // namespace
}  // namespace zentik::state
