// The tray-state command with a fake tray channel, a GUI queue run by hand and
// a ticker whose clock and ticks the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include "commands/integration.hpp"
#include "linux_tray/icons.hpp"
#include "support/core_fixture.hpp"

namespace zentik {
namespace {

class ManualPoster : public runtime::GuiPoster {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard l(m_);
        queue_.push_back(std::move(fn));
    }
    std::size_t run_all() {
        std::deque<std::function<void()>> q;
        {
            std::lock_guard l(m_);
            q.swap(queue_);
        }
        for (auto& fn : q) fn();
        return q.size();
    }

private:
    std::mutex m_;
    std::deque<std::function<void()>> queue_;
};

struct Sent {
    std::vector<std::string> titles;
    std::vector<linux_tray::ArgbIcon> icons;
};

class TrayStateTest : public ::testing::Test {
protected:
    TrayStateTest() {
        integ->gui = gui;
        integ->tray = channel;
        integ->now_ms = [this] { return now; };
        integ->schedule_every = [this](std::chrono::milliseconds period, std::function<void()> fn) {
            periods.push_back(period);
            ticks.push_back(std::move(fn));
            return runtime::TimerHandle{};
        };
        core.set_integration(integ);
    }

    commands::Reply update(const std::string& icon, const std::string& params, std::uint64_t seq) {
        return core.call("timer_update_tray_state", R"({"iconName":")" + icon + R"(","titleParams":)" + params +
                                                        R"(,"seq":)" + std::to_string(seq) + "}");
    }

    Sent drain() {
        gui->run_all();
        Sent s;
        for (auto& u : channel->take_all()) {
            if (auto* t = std::get_if<linux_tray::SetTitle>(&u)) s.titles.push_back(t->title);
            if (auto* i = std::get_if<linux_tray::SetIcon>(&u)) s.icons.push_back(i->icon);
        }
        return s;
    }

    static std::string running(std::int64_t started, bool seconds = true) {
        return R"({"issueKey":"PROJ-1","startedAtMs":)" + std::to_string(started) +
               R"(,"priorSegmentsSecs":60,"showIssueKey":true,"showTime":true,"showSeconds":)" +
               (seconds ? "true" : "false") + "}";
    }

    testing::CoreFixture core;
    std::shared_ptr<ManualPoster> gui = std::make_shared<ManualPoster>();
    std::shared_ptr<linux_tray::TrayChannel> channel = std::make_shared<linux_tray::TrayChannel>();
    std::shared_ptr<commands::DesktopIntegration> integ = std::make_shared<commands::DesktopIntegration>();
    std::int64_t now = 1'700'000'000'000;
    std::vector<std::chrono::milliseconds> periods;
    std::vector<std::function<void()>> ticks;
};

TEST_F(TrayStateTest, FirstCallSendsTheIconThenTheLabelFromTheGuiThread) {
    ASSERT_TRUE(update("idle", "null", 1).ok());
    EXPECT_TRUE(channel->take_all().empty()) << "nothing reaches the tray before the GUI thread runs";
    Sent s = drain();
    ASSERT_EQ(s.icons.size(), 1u);
    auto app = linux_tray::decode_png(linux_tray::app_icon_png());
    EXPECT_EQ(s.icons[0].width, 44);
    EXPECT_EQ(s.icons[0].argb, linux_tray::to_sni_icon(*app).argb);
    EXPECT_EQ(s.titles, std::vector<std::string>{""});
    EXPECT_EQ(core.state().tray_icon_name.get(), "idle");
    EXPECT_TRUE(ticks.empty());
}

TEST_F(TrayStateTest, TheIconIsSentOnlyWhenItsNameChanges) {
    ASSERT_TRUE(update("working", running(now), 1).ok());
    EXPECT_EQ(drain().icons.size(), 1u);
    ASSERT_TRUE(update("working", running(now), 2).ok());
    EXPECT_EQ(drain().icons.size(), 0u);
    ASSERT_TRUE(update("paused", running(now), 3).ok());
    Sent s = drain();
    ASSERT_EQ(s.icons.size(), 1u);
    EXPECT_EQ(s.icons[0].width, 32);
    // Names outside the table all mean the default icon, sent again on each change.
    ASSERT_TRUE(update("idle", "null", 4).ok());
    ASSERT_TRUE(update("other", "null", 5).ok());
    s = drain();
    EXPECT_EQ(s.icons.size(), 2u);
    EXPECT_EQ(s.icons[0].argb, s.icons[1].argb);
}

TEST_F(TrayStateTest, AStaleOrRepeatedSequenceChangesNothing) {
    ASSERT_TRUE(update("working", running(now), 5).ok());
    drain();
    ASSERT_EQ(ticks.size(), 1u);
    for (std::uint64_t seq : {5u, 4u}) {
        ASSERT_TRUE(update("paused", running(now), seq).ok());
        Sent s = drain();
        EXPECT_TRUE(s.icons.empty() && s.titles.empty()) << seq;
    }
    EXPECT_EQ(ticks.size(), 1u) << "the running ticker goes on";
    EXPECT_EQ(core.state().tray_seq->load(), 5u);
}

TEST_F(TrayStateTest, TheTickerPostsOnlyWhenTheTextChanges) {
    ASSERT_TRUE(update("working", running(now - 1000), 1).ok());
    EXPECT_EQ(drain().titles, std::vector<std::string>{"PROJ-1 00:01:01"});
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(periods[0], std::chrono::milliseconds(1000));

    ticks[0]();  // same second: nothing
    EXPECT_EQ(gui->run_all(), 0u);
    now += 1000;
    ticks[0]();
    EXPECT_EQ(drain().titles, std::vector<std::string>{"PROJ-1 00:01:02"});
    now += 1000;
    ticks[0]();
    EXPECT_EQ(drain().titles, std::vector<std::string>{"PROJ-1 00:01:03"});
}

TEST_F(TrayStateTest, WithoutSecondsTheTickerPostsOncePerMinute) {
    ASSERT_TRUE(update("working", running(now, false), 1).ok());
    drain();
    int posts = 0;
    for (int i = 0; i < 120; ++i) {
        now += 1000;
        ticks[0]();
        posts += static_cast<int>(gui->run_all());
    }
    EXPECT_EQ(posts, 2);
}

TEST_F(TrayStateTest, NoTickerWithoutTimeOrWhilePausedOrWithoutParams) {
    const std::string no_time =
        R"({"issueKey":"K-1","startedAtMs":1,"priorSegmentsSecs":0,"showIssueKey":true,"showTime":false,"showSeconds":true})";
    ASSERT_TRUE(update("working", "null", 1).ok());
    EXPECT_EQ(drain().titles, std::vector<std::string>{""});
    ASSERT_TRUE(update("working", no_time, 2).ok());
    EXPECT_EQ(drain().titles, std::vector<std::string>{"K-1"});
    ASSERT_TRUE(update("paused", running(now - 500'000), 3).ok());
    EXPECT_EQ(drain().titles, std::vector<std::string>{"PROJ-1 00:01:00 \u23F8"});
    EXPECT_TRUE(ticks.empty());
}

TEST_F(TrayStateTest, ASupersededTickerSendsNothingEvenWithAStepQueued) {
    ASSERT_TRUE(update("working", running(now), 1).ok());
    drain();
    now += 1000;
    ticks[0]();  // its step is queued on the GUI thread...
    ASSERT_TRUE(update("paused", running(now), 2).ok());  // ...when a newer call is accepted
    Sent s = drain();
    EXPECT_EQ(s.titles, std::vector<std::string>{"PROJ-1 00:01:00 \u23F8"});
    now += 1000;
    ticks[0]();
    EXPECT_EQ(gui->run_all(), 0u);
}

TEST_F(TrayStateTest, NoGuiThreadFailsTheCallButKeepsTheNewSequence) {
    integ->gui = nullptr;
    auto r = update("idle", "null", 3);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(core.state().tray_seq->load(), 3u);
}

TEST_F(TrayStateTest, BadArgumentsChangeNothing) {
    auto r = core.call("timer_update_tray_state", R"({"iconName":"idle","titleParams":{"issueKey":"K"},"seq":1})");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("missing field `priorSegmentsSecs`"), std::string::npos) << r.error();
    r = core.call("timer_update_tray_state", R"({"iconName":"idle","seq":-1})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(core.state().tray_seq->load(), 0u);
    EXPECT_EQ(gui->run_all(), 0u);
}

TEST_F(TrayStateTest, AClosedChannelDropsUpdatesAndTheCommandStillAnswers) {
    channel->close();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(update("working", running(now), 1).ok());
    drain();
    ASSERT_TRUE(update("paused", running(now), 2).ok());
    drain();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Printed at most once per process (an earlier test may have printed it already).
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(ticks.size(), 1u);
}

}  // namespace
}  // namespace zentik
