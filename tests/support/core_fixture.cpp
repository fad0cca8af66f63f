/*
 * Wires a database, keyring, runtime and state together and turns the dispatcher's callback into a
 * blocking call. The constructor opens the pool before it builds the state that shares it; call()
 * parses the arguments, dispatches with a new context and waits on a future.
 */
#include "support/core_fixture.hpp"

#include <stdexcept>

namespace zentik::testing {

CoreFixture::CoreFixture(std::shared_ptr<const datetime::Clock> clock)
    : keyring_(std::make_shared<secure_store::MemoryKeyring>()),
      runtime_(std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{4, 2})),
      desktop_(std::make_shared<commands::HeadlessDesktop>()) {
    auto pool = state::open_database(dir_.path());
    // A constructor has no return value and gtest's ASSERT macros cannot be used in one, so
    // failure is thrown.
    if (!pool.ok()) throw std::runtime_error(pool.error());
    pool_ = *pool;
    state::AppStateDeps deps;
    deps.pool = pool_;
    deps.secrets = std::make_shared<secure_store::SecureStore>(keyring_);
    deps.clock = std::move(clock);
    state_ = std::make_shared<state::AppState>(std::move(deps));
}

CoreFixture::~CoreFixture() {
    // The runtime stops first, so that its work does not outlive the pool it uses.
    runtime_->shutdown();
    pool_->shutdown_blocking();
}

commands::Context CoreFixture::context() {
    commands::Context ctx{state_, runtime_, desktop_, "main", nullptr};
    // Looked up on each call, so a desktop set between two commands applies to the second.
    if (desktop_override_) ctx.desktop = desktop_override_;
    ctx.integration = integration_;
    return ctx;
}

commands::Reply CoreFixture::call(const std::string& name, const std::string& args_json) {
    commands::Body body;
    auto parsed = json::parse(args_json);
    if (!parsed.ok()) throw std::runtime_error("bad test arguments: " + parsed.error());
    body.value = std::move(parsed).value();
    std::promise<commands::Reply> promise;
    auto future = promise.get_future();
    bool known = dispatcher_.dispatch(name, std::move(body), context(),
                                      [&promise](commands::Reply r) { promise.set_value(std::move(r)); });
    if (!known) return err(commands::not_found_error(name));
    // Blocks without a timeout: a known command that never replies hangs the test.
    return future.get();
}

}  // namespace zentik::testing
