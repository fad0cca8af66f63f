#pragma once
#include <memory>
#include <string>

#include "commands/desktop.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

struct DesktopIntegration;

// What a command handler reaches besides its arguments.
struct Context {
    std::shared_ptr<state::AppState> state;  // null only before start-up has built it
    std::shared_ptr<runtime::Runtime> runtime;
    std::shared_ptr<Desktop> desktop;
    std::string window;                               // label of the calling window; empty from tools
    std::shared_ptr<DesktopIntegration> integration;  // tray, notifications, shortcuts; null headless
};

}  // namespace zentik::commands
