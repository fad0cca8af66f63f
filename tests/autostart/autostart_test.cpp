/*
 * Pins down how the program registers itself to start at login through a .desktop file in the
 * user's autostart directory. Escaping, path check, choice of directory and errno texts are tested
 * with tables of inputs and results, while switching on and off, the enabled check and the refresh
 * work on real files below a temporary home. An Environment carries the executable lookup and the
 * directories into the code, so these tests need no change to the process environment. Only the
 * last test goes through the command dispatcher, with XDG_CONFIG_HOME pointing to a temporary
 * directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/autostart.hpp"
#include "common/self_exe.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"

namespace zentik::commands::autostart {
namespace {

namespace fs = std::filesystem;
using zentik::testing::TempDir;

// Both the file name of the entry and the prefix by which its temporaries are recognised.
const std::string kName = "app.zentik.time-tracker.desktop";

// Gives an empty string for a file that cannot be opened.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Sets the modification time to `seconds_ago` before now (negative: in the future).
void age(const fs::path& p, long seconds_ago) {
    // The first element is the access time and the second the modification time; both get the same
    // value. The assertion below leaves only this helper, not the calling test, so a test goes on
    // after a failure here.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Returns the full timespec, so that a rewrite within the same second still shows in the
// nanoseconds.
timespec mtime(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mtim;
}

// The directory must exist, since the iterator throws otherwise. Names are sorted because the
// iteration order is unspecified.
std::vector<std::string> tmp_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(".tmp")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A user's directories in a temp dir and a chosen executable path.
class Home {
public:
    explicit Home(std::string exe = "/opt/zentik/zentik-time-tracker") : exe_(std::move(exe)) {}

    Environment env() const {
        Environment e;
        // The lambda holds a pointer to this Home and reads the path when called. An Environment
        // therefore must not use its lookup after the Home is gone, and it sees a later
        // move_executable. The XDG directory stays unset, which leads the code to home/.config.
        e.executable = [this]() -> Result<std::string> { return exe_; };
        e.home = (dir_ / "home").string();
        return e;
    }
    void move_executable(std::string exe) { exe_ = std::move(exe); }
    fs::path autostart_dir() const { return dir_ / "home/.config/autostart"; }
    fs::path entry() const { return autostart_dir() / kName; }

private:
    TempDir dir_;
    std::string exe_;
};

// Takes the path already escaped, so the tests can spell out the expected escaping. The quotes
// enclose only the path, and the launch argument follows outside them.
std::string expected_entry(const std::string& escaped_exe) {
    return "[Desktop Entry]\nType=Application\nName=Zentik Time Tracker\nExec=\"" + escaped_exe +
           "\" --launched-at-login\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// A percent sign is doubled, a backslash becomes four, and a quote, backtick or dollar sign gets
// one backslash in front. Backslashes have to be replaced before those three: the input \" then
// gives four backslashes, one more and the quote. The other way round, the backslash added for the
// quote would be multiplied too, giving eight.
TEST(AutostartEscape, ReplacesInOrderWithoutDoublingAddedBackslashes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"/usr/bin/zentik", "/usr/bin/zentik"},
        {"100%", "100%%"},
        {"a\\b", "a\\\\\\\\b"},
        {"a\"b", "a\\\"b"},
        {"a`b", "a\\`b"},
        {"a$b", "a\\$b"},
        {"%\\\"`$", "%%\\\\\\\\\\\"\\`\\$"},
        {"\\\"", "\\\\\\\\\\\""},
        {"/opt/my app/ü\x7f", "/opt/my app/ü\x7f"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(desktop_escape(c.in), c.out);
    }
}

// The checks rank as UTF-8 first, then control characters, then whitespace, wherever the
// characters stand in the path: a tab before or after 0x01 is still reported as a control
// character. Tab, line feed and carriage return alone count as whitespace. A plain space and 0x7f
// are accepted.
TEST(AutostartPathCheck, RefusesWhatWouldCorruptTheEntryControlCharactersFirst) {
    const std::string utf8 = "executable path is not valid UTF-8; cannot register for autostart";
    const std::string control = "executable path contains illegal control characters";
    const std::string space = "executable path contains whitespace that would corrupt the .desktop entry";
    // Some literals are split after a hex escape, because the escape would otherwise take the
    // following letter as another digit. The NUL case passes its length, 7, as the string would
    // end at the NUL without it.
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    } cases[] = {
        {"/usr/bin/zentik", ""},
        {"/opt/a %\\\"`$ b/zentik", ""},
        {"/opt/del\x7f/naïve", ""},
        {"/opt/a\tb", space},
        {"/opt/a\nb", space},
        {"/opt/a\rb", space},
        {std::string("/opt/a\x01"
                     "b"),
         control},
        {std::string("/opt/a\x1f"
                     "b"),
         control},
        {std::string("/opt/a\t\x01"), control},
        {std::string("/opt/a\x01\t"), control},
        {std::string("/opt/\0x", 7), control},
        {"/opt/\xff"
         "a",
         utf8},
        {"/opt/\xc3", utf8},
        {"/opt/\xff\x01\t", utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = exe_to_safe_str(c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.path);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(AutostartDesktopPath, UsesAnAbsoluteXdgConfigHomeElseHomeConfig) {
    // An unset, an empty and a relative XDG directory are all treated alike: the home directory
    // decides, and without one there is an error. A trailing slash is not doubled.
    struct Case {
        const char* label;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;  // "unknown path" for the error
    } cases[] = {
        {"absolute xdg", "/x/conf", "/home/u", "/x/conf/autostart/" + kName},
        {"absolute xdg with slash", "/x/conf/", "/home/u", "/x/conf/autostart/" + kName},
        {"absolute xdg, no home", "/x/conf", std::nullopt, "/x/conf/autostart/" + kName},
        {"relative xdg", "conf", "/home/u", "/home/u/.config/autostart/" + kName},
        {"empty xdg", "", "/home/u", "/home/u/.config/autostart/" + kName},
        {"no xdg", std::nullopt, "/home/u", "/home/u/.config/autostart/" + kName},
        {"relative xdg, no home", "conf", std::nullopt, "unknown path"},
        {"nothing", std::nullopt, std::nullopt, "unknown path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Environment env;
        env.xdg_config_home = c.xdg;
        env.home = c.home;
        auto r = desktop_path(env);
        if (c.expected == "unknown path") {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "unknown path");
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.expected);
        }
    }
}

// An entry is on if some line starts with exactly "Exec=", in this case and without indentation,
// and no line switches it off. Lines that switch off are compared more loosely, ignoring case and
// surrounding blanks, Unicode ones included, and may stand before or after Exec. Blanks at the
// equals sign are not ignored, so "Hidden = true" has no effect. OnlyShowIn and NotShowIn switch
// off by being present, even with an empty value.
TEST(AutostartIsEnabled, ReadsTheEntryAsTheDesktopDoes) {
    const std::string exec = "Exec=\"/usr/bin/zentik\" --launched-at-login\n";
    struct Case {
        const char* label;
        std::string body;
        bool enabled;
    } cases[] = {
        {"our entry", expected_entry("/usr/bin/zentik"), true},
        {"only an Exec line", exec, true},
        {"Exec without final line feed", "Exec=x", true},
        {"hidden with blanks around",
         "[Desktop Entry]\n "
         "HIDDEN=TRUE"
         " \n" +
             exec,
         false},
        {"hidden after Exec", exec + "Hidden=true\n", false},
        {"hidden with blanks at the equals sign", "Hidden = true\n" + exec, true},
        {"hidden false", "Hidden=false\n" + exec, true},
        {"gnome disabled", exec + "X-GNOME-Autostart-enabled=false\n", false},
        {"gnome disabled, any case", exec + "x-gnome-autostart-ENABLED=False\n", false},
        {"gnome enabled", exec + "X-GNOME-Autostart-enabled=true\n", true},
        {"OnlyShowIn a desktop", exec + "OnlyShowIn=GNOME;\n", false},
        {"empty NotShowIn", exec + "NotShowIn=\n", false},
        {"indented NotShowIn", exec + "\tnotshowin=KDE;\n", false},
        {"indented Exec only", "[Desktop Entry]\n  Exec=\"/usr/bin/zentik\"\n", false},
        {"lower-case exec only", "exec=/usr/bin/zentik\n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\n", false},
        {"CRLF lines", "[Desktop Entry]\r\nType=Application\r\nExec=x\r\n", true},
        {"CRLF hidden", "Exec=x\r\nHidden=true\r\n", false},
        {"non-breaking space around hidden", "Exec=x\n\xc2\xa0Hidden=true\xe3\x80\x80\n", false},
        {"empty file", "", false},
        {"not UTF-8", "Exec=\xff\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Home home;
        write_text(home.entry(), c.body);
        auto r = is_enabled(home.env());
        // Text that is not UTF-8 also yields a plain false rather than an error.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.enabled);
    }
}

TEST(AutostartIsEnabled, MissingEntryIsFalseAndUnknownHomeIsAnError) {
    Home home;
    auto missing = is_enabled(home.env());
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(*missing);

    // With neither directory set there is no path to look at, which is different from an entry
    // that is not there.
    Environment nowhere;
    auto unknown = is_enabled(nowhere);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");
}

TEST(AutostartSetEnabled, WritesTheEntryThenRemovesItTwice) {
    // The path holds each character that needs escaping, so the file shows that escaping is
    // applied on the way to disk.
    Home home("/opt/a%b\\c\"d`e$f/zentik");
    ASSERT_TRUE(set_enabled(home.env(), true).ok());
    EXPECT_EQ(read_text(home.entry()), expected_entry("/opt/a%%b\\\\\\\\c\\\"d\\`e\\$f/zentik"));
    EXPECT_EQ(tmp_files(home.autostart_dir()), std::vector<std::string>{});
    EXPECT_TRUE(*is_enabled(home.env()));

    // The second round finds no file. Switching off must succeed then as well, so callers need not
    // check the state first.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto off = set_enabled(home.env(), false);
        ASSERT_TRUE(off.ok()) << off.error();
        EXPECT_FALSE(fs::exists(home.entry()));
        EXPECT_FALSE(*is_enabled(home.env()));
    }
}

TEST(AutostartSetEnabled, TurningOnRewritesADisabledEntry) {
    Home home;
    write_text(home.entry(), "[Desktop Entry]\nExec=/old\nHidden=true\nIcon=x\n");
    ASSERT_TRUE(set_enabled(home.env(), true).ok());
    // The entry is replaced as a whole: neither Hidden nor the foreign Icon line is carried over.
    EXPECT_EQ(read_text(home.entry()), expected_entry("/opt/zentik/zentik-time-tracker"));
}

TEST(AutostartSetEnabled, RefusesAnUnsafeExecutableAndWritesNothing) {
    Home home("/opt/a\tb/zentik");
    auto r = set_enabled(home.env(), true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "executable path contains whitespace that would corrupt the .desktop entry");
    // The path is checked before anything is created, so not even the directory appears.
    EXPECT_FALSE(fs::exists(home.autostart_dir()));

    // The temporary Home ends with this statement, and its lookup would then point to a destroyed
    // object. The next line replaces the lookup before it can be called.
    Environment env = Home().env();
    env.executable = []() -> Result<std::string> { return err("[NotFound] No such file or directory"); };
    auto gone = set_enabled(env, true);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "[NotFound] No such file or directory");
}

// Cleanup takes files whose name starts with the entry's name and ends in ".tmp", once they are
// more than an hour old. At 3601 seconds a file goes; at 1800 it stays, since another writer may
// still be using it. A time in the future counts as recent.
TEST(AutostartAtomicWrite, ClearsOnlyThisEntrysTemporariesOlderThanAnHour) {
    Home home;
    fs::path dir = home.autostart_dir();
    struct Tmp {
        std::string name;
        long age_seconds;
        bool kept;
    } tmps[] = {
        {kName + ".100.1700000000000000000.0.tmp", 2 * 3600, false},
        {kName + ".tmp", 3601, false},
        {kName + ".101.1700000000000000000.1.tmp", 30 * 60, true},
        {kName + ".102.1.2.tmp", -600, true},
        {"other.desktop.1.2.3.tmp", 2 * 3600, true},
        {kName + ".1.2.3.tmp.bak", 2 * 3600, true},
    };
    for (const auto& t : tmps) {
        // Writing sets the modification time to now, so ageing the file has to come second.
        write_text(dir / t.name, "stale");
        age(dir / t.name, t.age_seconds);
    }
    ASSERT_TRUE(set_enabled(home.env(), true).ok());
    for (const auto& t : tmps) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(fs::exists(dir / t.name), t.kept);
    }
    EXPECT_EQ(read_text(home.entry()), expected_entry("/opt/zentik/zentik-time-tracker"));
}

TEST(AutostartAtomicWrite, AFailedWriteKeepsTheOldEntryAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir / "entry.desktop";
    // A non-empty directory where the file should go: the rename fails.
    write_text(target / "inside", "x");
    auto r = atomic_write(target.string(), "content\n");
    ASSERT_FALSE(r.ok());
    // The content goes to a temporary that is renamed onto the target, and a file cannot be
    // renamed over a directory. The temporary must be removed on this path too, as the next check
    // shows.
    EXPECT_EQ(r.error(), "[IsADirectory] Is a directory");
    EXPECT_EQ(tmp_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(read_text(target / "inside"), "x");

    // A path ending in ".." names no file to create. It is refused with the same message as a name
    // that is not UTF-8.
    auto bad_name = atomic_write((dir / "..").string(), "x");
    ASSERT_FALSE(bad_name.ok());
    EXPECT_EQ(bad_name.error(), "invalid autostart path");
    auto not_utf8 = atomic_write((dir / "\xff.desktop").string(), "x");
    ASSERT_FALSE(not_utf8.ok());
    EXPECT_EQ(not_utf8.error(), "invalid autostart path");
}

TEST(AutostartIoErrors, AFileWhereTheDirectoryShouldBeFailsWithTheKindAndText) {
    Home home;
    // Puts a regular file at the very path where the autostart directory belongs.
    write_text(home.autostart_dir(), "not a directory");

    auto on = set_enabled(home.env(), true);
    ASSERT_FALSE(on.ok());
    // Switching on fails at creating the directory, whereas switching off fails at reaching the
    // entry through a file, hence the two kinds of error.
    EXPECT_EQ(on.error(), "[AlreadyExists] File exists");

    auto off = set_enabled(home.env(), false);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), "[NotADirectory] Not a directory");

    auto enabled = is_enabled(home.env());
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    // The enabled check treats an entry that cannot be reached as absent instead of passing on the
    // error.
    EXPECT_FALSE(*enabled);
    EXPECT_EQ(read_text(home.autostart_dir()), "not a directory");
}

// The text is a kind in brackets followed by the system's message. EACCES and EPERM share a kind
// but keep their own messages, and an errno without a kind of its own, such as EPROTO, becomes
// Other.
TEST(AutostartIoErrors, NamesTheKindOfEachErrno) {
    struct Case {
        int errnum;
        const char* text;
    } cases[] = {
        {ENOENT, "[NotFound] No such file or directory"},      {EACCES, "[PermissionDenied] Permission denied"},
        {EPERM, "[PermissionDenied] Operation not permitted"}, {EEXIST, "[AlreadyExists] File exists"},
        {ENOTDIR, "[NotADirectory] Not a directory"},          {EROFS, "[ReadOnlyFilesystem] Read-only file system"},
        {ENOSPC, "[StorageFull] No space left on device"},     {EPROTO, "[Other] Protocol error"},
    };
    for (const auto& c : cases) EXPECT_EQ(io_error(c.errnum), c.text);
}

// Refresh compares the Exec line without its trailing blanks. The second case ends that line in a
// space, a tab and a carriage return and still counts as matching, so the user's Icon line
// survives.
TEST(AutostartRefresh, LeavesAMatchingEntryUntouchedEvenWithTrailingBlanks) {
    struct Case {
        const char* label;
        std::string exe;
        std::string body;  // empty: written by set_enabled
    } cases[] = {
        {"written by us", "/opt/a%b\\c\"d`e$f/zentik", ""},
        {"trailing blanks after the Exec line", "/usr/bin/zentik",
         "[Desktop Entry]\nExec=\"/usr/bin/zentik\" --launched-at-login \t\r\nIcon=mine\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Home home(c.exe);
        if (c.body.empty())
            ASSERT_TRUE(set_enabled(home.env(), true).ok());
        else
            write_text(home.entry(), c.body);
        std::string before = read_text(home.entry());
        // Moves the file a day into the past, so that any rewrite would give it a clearly newer
        // time.
        age(home.entry(), 86400);
        timespec old = mtime(home.entry());

        auto r = refresh_if_enabled(home.env());
        ASSERT_TRUE(r.ok()) << r.error();
        timespec now = mtime(home.entry());
        // The time reveals a rewrite with identical bytes, which comparing the text alone would
        // miss.
        EXPECT_EQ(now.tv_sec, old.tv_sec);
        EXPECT_EQ(now.tv_nsec, old.tv_nsec);
        EXPECT_EQ(read_text(home.entry()), before);
    }
}

TEST(AutostartRefresh, RewritesAfterTheExecutableMoved) {
    Home home("/opt/old/zentik");
    ASSERT_TRUE(set_enabled(home.env(), true).ok());
    // The entry still names the old path while the lookup now returns the new one, and this
    // difference triggers the rewrite.
    home.move_executable("/opt/new place/zentik");
    ASSERT_TRUE(refresh_if_enabled(home.env()).ok());
    EXPECT_EQ(read_text(home.entry()), expected_entry("/opt/new place/zentik"));
}

TEST(AutostartRefresh, OnlyTheFirstExecLineCounts) {
    Home home("/usr/bin/zentik");
    // The second line would match the executable, but the first one decides, so the entry is
    // rewritten and ends up with a single Exec line.
    write_text(home.entry(), "Exec=/usr/bin/other\nExec=\"/usr/bin/zentik\" --launched-at-login\n");
    ASSERT_TRUE(refresh_if_enabled(home.env()).ok());
    EXPECT_EQ(read_text(home.entry()), expected_entry("/usr/bin/zentik"));
}

TEST(AutostartRefresh, LeavesMissingAndDisabledEntriesAlone) {
    Home missing;
    ASSERT_TRUE(refresh_if_enabled(missing.env()).ok());
    // Refresh never switches autostart on: without an entry it creates nothing, not even the
    // directory.
    EXPECT_FALSE(fs::exists(missing.autostart_dir()));

    Home disabled("/usr/bin/zentik");
    const std::string body = "Exec=/elsewhere\nHidden=true\n";
    write_text(disabled.entry(), body);
    ASSERT_TRUE(refresh_if_enabled(disabled.env()).ok());
    EXPECT_EQ(read_text(disabled.entry()), body);

    // Disabled entries are not checked against the executable either.
    Home unsafe("/opt/a\tb");
    write_text(unsafe.entry(), body);
    EXPECT_TRUE(refresh_if_enabled(unsafe.env()).ok());
}

TEST(AutostartRefresh, AnEnabledEntryWithAnUnsafeExecutableReportsTheCheck) {
    Home home(std::string("/opt/\x01"));
    write_text(home.entry(), "Exec=/old\n");
    auto r = refresh_if_enabled(home.env());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "executable path contains illegal control characters");
    // The check fails before the write, so the old entry stays in place and enabled.
    EXPECT_EQ(read_text(home.entry()), "Exec=/old\n");
}

TEST(AutostartConcurrency, ParallelWritersAllSucceedAndLeaveOneCompleteEntry) {
    Home home;
    std::vector<std::thread> threads;
    // Holds int because each thread writes its own element without a lock. Elements of
    // vector<bool> share bytes, so the same writes would be a data race.
    std::vector<int> ok(16, 0);
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            // Odd threads write the entry, even ones refresh it. A refresh may find no file yet or
            // a complete matching one; both count as success.
            auto r = i % 2 ? set_enabled(home.env(), true) : refresh_if_enabled(home.env());
            ok[i] = r.ok();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(16, 1));
    EXPECT_EQ(read_text(home.entry()), expected_entry("/opt/zentik/zentik-time-tracker"));
    EXPECT_EQ(tmp_files(home.autostart_dir()), std::vector<std::string>{});
}

// A failed lookup becomes an empty path and so shows up as a difference in the entry text.
std::string self_exe() { return zentik::self_exe_path().value_or(std::string()); }

TEST(AutostartCommands, TurnOnAndOffThroughTheDispatcherForThisExecutable) {
    TempDir config;
    // Set before the core is built and before any command runs, so the entry lands in the
    // temporary directory and not in the real autostart directory of whoever runs the test.
    zentik::testing::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
    zentik::testing::CoreFixture core;
    fs::path entry = config / "autostart" / kName;

    auto before = core.call("autostart_is_enabled");
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_EQ(before.value(), false);

    auto on = core.call("autostart_set_enabled", R"({"enabled":true})");
    ASSERT_TRUE(on.ok()) << on.error();
    // A successful switch has no result of its own and replies with JSON null.
    EXPECT_EQ(on.value(), nullptr);
    // The test program's own path depends on where it was built, so the expected text has to be
    // escaped the same way.
    EXPECT_EQ(read_text(entry), expected_entry(desktop_escape(self_exe())));
    EXPECT_EQ(core.call("autostart_is_enabled").value(), true);

    ASSERT_TRUE(core.call("autostart_set_enabled", R"({"enabled":false})").ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(core.call("autostart_is_enabled").value(), false);

    // Without the key the command must fail rather than assume a default.
    auto missing = core.call("autostart_set_enabled", "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `enabled` for command `autostart_set_enabled`: command autostart_set_enabled missing "
              "required key enabled");
}

}  // namespace
}  // namespace zentik::commands::autostart
