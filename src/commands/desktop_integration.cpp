/*
 * Carries out the tray, notification and shortcut commands through the desktop integration held in
 * the context, and settles what each does when that is absent. A tray update first has to pass the
 * sequence number check, then builds its icon and title on the calling thread, and is finally
 * posted to the GUI thread, which talks to the tray. Notifications wait on a blocking task of the
 * runtime instead. Without a desktop, notifications, suspend and resume succeed and do nothing,
 * whereas setting a shortcut fails.
 */
#include "commands/desktop_integration.hpp"

#include <chrono>

#include "commands/integration.hpp"
#include "commands/window.hpp"
#include "linux_tray/icons.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kNoGuiThread = "the GUI main thread is not available";

// The integration may supply its own clock function; the system clock is used only when it has
// none.
std::int64_t now_ms_of(const DesktopIntegration& integ) { return integ.now_ms ? integ.now_ms() : system_now_ms(); }

}  // namespace

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Status apply_tray_update(Context& ctx, std::optional<std::pair<linux_tray::RgbaImage, std::string>> icon,
                         std::string title, std::optional<linux_tray::TrayTitleParams> follow) {
    auto integ = ctx.integration;
    if (!integ || !integ->gui) return err(kNoGuiThread);
    // The task runs after this call may have returned, so it holds its own shared pointers to the
    // integration and the state and refers to nothing in ctx. It is mutable because it moves the
    // captured values out. Success here means only that the update was posted.
    integ->gui->post([integ, state = ctx.state, icon = std::move(icon), title = std::move(title),
                      follow = std::move(follow)]() mutable {
        if (icon) {
            linux_tray::send(integ->tray.get(), linux_tray::SetIcon{linux_tray::to_sni_icon(icon->first)});
            state->tray_icon_name.set(std::move(icon->second));
        }
        if (follow)
            linux_tray::send(integ->tray.get(), linux_tray::FollowTimer{std::move(title), std::move(*follow)});
        else  // An empty title clears the label.
            linux_tray::send(integ->tray.get(), linux_tray::SetTitle{std::move(title)});
    });
    return ok_status();
}

namespace {

json::Json tray_answer(bool applied, std::uint64_t seq) {
    json::Json out = json::Json::object();
    out["applied"] = applied;
    out["seq"] = seq;
    return out;
}

}  // namespace

Result<json::Json> timer_update_tray_state(Context& ctx, std::string icon_name,
                                           std::optional<linux_tray::TrayTitleParams> title_params, std::uint64_t seq) {
    auto& st = *ctx.state;
    auto integ = ctx.integration;
    if (!integ) {
        // No desktop: only the order of calls is kept.
        const bool applied = st.raise_tray_seq(seq);
        if (applied) linux_tray::warn_tray_not_running();
        // The number is read back from the state, so a refused call learns the one it has to
        // exceed.
        return tray_answer(applied, st.tray_seq->load());
    }
    // Held from the number check until the update is posted. Otherwise call 7 could pass the
    // check, call 8 pass it and post, and call 7 post last, leaving the older state on the tray.
    std::lock_guard call_lock(integ->tray_call_lock);
    // A number not above the last one applied is not applied, and the answer
    // says so with that number: the caller decides whether a newer state of
    // its own is on its way or it must send its state again above it.
    if (!st.raise_tray_seq(seq)) return tray_answer(false, st.tray_seq->load());

    // With no name recorded yet this counts as a change, so the first update brings an icon.
    const bool icon_changes =
        st.tray_icon_name.with([&](const std::optional<std::string>& name) { return !name || *name != icon_name; });
    std::optional<std::pair<linux_tray::RgbaImage, std::string>> icon;
    if (icon_changes) {
        ZK_TRY_ASSIGN(auto image, linux_tray::decode_png(linux_tray::icon_png_for(icon_name)));
        icon.emplace(std::move(image), icon_name);
    }
    const bool paused = icon_name == "paused";
    // Composed before title_params is moved into follow below. Without parameters the title is
    // empty, which clears the label.
    std::string title = title_params ? linux_tray::compose_tray_title(*title_params, now_ms_of(*integ), paused) : "";
    // A running timer whose time is shown: the tray keeps the label's time
    // going by itself, once a second (once a minute without seconds).
    std::optional<linux_tray::TrayTitleParams> follow;
    if (icon_name == "working" && title_params && title_params->show_time) follow = std::move(title_params);
    ZK_TRY(apply_tray_update(ctx, std::move(icon), std::move(title), std::move(follow)));
    return tray_answer(true, seq);
}

Status send_notification(Context& ctx, std::string title, std::string body) {
    auto integ = ctx.integration;
    // Having no notifier is not an error, so callers need not know whether there is a desktop.
    if (!integ || !integ->notifier) return ok_status();
    // notify_and_wait holds its thread until it has an answer, so it runs as a blocking task while
    // the command returns at once. A failure to show the notification therefore never reaches the
    // caller.
    ctx.runtime->spawn_blocking(
        [notifier = integ->notifier, desktop = ctx.desktop, title = std::move(title), body = std::move(body)] {
            // A true answer brings up the main window, provided there is a desktop to show it on.
            if (notifier->notify_and_wait(title, body) && desktop) show_main_window_sync(*desktop);
        });
    return ok_status();
}

// Judged from the process environment alone, so this can be true while set_global_shortcut still
// fails because no shortcuts object exists.
Result<bool> global_shortcuts_supported(Context&) { return hotkeys::supported(hotkeys::process_env()); }

Result<json::Json> global_shortcuts_status(Context& ctx) {
    // Without shortcuts the default-constructed status is reported, so the answer has both keys in
    // either case.
    hotkeys::HotkeyStatus s;
    if (ctx.integration && ctx.integration->shortcuts) s = ctx.integration->shortcuts->status();
    json::Json out = json::Json::object();
    out["toggle_window"] = s.toggle_window;
    out["toggle_timer"] = s.toggle_timer;
    return out;
}

Status set_global_shortcut(Context& ctx, std::string action, std::optional<std::string> accelerator) {
    // Checked before availability, so an unknown action gets its own message even without a
    // desktop.
    if (!hotkeys::action_index(action)) return err("Unknown shortcut action: " + action);
    if (!ctx.integration || !ctx.integration->shortcuts) return err("Global shortcuts are not available here");
    return ctx.integration->shortcuts->set(action, accelerator);
}

Status suspend_global_shortcuts(Context& ctx) {
    if (ctx.integration && ctx.integration->shortcuts) ctx.integration->shortcuts->suspend();
    return ok_status();
}

Status resume_global_shortcuts(Context& ctx) {
    if (ctx.integration && ctx.integration->shortcuts) ctx.integration->shortcuts->resume();
    return ok_status();
}

void resume_shortcuts_in_background(const std::shared_ptr<DesktopIntegration>& integration, runtime::Runtime& runtime) {
    if (!integration || !integration->shortcuts) return;
    // Captures the shortcuts rather than the integration reference, which need not be valid once
    // the task runs.
    runtime.spawn([shortcuts = integration->shortcuts] { shortcuts->resume(); });
}

}  // namespace zentik::commands
