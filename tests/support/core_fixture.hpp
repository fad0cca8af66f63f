#pragma once
// A headless core for command tests: a migrated database in a temp dir, an
// in-memory keyring, a runtime and the real dispatcher.
#include <future>
#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/integration.hpp"
#include "json/value.hpp"
#include "runtime/runtime.hpp"
#include "secure_store/secure_store.hpp"
#include "state/app_state.hpp"
#include "state/bootstrap.hpp"
#include "support/temp_dir.hpp"

namespace zentik::testing {

class CoreFixture {
public:
    explicit CoreFixture(std::shared_ptr<const datetime::Clock> clock = nullptr);
    ~CoreFixture();

    // Runs one command through the dispatcher and waits for its reply.
    // Unknown names reply "Command {} not found" as the bridge does.
    commands::Reply call(const std::string& name, const std::string& args_json = "{}");

    commands::Context context();
    // What context() hands to commands besides the state: the desktop
    // integration (none by default) and another desktop.
    void set_integration(std::shared_ptr<commands::DesktopIntegration> integration) {
        integration_ = std::move(integration);
    }
    void set_desktop(std::shared_ptr<commands::Desktop> desktop) { desktop_override_ = std::move(desktop); }
    runtime::Runtime& runtime() { return *runtime_; }
    state::AppState& state() { return *state_; }
    db::Pool& pool() { return *pool_; }
    secure_store::MemoryKeyring& keyring() { return *keyring_; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    std::shared_ptr<secure_store::MemoryKeyring> keyring_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<runtime::Runtime> runtime_;
    std::shared_ptr<commands::HeadlessDesktop> desktop_;
    commands::Dispatcher dispatcher_;
    std::shared_ptr<commands::DesktopIntegration> integration_;
    std::shared_ptr<commands::Desktop> desktop_override_;
};

}  // namespace zentik::testing
