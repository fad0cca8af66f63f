#pragma once
// Window commands: bring a secondary window forward, show or hide the main
// window, keep it above other windows, save a text file chosen by the user,
// and quit. Every window operation goes through the Desktop; nothing here
// holds window state.
#include <cstdint>
#include <memory>
#include <string>

#include "commands/context.hpp"
#include "common/result.hpp"

namespace zentik::commands {

inline constexpr const char* kMainWindow = "main";

// Bring `settings`, `calendar` or `team-stats` forward; false when it does not exist.
Result<bool> focus_settings(Context& ctx);
Result<bool> focus_calendar(Context& ctx);
Result<bool> focus_team_stats(Context& ctx);

Status show_main_window(Context& ctx);
Status hide_main_window(Context& ctx);
Result<bool> get_always_on_top(Context& ctx);
Result<bool> toggle_always_on_top(Context& ctx);
Status set_idle_hold(Context& ctx, bool hold);
Status set_dock_visible(Context& ctx, bool visible);
Result<bool> save_text_file(Context& ctx, std::string content, std::string default_name, std::string filter_name,
                            std::string filter_ext);
Status quit_app(Context& ctx);

// Unminimises, shows and focuses the window with this label, ignoring each
// failure; false when there is no such window.
bool bring_to_front(Desktop& desktop, const std::string& label);

// Unminimise, show and focus the main window on the caller's thread (the
// operations themselves are posted to the GUI thread). Never moves it.
void show_main_window_sync(Desktop& desktop);

// The orderly end of a run: save the main window position when it is known,
// then ask the GUI loop to end with status 0. Returns at once; the save runs
// as a task and the exit request follows it.
void quit_routine(std::shared_ptr<state::AppState> state, runtime::Runtime& runtime, std::shared_ptr<Desktop> desktop);

// The upsert of `window_position` ("x,y"), shared with the shell's focus-loss save.
Status save_window_position(db::Pool& pool, std::int32_t x, std::int32_t y);

}  // namespace zentik::commands
