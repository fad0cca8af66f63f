/*
 * Exercises the application state that commands share: its starting values, where log lines go,
 * the session caches, copies of the Jira credentials and the tray counter. Each test builds its
 * own AppState, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "state/app_state.hpp"

namespace zentik::state {
namespace {

// The dependencies are left at their defaults, so no log sink is injected; the standard error half
// of the log test relies on that.
AppState make_state() { return AppState(AppStateDeps{}); }

TEST(AppStateTest, StartsDisconnectedUnpinnedWithEmptyCaches) {
    AppState s = make_state();
    EXPECT_FALSE(s.jira_config_copy().has_value());
    EXPECT_FALSE(s.pinned.load());
    EXPECT_EQ(s.tray_seq->load(), 0u);
    s.clear_session_caches();  // on empty caches: stays empty, cannot fail
    EXPECT_FALSE(s.account_id_cache.get().has_value());
    EXPECT_FALSE(s.status_category_cache.get().has_value());
}

TEST(AppStateTest, LinesGoToTheInjectedSinkElseToStandardError) {
    std::vector<std::string> lines;
    AppStateDeps deps;
    // The sink holds a reference to lines, so lines is declared before the state that keeps the
    // sink.
    deps.log = [&lines](const std::string& line) { lines.push_back(line); };
    AppState injected(std::move(deps));
    ::testing::internal::CaptureStderr();
    injected.log("calendar sync: listing accounts failed: disk I/O error");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lines, std::vector<std::string>{"calendar sync: listing accounts failed: disk I/O error"});

    AppState plain = make_state();
    ::testing::internal::CaptureStderr();
    plain.log("[recent-work] status categories came back empty");
    // On standard error the line gains a newline, while the injected sink gets the text without
    // one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[recent-work] status categories came back empty\n");
}

TEST(AppStateTest, ClearSessionCachesDropsBoth) {
    AppState s = make_state();
    s.account_id_cache.set("acc-1");
    s.status_category_cache.set(std::map<std::string, std::string>{{"1", "done"}});
    s.clear_session_caches();
    EXPECT_FALSE(s.account_id_cache.get().has_value());
    EXPECT_FALSE(s.status_category_cache.get().has_value());
}

TEST(AppStateTest, ACopyTakenBeforeAChangeKeepsTheOldCredentials) {
    AppState s = make_state();
    s.jira_config.set(JiraConfig{"https://a", ApiTokenAuth{"a@x", "old"}});
    // This copy must stay usable after the reset below, as work already under way would hold one.
    auto copy = s.jira_config_copy();
    s.jira_config.set(std::nullopt);
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::get<ApiTokenAuth>(copy->auth).api_token, "old");
    EXPECT_FALSE(s.jira_config_copy().has_value());
}

TEST(AppStateTest, TraySequenceOnlyRisesUnderConcurrentUpdates) {
    AppState s = make_state();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&s, t] {
            // The four threads offer interleaved values that never coincide: thread 0 sends 4, 8,
            // 12 and so on, thread 3 sends 7, 11, up to 40003. Whatever the scheduling, the
            // highest must win.
            for (std::uint64_t i = 1; i <= 10000; ++i) s.raise_tray_seq(i * 4 + t);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(s.tray_seq->load(), 10000u * 4 + 3);
    // 5 lies below the stored 40003 and is refused; 40004 is one above it and is taken.
    EXPECT_FALSE(s.raise_tray_seq(5));
    EXPECT_TRUE(s.raise_tray_seq(10000u * 4 + 4));
}

}  // namespace
}  // namespace zentik::state
