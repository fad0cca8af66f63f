#include "app/gtk/startup.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include "common/self_exe.hpp"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.hpp"
#include "app/assets.hpp"
#include "app/gtk/automation.hpp"
#include "app/gtk/desktop_integration.hpp"
#include "app/gtk/screen.hpp"
#include "app/gtk/shell.hpp"
#include "app/gtk/single_instance.hpp"
#include "app/gtk/startup_probe.hpp"
#include "app/gtk/web_window.hpp"
#include "app/gtk/window_icon.hpp"
#include "app/launch_flags.hpp"
#include "app/web_process_env.hpp"
#include "app/window_position.hpp"
#include "calendar/sync.hpp"
#include "commands/autostart.hpp"
#include "commands/events.hpp"
#include "commands/window.hpp"
#include "db/setting_keys.hpp"
#include "db/settings.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"
#include "update/bridge_ops.hpp"

namespace zentik::app::gtk {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Ends the process at once. Worker threads may still be running, so nothing
// global is torn down behind their backs.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    _exit(code);
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(1);
}

// Before the toolkit starts, so that it takes its X11 backend on Wayland
// desktops too. A value that is set is left alone.
void prefer_x11_backend() {
    const char* backend = std::getenv("GDK_BACKEND");
    if (!backend || !g_utf8_validate(backend, -1, nullptr)) setenv("GDK_BACKEND", "x11", 1);
}

// Before any thread or view exists: the web process inherits the environment.
void set_web_process_env() {
    for (const auto& [name, value] : web_process_env_defaults([](const char* n) { return std::getenv(n); }))
        setenv(name.c_str(), value.c_str(), 0);
}

// The generated context is built on a thread of its own with a large stack.
AppContext build_context() {
    struct Job {
        Result<AppContext> result = err("not built");
        bool threw = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            pthread_setname_np(pthread_self(), "gen-context");
            try {
                j->result = build_app_context();
            } catch (...) {
                j->threw = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.threw || !job.result.ok()) {
        std::fprintf(stderr, "the generated context panicked during creation%s%s\n", job.threw ? "" : ": ",
                     job.threw ? "" : job.result.error().c_str());
        end_process(101);
    }
    return std::move(job.result).value();
}

std::string executable_path() { return self_exe_path().value_or(std::string()); }

std::string current_dir() {
    char* dir = g_get_current_dir();
    std::string out = dir ? dir : "";
    g_free(dir);
    return out;
}

// Starts a new copy of the program with the given arguments. It must not
// inherit this process's sockets and files: the old WebKit helpers would
// live on as long as it holds their connections.
void relaunch(const std::string& exe, const std::vector<std::string>& args) {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            int fd = std::atoi(entry.path().filename().c_str());
            if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) std::fprintf(stderr, "restart failed: %s\n", g_strerror(rc));
}

// "Failed to read window position: {}" goes to standard error; a missing or
// malformed value is simply no position.
std::optional<Position> read_saved_position(db::Pool& pool) {
    auto stored = db::settings::get(pool, setting_keys::kWindowPosition);
    if (!stored.ok()) {
        std::fprintf(stderr, "Failed to read window position: %s\n", stored.error().c_str());
        return std::nullopt;
    }
    if (!*stored) return std::nullopt;
    return parse_window_position(**stored);
}

// The stored theme ("light", "dark" or "system"); an unreadable one is "system".
std::string read_theme(db::Pool& pool) {
    auto stored = db::settings::get(pool, setting_keys::kTheme);
    if (!stored.ok()) {
        std::fprintf(stderr, "Failed to read the theme: %s\n", stored.error().c_str());
        return "system";
    }
    return stored->value_or("system");
}

// Keeps the start-at-login entry pointing at this executable; nobody waits for it.
void start_autostart_refresh() {
    pthread_t thread;
    int rc = pthread_create(
        &thread, nullptr,
        [](void*) -> void* {
            try {
                auto refreshed = commands::autostart::refresh_if_enabled(commands::autostart::process_environment());
                if (!refreshed.ok()) std::fprintf(stderr, "autostart refresh failed: %s\n", refreshed.error().c_str());
            } catch (...) {
                std::fprintf(stderr, "autostart refresh panicked\n");
            }
            return nullptr;
        },
        nullptr);
    if (rc != 0) fatal("failed to spawn the autostart refresh thread");
    pthread_detach(thread);
}

// The setup step: everything between the GUI loop being ready and the user
// seeing the main window. Any failure before the state exists is fatal.
void setup(Shell& shell, const std::vector<std::string>& argv) {
    auto data_dir = state::default_data_dir();
    if (!data_dir.ok()) fatal(data_dir.error());
    auto pool = state::open_database(*data_dir);
    if (!pool.ok()) fatal(pool.error());
    probe_mark("database-open");
    // The main window's page cannot start before the loop runs (its files are
    // served on the loop), so the theme handed over now is in its first frame.
    shell.set_start_theme(read_theme(**pool));
    auto position = read_saved_position(**pool);

    state::AppStateDeps deps;
    deps.pool = *pool;
    deps.secrets = std::make_shared<secure_store::SecureStore>(secure_store::libsecret_keyring());
    deps.main_window_position = position;
    if (has_flag(argv, kAutomationFlag)) {
        if (auto feed = flag_value(argv, kUpdateUrlFlag)) deps.endpoints.update_feed = *feed;
        if (auto url = flag_value(argv, kVendorUrlFlag)) deps.endpoints.vendor = *url;
        if (auto url = flag_value(argv, kGoogleUrlFlag)) deps.endpoints.google = *url;
        if (auto url = flag_value(argv, kGraphUrlFlag)) deps.endpoints.graph = *url;
        if (auto url = flag_value(argv, kGoogleRevokeUrlFlag)) deps.endpoints.google_revoke = *url;
        if (auto url = flag_value(argv, kAtlassianUrlFlag)) deps.endpoints.atlassian = *url;
    }
    auto app_state = std::make_shared<state::AppState>(std::move(deps));
    shell.set_state(app_state);
    probe_mark("state");

    // The background calendar task: first pass 20 s after start, then every 15 min.
    std::weak_ptr<Shell> weak = shell.shared_from_this();
    calendar::start_calendar_sync_loop(shell.runtime(), app_state, [weak] {
        if (auto s = weak.lock()) s->emit(commands::kCalendarSynced, nullptr);
    });

    // The tray item, notifications and the shortcut service.
    auto integration = start_desktop_integration(shell);
    if (!integration.ok()) fatal("Failed to decode the tray icon: " + integration.error());
    probe_mark("desktop-integration");

    const bool launched_at_login = has_flag(argv, kLaunchedAtLoginFlag);
    start_autostart_refresh();

    WebWindow* main = shell.find(commands::kMainWindow);
    if (!main) {
        (*integration)->shortcuts->register_saved();
        return;
    }
    if (auto usable = position_to_restore(position))
        place_window(*main, *usable);
    else if (position)
        app_state->main_window_position.set(std::nullopt);
    if (!launched_at_login) {
        gtk_widget_show(GTK_WIDGET(main->window));
        present(main->window);
        probe_mark("main-window-shown");
    }
    (*integration)->shortcuts->register_saved();
}

WindowOptions main_window_options(const WindowDeclaration& d) {
    WindowOptions o;
    o.label = std::string(d.label);
    o.url = std::string(kAppOrigin) + "/" + std::string(d.page);
    o.title = std::string(d.title);
    o.width = d.width;
    o.height = d.height;
    o.resizable = d.resizable;
    o.decorations = d.decorations;
    o.visible = d.visible;
    return o;
}

}  // namespace

void run(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const std::string exe = executable_path();

    probe_mark("main");
    prefer_x11_backend();
    set_web_process_env();
    const AppContext context = build_context();
    probe_mark("context");

    // The single-instance check comes first: a later launch starts nothing.
    std::shared_ptr<Shell> shell;
    SingleInstance instance(std::string(context.identifier), [&shell](std::vector<std::string>, std::string) {
        // Whatever the later launch was given, it only brings the main window forward.
        if (shell) commands::show_main_window_sync(*shell);
    });
    if (instance.role() == SingleInstance::Role::Secondary) {
        // The holder of the name may be ending (quit a moment ago, or killed)
        // and answer nothing: then this launch waits for the name to come free
        // and starts in its place rather than end with nothing shown.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!instance.claim()) {
            if (instance.hand_over(args, current_dir())) end_process(0);
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "could not reach the running instance of %s\n",
                             std::string(context.product_name).c_str());
                end_process(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    probe_mark("single-instance");
    if (!gtk_init_check(&argc, &argv)) fatal("error while building the application: cannot open the display");
    probe_mark("gtk-init");

    ShellOptions options;
    options.automation = has_flag(args, kAutomationFlag);
    options.probe_paint = probe_mode_from_env() != ProbeMode::Off;
    if (auto dir = state::default_data_dir(); dir.ok()) options.storage_dir = *dir / "webview";
    options.cache_dir = std::filesystem::path(g_get_user_cache_dir()) / std::string(context.identifier);
    auto runtime = std::make_shared<runtime::Runtime>();
    shell = std::make_shared<Shell>(
        options, [](std::string_view key) { return find_asset(key); }, runtime);
    shell->init();
    if (options.automation) enable_automation(*shell);
    probe_mark("shell-init");

    GdkPixbuf* icon = make_window_icon();
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);

    if (auto created = shell->create_window(main_window_options(context.main_window)); !created.ok())
        fatal("error while building the application: " + created.error());
    probe_mark("main-window-created");

    setup(*shell, args);
    if (auto st = shell->state()) shell->set_updater(update::make_updater_ops(*st, exe));
    probe_mark("loop");
    const int code = shell->run_loop();

    // The final exit: the database closes in an orderly way, bounded in time.
    if (auto st = shell->state()) st->pool->shutdown_blocking(std::chrono::milliseconds(2000));
    if (shell->restart_requested() && !exe.empty()) {
        // The new process must be able to claim the name at once.
        instance.release();
        relaunch(exe, restart_arguments(args));
    }
    end_process(code);
}

}  // namespace zentik::app::gtk
