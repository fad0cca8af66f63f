/*
 * Carries out the window commands by label on the Desktop and reports back through Result or
 * Status. Focusing a secondary window and showing the main one share a single helper, which turns
 * a missing window into false. The pin flag lives in the app state: toggling writes it, while an
 * idle hold only reads it. Saving a file and quitting stand apart, the first writing with plain
 * POSIX calls, the second handing its database write to a runtime task.
 */
#include "commands/window.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "state/window_position.hpp"

namespace zentik::commands {

namespace {

// "{description} (os error {n})", the form the interface shows for I/O failures.
Error os_error(int code) { return err(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"); }

// Creates or truncates the file and writes every byte.
Status write_whole_file(const std::filesystem::path& path, std::string_view content) {
    // Truncation happens here, so a later write error leaves the file short, with its old content
    // gone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_error(errno);
    // One write may take only part of the data: of 10 bytes with 4 accepted, the next pass sends
    // the remaining 6. Empty content skips the loop and leaves an empty file.
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            // A signal came before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            // Kept before close, which may overwrite errno.
            int code = errno;
            ::close(fd);
            return os_error(code);
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok_status();
}

}  // namespace

bool bring_to_front(Desktop& desktop, const std::string& label) {
    if (!desktop.has_window(label)) return false;
    // Each step runs even when the one before failed.
    (void)desktop.unminimize(label);
    (void)desktop.show(label);
    (void)desktop.set_focus(label);
    return true;
}

Result<bool> focus_settings(Context& ctx) { return bring_to_front(*ctx.desktop, "settings"); }
Result<bool> focus_calendar(Context& ctx) { return bring_to_front(*ctx.desktop, "calendar"); }
Result<bool> focus_team_stats(Context& ctx) { return bring_to_front(*ctx.desktop, "team-stats"); }

void show_main_window_sync(Desktop& desktop) { (void)bring_to_front(desktop, kMainWindow); }

// Succeeds even when there is no main window, since the helper's answer is dropped.
Status show_main_window(Context& ctx) {
    show_main_window_sync(*ctx.desktop);
    return ok_status();
}

Status hide_main_window(Context& ctx) {
    if (ctx.desktop->has_window(kMainWindow)) (void)ctx.desktop->hide(kMainWindow);
    return ok_status();
}

// Answers from the remembered choice, not from the window, so an idle hold does not show here.
// Without app state it reads as false.
Result<bool> get_always_on_top(Context& ctx) { return ctx.state ? ctx.state->pinned.load() : false; }

Result<bool> toggle_always_on_top(Context& ctx) {
    if (!ctx.desktop->has_window(kMainWindow)) return err("main window not found");
    if (!ctx.state) return err("app state not available");
    bool pinned = !ctx.state->pinned.load();
    // The window changes first and the flag follows, so a refusal by the desktop leaves the flag
    // as it was.
    if (auto s = ctx.desktop->set_always_on_top(kMainWindow, pinned); !s.ok())
        return prefixed("set_always_on_top: ", std::move(s).take_error());
    ctx.state->pinned.store(pinned);
    // The stored choice is informational; a failed write does not undo the pin.
    (void)db::settings::set(*ctx.state->pool, setting_keys::kWindowPinned, pinned ? "1" : "0");
    return pinned;
}

// Raises the window without touching the pin. With pinned false, a hold puts it on top and the
// release lowers it; with pinned true, it stays on top through both.
Status set_idle_hold(Context& ctx, bool hold) {
    if (!ctx.state) return ok_status();
    if (ctx.desktop->has_window(kMainWindow))
        (void)ctx.desktop->set_always_on_top(kMainWindow, hold || ctx.state->pinned.load());
    return ok_status();
}

Status set_dock_visible(Context&, bool) { return ok_status(); }

Result<bool> save_text_file(Context& ctx, std::string content, std::string default_name, std::string filter_name,
                            std::string filter_ext) {
    ZK_TRY_ASSIGN(auto path, ctx.desktop->ask_save_path(SaveDialogRequest{
                                 std::move(default_name), std::move(filter_name), std::move(filter_ext)}));
    // No path means no file was chosen: that is false, not an error.
    if (!path) return false;
    ZK_TRY(write_whole_file(*path, content));
    return true;
}

Status save_window_position(db::Pool& pool, std::int32_t x, std::int32_t y) {
    return db::settings::set(pool, setting_keys::kWindowPosition, state::format_window_position({x, y}));
}

// Takes both pointers by value so that the task can own them after the caller has returned.
void quit_routine(std::shared_ptr<state::AppState> state, runtime::Runtime& runtime, std::shared_ptr<Desktop> desktop) {
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    if (state) position = state->main_window_position.get();
    if (!position) {
        desktop->request_exit(0);
        return;
    }
    // The exit follows the write, whatever its outcome, so the position is on
    // disk before the database is shut down.
    runtime.spawn([state = std::move(state), position, desktop = std::move(desktop)] {
        (void)save_window_position(*state->pool, position->first, position->second);
        desktop->request_exit(0);
    });
}

Status quit_app(Context& ctx) {
    quit_routine(ctx.state, *ctx.runtime, ctx.desktop);
    return ok_status();
}

}  // namespace zentik::commands
