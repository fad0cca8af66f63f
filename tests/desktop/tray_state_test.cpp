// The tray-state command with a fake tray channel, a GUI queue run by hand and
// a clock the test sets.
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

// Stands in for the GUI thread: posted functions wait in the queue until the test calls run_all,
// so a test can look at the state before and after.
class ManualPoster : public runtime::GuiPoster {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard l(m_);
        queue_.push_back(std::move(fn));
    }
    // Takes the queue out under the lock and runs it without, so a function that posts again does
    // not deadlock on m_. What it posts waits for the next run_all and is not in the returned
    // count.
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

// What reached the tray, in order: "title:TEXT", "follow:TEXT" and "icon".
struct Sent {
    // Holds the texts of both fixed and followed titles; only order tells the two kinds apart.
    std::vector<std::string> titles;
    std::vector<linux_tray::TrayTitleParams> followed;
    std::vector<linux_tray::ArgbIcon> icons;
    std::vector<std::string> order;
};

class TrayStateTest : public ::testing::Test {
protected:
    // The integration is filled in before the core gets it. The clock reads now at each call, so a
    // test moves time by changing the member.
    TrayStateTest() {
        integ->gui = gui;
        integ->tray = channel;
        integ->now_ms = [this] { return now; };
        core.set_integration(integ);
    }

    // params goes into the request as raw JSON: an object, or "null" for no timer. icon is not
    // escaped either, so it must be a plain word.
    commands::Reply update(const std::string& icon, const std::string& params, std::uint64_t seq) {
        return core.call("timer_update_tray_state", R"({"iconName":")" + icon + R"(","titleParams":)" + params +
                                                        R"(,"seq":)" + std::to_string(seq) + "}");
    }

    // Runs the posted work first, since only that fills the channel, then empties the channel.
    // Each call therefore reports just what came since the one before.
    Sent drain() {
        gui->run_all();
        Sent s;
        for (auto& u : channel->take_all()) {
            if (auto* t = std::get_if<linux_tray::SetTitle>(&u)) {
                s.titles.push_back(t->title);
                s.order.push_back("title:" + t->title);
            }
            if (auto* f = std::get_if<linux_tray::FollowTimer>(&u)) {
                s.titles.push_back(f->title);
                s.followed.push_back(f->params);
                s.order.push_back("follow:" + f->title);
            }
            if (auto* i = std::get_if<linux_tray::SetIcon>(&u)) {
                s.icons.push_back(i->icon);
                s.order.push_back("icon");
            }
        }
        return s;
    }

    // The closed segments are always 60 seconds, so a timer started at the current clock shows
    // 00:01:00.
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
};

TEST_F(TrayStateTest, FirstCallSendsTheIconThenTheLabelFromTheGuiThread) {
    ASSERT_TRUE(update("idle", "null", 1).ok());
    EXPECT_TRUE(channel->take_all().empty()) << "nothing reaches the tray before the GUI thread runs";
    Sent s = drain();
    ASSERT_EQ(s.icons.size(), 1u);
    // "idle" shows the application's own icon, so the pixels are compared with the same picture
    // decoded and converted here.
    auto app = linux_tray::decode_png(linux_tray::app_icon_png());
    EXPECT_EQ(s.icons[0].width, 44);
    EXPECT_EQ(s.icons[0].argb, linux_tray::to_sni_icon(*app).argb);
    // Null params still send a title, the empty one, which clears the label; it comes after the
    // icon.
    EXPECT_EQ(s.order, (std::vector<std::string>{"icon", "title:"}));
    EXPECT_EQ(core.state().tray_icon_name.get(), "idle");
}

TEST_F(TrayStateTest, TheIconIsSentOnlyWhenItsNameChanges) {
    ASSERT_TRUE(update("working", running(now), 1).ok());
    EXPECT_EQ(drain().icons.size(), 1u);
    ASSERT_TRUE(update("working", running(now), 2).ok());
    EXPECT_EQ(drain().icons.size(), 0u);
    // The pixel width tells the pictures apart: 32 for the paused icon against 44 for the
    // application's.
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

// Not applied, and the answer says so with the last number applied, so the
// page that sent it can go on above that number.
TEST_F(TrayStateTest, AStaleOrRepeatedSequenceChangesNothingAndSaysSo) {
    auto first = update("working", running(now), 5);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->dump(), R"({"applied":true,"seq":5})");
    ASSERT_EQ(drain().followed.size(), 1u);
    // One number equal to the last applied and one below it: a number has to be higher to be
    // applied. The refused calls ask for "paused", which would show in the tray if it got through.
    for (std::uint64_t seq : {5u, 4u}) {
        auto r = update("paused", running(now), seq);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->dump(), R"({"applied":false,"seq":5})") << seq;
        // Refused before anything is posted, not merely dropped later on the GUI thread.
        EXPECT_EQ(gui->run_all(), 0u) << seq;
        EXPECT_TRUE(channel->take_all().empty()) << "the tray goes on following the timer; seq " << seq;
    }
    // The refused 4 has not lowered the stored number.
    EXPECT_EQ(core.state().tray_seq->load(), 5u);
}

TEST_F(TrayStateTest, ARunningTimerWithItsTimeShownIsHandedToTheTrayToFollow) {
    // Started 1000 ms ago on top of 60 seconds makes 61, hence 00:01:01.
    ASSERT_TRUE(update("working", running(now - 1000), 1).ok());
    Sent s = drain();
    EXPECT_EQ(s.order, (std::vector<std::string>{"icon", "follow:PROJ-1 00:01:01"}));
    ASSERT_EQ(s.followed.size(), 1u);
    EXPECT_EQ(s.followed[0].issue_key, "PROJ-1");
    // The tray gets the start and the closed segments as they were sent, not a computed total,
    // because it goes on counting from them itself.
    EXPECT_EQ(s.followed[0].started_at_ms, now - 1000);
    EXPECT_EQ(s.followed[0].prior_segments_secs, 60);
    EXPECT_TRUE(s.followed[0].show_seconds);
    // The command leaves the clock to the tray: nothing more is posted while time passes.
    now += 5000;
    EXPECT_EQ(gui->run_all(), 0u);
    EXPECT_TRUE(channel->take_all().empty());
}

TEST_F(TrayStateTest, OnlyARunningTimerWithItsTimeShownIsFollowed) {
    const std::string no_time =
        R"({"issueKey":"K-1","startedAtMs":1,"priorSegmentsSecs":0,"showIssueKey":true,"showTime":false,"showSeconds":true})";
    // The timers here have run 500 seconds on top of 60. Paused leaves out the running part and
    // shows 00:01:00; idle counts it, 560 seconds or 00:09:20, but as a fixed title. Only
    // "working" with its time shown is followed.
    struct Case {
        const char* icon;
        std::string params;
        const char* want;
    } cases[] = {
        {"working", "null", "title:"},
        {"working", no_time, "title:K-1"},
        {"paused", running(now - 500'000), "title:PROJ-1 00:01:00 \u23F8"},
        {"idle", running(now - 500'000), "title:PROJ-1 00:09:20"},
        {"working", running(now - 500'000, false), "follow:PROJ-1 00:09"},
    };
    std::uint64_t seq = 0;
    for (const auto& c : cases) {
        // The number goes up with each case, as a repeated one would be refused.
        ASSERT_TRUE(update(c.icon, c.params, ++seq).ok()) << c.icon << " " << c.params;
        auto order = drain().order;
        // Whether an icon comes along depends on the case before, so it is left out of the
        // comparison.
        std::erase(order, "icon");
        EXPECT_EQ(order, std::vector<std::string>{c.want}) << c.icon << " " << c.params;
    }
}

TEST_F(TrayStateTest, ALaterCallReachesTheTrayAfterTheFollowedTimerItEnds) {
    ASSERT_TRUE(update("working", running(now), 1).ok());
    // The clock and the start move together, so the later calls still show 00:01:00.
    now += 1000;
    ASSERT_TRUE(update("paused", running(now), 2).ok());
    ASSERT_TRUE(update("working", running(now), 3).ok());
    // All three calls were queued before this single drain. Their updates arrive in call order,
    // each icon ahead of its text, so the newest state is the one that stays.
    EXPECT_EQ(drain().order,
              (std::vector<std::string>{"icon", "follow:PROJ-1 00:01:00", "icon", "title:PROJ-1 00:01:00 \u23F8",
                                        "icon", "follow:PROJ-1 00:01:00"}));
}

TEST_F(TrayStateTest, NoGuiThreadFailsTheCallButKeepsTheNewSequence) {
    integ->gui = nullptr;
    auto r = update("idle", "null", 3);
    ASSERT_FALSE(r.ok());
    // The number is taken before posting fails. As only higher numbers are applied, trying again
    // with 3 would be refused.
    EXPECT_EQ(core.state().tray_seq->load(), 3u);
}

TEST_F(TrayStateTest, BadArgumentsChangeNothing) {
    // A startedAtMs may be absent, so the first field reported missing is priorSegmentsSecs.
    auto r = core.call("timer_update_tray_state", R"({"iconName":"idle","titleParams":{"issueKey":"K"},"seq":1})");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("missing field `priorSegmentsSecs`"), std::string::npos) << r.error();
    // Sequence numbers are unsigned, so -1 fails while the arguments are read, before the stored
    // number or the queue is touched.
    r = core.call("timer_update_tray_state", R"({"iconName":"idle","seq":-1})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(core.state().tray_seq->load(), 0u);
    EXPECT_EQ(gui->run_all(), 0u);
}

TEST_F(TrayStateTest, AClosedChannelDropsUpdatesAndTheCommandStillAnswers) {
    channel->close();
    ::testing::internal::CaptureStderr();
    // The closed channel matters only when the posted work runs in drain(); the command's own
    // answer does not depend on it.
    ASSERT_TRUE(update("working", running(now), 1).ok());
    drain();
    ASSERT_TRUE(update("paused", running(now), 2).ok());
    drain();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Printed at most once per process (an earlier test may have printed it already).
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace zentik
