#pragma once
// The desktop shell over GTK and WebKitGTK: webview windows by label, the
// command bridge in each of them, events to pages, and the exit of the GUI
// loop. Implements the Desktop that commands see; every GTK call happens on
// the GUI thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/asset_request.hpp"
#include "app/gtk/glib_poster.hpp"
#include "app/window_options.hpp"
#include "app/window_position.hpp"
#include "commands/desktop.hpp"
#include "commands/dispatcher.hpp"
#include "commands/integration.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"
#include "update/bridge_ops.hpp"

namespace zentik::app::gtk {

// Features of later parts of the application hook in here; each runs on the
// GUI thread and may be empty.
struct ShellHooks {
    std::function<void()> settings_closed;        // the "settings" window was destroyed
    std::function<void()> settings_load_started;  // the "settings" page started loading
};

struct ShellOptions {
    bool automation = false;                           // driven by WebKitWebDriver
    bool probe_paint = false;                          // print when each window first painted (start-up benchmark)
    std::optional<std::filesystem::path> storage_dir;  // the webviews' persistent storage
    std::optional<std::filesystem::path> cache_dir;
};

struct WebWindow;

class Shell final : public commands::Desktop, public std::enable_shared_from_this<Shell> {
public:
    Shell(ShellOptions options, AssetLookup assets, std::shared_ptr<runtime::Runtime> runtime);
    ~Shell() override;

    // ---- GUI thread ----
    // Sets up the web context and the app scheme. Call once after gtk_init.
    void init();
    // Creates a window with its webview and loads its page. Fails on a taken label.
    Status create_window(const WindowOptions& options);
    WebWindow* find(const std::string& label);
    // The stored theme, handed to the pages of the windows there are (before
    // the loop runs: their pages have not started) and of those created later.
    void set_start_theme(const std::string& theme);
    // The theme as last stored (a change heard since start-up included); "" while unknown.
    std::string theme() const { return start_theme_.value_or(""); }
    // The state commands reach; null until start-up has built it.
    void set_state(std::shared_ptr<state::AppState> state);
    std::shared_ptr<state::AppState> state() const;
    // The self-update service behind the updater operations; set once the state exists.
    void set_updater(std::shared_ptr<update::UpdaterOps> updater) {
        std::lock_guard l(state_mutex_);
        updater_ = std::move(updater);
    }
    std::shared_ptr<update::UpdaterOps> updater() const {
        std::lock_guard l(state_mutex_);
        return updater_;
    }
    // The tray, notifications and shortcuts that commands reach; set once at start-up.
    void set_integration(std::shared_ptr<commands::DesktopIntegration> integration) {
        std::lock_guard l(state_mutex_);
        integration_ = std::move(integration);
    }
    std::shared_ptr<commands::DesktopIntegration> integration() const {
        std::lock_guard l(state_mutex_);
        return integration_;
    }
    ShellHooks& hooks() { return hooks_; }
    const ShellOptions& options() const { return options_; }
    runtime::Runtime& runtime() { return *runtime_; }
    std::shared_ptr<runtime::Runtime> runtime_ptr() const { return runtime_; }
    GlibPoster& poster() { return poster_; }
    const commands::Dispatcher& dispatcher() const { return dispatcher_; }
    const AssetLookup& assets() const { return assets_; }
    WebKitWebContext* web_context() const { return context_; }
    // Runs the GUI loop until an exit is requested; returns the exit status.
    int run_loop();
    // Whether the exit was requested for a restart.
    bool restart_requested() const { return restart_; }
    void request_restart();
    // Delivers an event to one window's page (no check of the label).
    void deliver_event(WebWindow& window, const std::string& event, const json::Json& payload,
                       const std::optional<std::string>& target);

    // ---- any thread: commands::Desktop ----
    void emit(const std::string& event, const json::Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const json::Json& payload) override;
    void request_exit(int code) override;
    bool has_window(const std::string& label) override;
    Status unminimize(const std::string& label) override;
    Status show(const std::string& label) override;
    Status hide(const std::string& label) override;
    Status set_focus(const std::string& label) override;
    Status set_always_on_top(const std::string& label, bool on_top) override;
    Result<std::optional<std::filesystem::path>> ask_save_path(const commands::SaveDialogRequest& request) override;

    // Window events, called by the window's signal handlers.
    void on_window_moved(WebWindow& window, Position p);
    void on_focus_changed(WebWindow& window, bool focused);
    void on_load_started(WebWindow& window);
    void on_window_destroyed(WebWindow& window);
    // A window-manager close; true when the shell handles it (the window stays).
    bool on_close_requested(WebWindow& window);

    // Automation hands the driver the main window's view.
    WebKitWebView* automation_view();

private:
    Status post_to_window(const std::string& label, std::function<void(WebWindow&)> fn);

    ShellOptions options_;
    AssetLookup assets_;
    std::shared_ptr<runtime::Runtime> runtime_;
    GlibPoster poster_;
    commands::Dispatcher dispatcher_;
    ShellHooks hooks_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;

    std::map<std::string, std::unique_ptr<WebWindow>> windows_;  // GUI thread only
    std::mutex labels_mutex_;
    std::set<std::string> labels_;            // the same labels, for other threads
    std::optional<std::string> start_theme_;  // GUI thread only; unknown before the database is open

    mutable std::mutex state_mutex_;
    std::shared_ptr<update::UpdaterOps> updater_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<commands::DesktopIntegration> integration_;

    int exit_code_ = 0;
    bool exit_requested_ = false;
    bool restart_ = false;
};

}  // namespace zentik::app::gtk
