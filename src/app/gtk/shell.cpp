#include "app/gtk/shell.hpp"

#include <cstdio>
#include <future>

#include "app/bridge_protocol.hpp"
#include "app/gtk/save_dialog.hpp"
#include "app/gtk/scheme.hpp"
#include "app/gtk/screen.hpp"
#include "app/gtk/web_window.hpp"
#include "commands/window.hpp"

namespace zentik::app::gtk {

namespace {

// The event a page sends to every window when the user chose a theme; its
// payload is the setting's new value.
constexpr std::string_view kThemeChanged = "theme-changed";

}  // namespace

Shell::Shell(ShellOptions options, AssetLookup assets, std::shared_ptr<runtime::Runtime> runtime)
    : options_(std::move(options)), assets_(std::move(assets)), runtime_(std::move(runtime)) {}

Shell::~Shell() {
    if (settings_) g_object_unref(settings_);
    if (context_) g_object_unref(context_);
}

void Shell::init() {
    if (options_.storage_dir) {
        // Local storage and the caches persist under the application's own directories.
        const std::string data = options_.storage_dir->string();
        const std::string cache = options_.cache_dir ? options_.cache_dir->string() : data;
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else {
        context_ = webkit_web_context_new();
    }
    register_app_scheme(context_, &assets_);
    settings_ = webkit_settings_new();
    // GPU compositing buys nothing for this small interface and costs tens of
    // megabytes per window in the shared web process (software GL under X11
    // without a GPU); drawing without it also paints the first frame sooner.
    webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings_, TRUE);
#endif
    if (options_.automation) webkit_web_context_set_automation_allowed(context_, TRUE);
}

Status Shell::create_window(const WindowOptions& options) {
    if (windows_.count(options.label)) return err("a window with label `" + options.label + "` already exists");
    auto w = std::make_unique<WebWindow>();
    w->shell = this;
    w->label = options.label;
    WebWindow& ref = *w;
    windows_.emplace(options.label, std::move(w));
    {
        std::lock_guard l(labels_mutex_);
        labels_.insert(options.label);
    }
    // Every window after the first shares the main window's web process.
    WebWindow* main = find(commands::kMainWindow);
    WebKitWebView* related = (main && main != &ref) ? main->view : nullptr;
    build_web_window(ref, options, context_, settings_, related, options_.automation, options_.probe_paint);
    if (start_theme_) gtk::set_start_theme(ref, *start_theme_);
    return ok_status();
}

void Shell::set_start_theme(const std::string& theme) {
    start_theme_ = theme;
    for (auto& [label, w] : windows_) gtk::set_start_theme(*w, theme);
}

WebWindow* Shell::find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

void Shell::set_state(std::shared_ptr<state::AppState> state) {
    std::lock_guard l(state_mutex_);
    state_ = std::move(state);
}

std::shared_ptr<state::AppState> Shell::state() const {
    std::lock_guard l(state_mutex_);
    return state_;
}

int Shell::run_loop() {
    if (!exit_requested_) gtk_main();
    return exit_code_;
}

void Shell::request_exit(int code) {
    poster_.post([this, code] {
        // The first request decides the status.
        if (exit_requested_) return;
        exit_requested_ = true;
        exit_code_ = code;
        // Every window goes at once, not only when the process ends.
        for (auto& [label, w] : windows_) gtk_widget_hide(GTK_WIDGET(w->window));
        gtk_main_quit();
    });
}

void Shell::request_restart() {
    poster_.post([this] {
        if (!exit_requested_) restart_ = true;
    });
    request_exit(0);
}

void Shell::deliver_event(WebWindow& w, const std::string& event, const json::Json& payload,
                          const std::optional<std::string>& target) {
    const std::string script = event_dispatch_script(event, payload, target);
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Shell::emit(const std::string& event, const json::Json& payload) {
    poster_.post([this, event, payload] {
        // A page that saved a new theme tells every window so: windows opened
        // from now on start in it, and the open ones take its background (their
        // pages restyle themselves).
        if (event == kThemeChanged && payload.is_string()) {
            start_theme_ = payload.get<std::string>();
            for (auto& [label, w] : windows_) set_theme_background(*w, *start_theme_);
        }
        for (auto& [label, w] : windows_) deliver_event(*w, event, payload, std::nullopt);
    });
}

void Shell::emit_to(const std::string& label, const std::string& event, const json::Json& payload) {
    poster_.post([this, label, event, payload] {
        if (WebWindow* w = find(label)) deliver_event(*w, event, payload, label);
    });
}

bool Shell::has_window(const std::string& label) {
    std::lock_guard l(labels_mutex_);
    return labels_.count(label) > 0;
}

Status Shell::post_to_window(const std::string& label, std::function<void(WebWindow&)> fn) {
    if (!has_window(label)) return err(commands::kNoSuchWindow);
    poster_.post([this, label, fn = std::move(fn)] {
        if (WebWindow* w = find(label)) fn(*w);
    });
    return ok_status();
}

Status Shell::unminimize(const std::string& label) {
    return post_to_window(label, [](WebWindow& w) { gtk_window_deiconify(w.window); });
}

Status Shell::show(const std::string& label) {
    return post_to_window(label, [this](WebWindow& w) {
        if (!gtk_widget_get_visible(GTK_WIDGET(w.window))) {
            // A hidden window comes back where it was (the window manager would
            // centre it or put it at the corner), unless no monitor shows that
            // place any more: the window manager then puts it on screen.
            std::optional<Position> at = w.last_position;
            if (w.label == commands::kMainWindow)
                if (auto st = state(); st)
                    if (auto known = st->main_window_position.get()) at = known;
            if (auto p = position_to_restore(at)) place_window(w, *p);
        }
        gtk_widget_show(GTK_WIDGET(w.window));
    });
}

Status Shell::hide(const std::string& label) {
    return post_to_window(label, [](WebWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Status Shell::set_focus(const std::string& label) {
    return post_to_window(label, [](WebWindow& w) { present(w.window); });
}

Status Shell::set_always_on_top(const std::string& label, bool on_top) {
    return post_to_window(label, [on_top](WebWindow& w) { gtk_window_set_keep_above(w.window, on_top); });
}

Result<std::optional<std::filesystem::path>> Shell::ask_save_path(const commands::SaveDialogRequest& request) {
    // The caller waits for the dialog, which needs the GUI loop to run.
    if (on_gui_thread()) return err("the save dialog cannot be awaited on the GUI thread");
    auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    auto future = answer->get_future();
    poster_.post([request, answer] {
        show_save_dialog(request,
                         [answer](std::optional<std::filesystem::path> path) { answer->set_value(std::move(path)); });
    });
    return future.get();
}

void Shell::on_window_moved(WebWindow& w, Position p) {
    if (w.label != commands::kMainWindow) return;
    if (auto st = state()) st->main_window_position.set(p);
}

void Shell::on_focus_changed(WebWindow& w, bool focused) {
    json::Json payload = json::Json::object();
    payload["focused"] = focused;
    deliver_event(w, kFocusEvent, payload, w.label);
    if (focused || w.label != commands::kMainWindow) return;
    auto st = state();
    if (!st) return;
    auto position = st->main_window_position.get();
    if (!position) return;
    runtime_->spawn([st, p = *position] {
        if (auto saved = commands::save_window_position(*st->pool, p.first, p.second); !saved.ok())
            std::fprintf(stderr, "Failed to save window position: %s\n", saved.error().c_str());
    });
}

void Shell::on_load_started(WebWindow& w) {
    if (w.label == "settings" && hooks_.settings_load_started) hooks_.settings_load_started();
}

bool Shell::on_close_requested(WebWindow& w) {
    if (w.label != commands::kMainWindow) return false;
    // The process never runs on without its main window: closing it quits,
    // as the quit command does (position saved, every window closed, status 0).
    commands::quit_routine(state(), *runtime_, shared_from_this());
    return true;
}

void Shell::on_window_destroyed(WebWindow& w) {
    const std::string label = w.label;
    // The main window destroyed by its page (window.close()) ends the run too.
    if (label == commands::kMainWindow && !exit_requested_)
        commands::quit_routine(state(), *runtime_, shared_from_this());
    detach_web_window(w);
    {
        std::lock_guard l(labels_mutex_);
        labels_.erase(label);
    }
    windows_.erase(label);
    if (label == "settings" && hooks_.settings_closed) hooks_.settings_closed();
    // The application ends with its last window.
    if (windows_.empty()) request_exit(0);
}

WebKitWebView* Shell::automation_view() {
    WebWindow* main = find(commands::kMainWindow);
    return main ? main->view : nullptr;
}

}  // namespace zentik::app::gtk
