#include "commands/desktop_integration.hpp"

#include <chrono>

#include "commands/integration.hpp"
#include "commands/window.hpp"
#include "linux_tray/icons.hpp"

namespace zentik::commands {

namespace {

constexpr const char* kNoGuiThread = "the GUI main thread is not available";

std::int64_t now_ms_of(const DesktopIntegration& integ) { return integ.now_ms ? integ.now_ms() : system_now_ms(); }

// Recomposes the label once a period while the timer runs; ends when a newer
// tray call was accepted.
void start_label_ticker(Context& ctx, DesktopIntegration& integ, std::uint64_t seq,
                        linux_tray::TrayTitleParams params, std::string posted) {
    struct Ticker {
        std::weak_ptr<DesktopIntegration> integ;
        std::shared_ptr<std::atomic<std::uint64_t>> seq_counter;
        std::uint64_t seq;
        linux_tray::TrayTitleParams params;
        std::string last;
        std::shared_ptr<runtime::TimerHandle> self;
        state::LogSink log;
        std::mutex m;
    };
    auto t = std::make_shared<Ticker>();
    t->integ = ctx.integration;
    t->seq_counter = ctx.state->tray_seq;
    t->log = ctx.state->log_sink;
    t->seq = seq;
    t->params = std::move(params);
    t->last = std::move(posted);
    t->self = std::make_shared<runtime::TimerHandle>();
    auto tick = [t] {
        std::lock_guard l(t->m);
        auto integ = t->integ.lock();
        if (!integ || t->seq_counter->load() != t->seq) {
            t->self->cancel();
            return;
        }
        std::string text = linux_tray::compose_tray_title(t->params, now_ms_of(*integ), false);
        if (text == t->last) return;
        if (!integ->gui) {
            t->log(kTickerDispatchFailed);
            t->self->cancel();
            return;
        }
        t->last = text;
        integ->gui->post([integ, counter = t->seq_counter, seq = t->seq, text = std::move(text)] {
            // A call accepted since the tick was queued wins.
            if (counter->load() == seq) linux_tray::send(integ->tray.get(), linux_tray::SetTitle{text});
        });
    };
    const auto period = integ.tick_period;
    runtime::TimerHandle handle = integ.schedule_every ? integ.schedule_every(period, tick)
                                                       : ctx.runtime->every(period, period, tick);
    *t->self = handle;
    integ.tray_ticker = handle;
}

}  // namespace

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Status apply_tray_update(Context& ctx, std::optional<std::pair<linux_tray::RgbaImage, std::string>> icon,
                         std::string title) {
    auto integ = ctx.integration;
    if (!integ || !integ->gui) return err(kNoGuiThread);
    integ->gui->post([integ, state = ctx.state, icon = std::move(icon), title = std::move(title)]() mutable {
        if (icon) {
            linux_tray::send(integ->tray.get(), linux_tray::SetIcon{linux_tray::to_sni_icon(icon->first)});
            state->tray_icon_name.set(std::move(icon->second));
        }
        // An empty title clears the label.
        linux_tray::send(integ->tray.get(), linux_tray::SetTitle{std::move(title)});
    });
    return ok_status();
}

Status timer_update_tray_state(Context& ctx, std::string icon_name,
                               std::optional<linux_tray::TrayTitleParams> title_params, std::uint64_t seq) {
    auto& st = *ctx.state;
    auto integ = ctx.integration;
    if (!integ) {
        // No desktop: only the order of calls is kept.
        if (st.raise_tray_seq(seq)) linux_tray::warn_tray_not_running();
        return ok_status();
    }
    std::lock_guard ticker_lock(integ->tray_ticker_lock);
    if (!st.raise_tray_seq(seq)) return ok_status();  // stale
    integ->tray_ticker.cancel();
    integ->tray_ticker = {};

    const bool icon_changes =
        st.tray_icon_name.with([&](const std::optional<std::string>& name) { return !name || *name != icon_name; });
    std::optional<std::pair<linux_tray::RgbaImage, std::string>> icon;
    if (icon_changes) {
        ZK_TRY_ASSIGN(auto image, linux_tray::decode_png(linux_tray::icon_png_for(icon_name)));
        icon.emplace(std::move(image), icon_name);
    }
    const bool paused = icon_name == "paused";
    std::string title = title_params ? linux_tray::compose_tray_title(*title_params, now_ms_of(*integ), paused) : "";
    ZK_TRY(apply_tray_update(ctx, std::move(icon), title));
    if (icon_name == "working" && title_params && title_params->show_time)
        start_label_ticker(ctx, *integ, seq, *title_params, std::move(title));
    return ok_status();
}

Status send_notification(Context& ctx, std::string title, std::string body) {
    auto integ = ctx.integration;
    if (!integ || !integ->notifier) return ok_status();
    ctx.runtime->spawn_blocking([notifier = integ->notifier, desktop = ctx.desktop, title = std::move(title),
                                 body = std::move(body)] {
        if (notifier->notify_and_wait(title, body) && desktop) show_main_window_sync(*desktop);
    });
    return ok_status();
}

Result<bool> global_shortcuts_supported(Context&) { return hotkeys::supported(hotkeys::process_env()); }

Result<json::Json> global_shortcuts_status(Context& ctx) {
    hotkeys::HotkeyStatus s;
    if (ctx.integration && ctx.integration->shortcuts) s = ctx.integration->shortcuts->status();
    json::Json out = json::Json::object();
    out["toggle_window"] = s.toggle_window;
    out["toggle_timer"] = s.toggle_timer;
    return out;
}

Status set_global_shortcut(Context& ctx, std::string action, std::optional<std::string> accelerator) {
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
    runtime.spawn([shortcuts = integration->shortcuts] { shortcuts->resume(); });
}

}  // namespace zentik::commands
