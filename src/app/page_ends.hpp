#pragma once
// When a window's web process ends, the shell loads the window's page again.
// A page that ends its web process at every load (a broken build, a graphics
// driver that crashes) would be loaded again and again without end, so the
// ends of each window's page are counted: after a few within a short time the
// window stops and shows a plain page of its own, which loads the window's
// page again only when the user asks for it.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace zentik::app {

// Three ends within a minute stop the window.
inline constexpr int kPageEndsToStop = 3;
inline constexpr std::chrono::seconds kPageEndsSpan{60};

enum class AfterPageEnd {
    // Load the window's page again.
    reload,
    // Stop: show the stopped page instead (it offers to load the window's page).
    stop,
    // The stopped page's own web process ended: show it again.
    show_stopped_page,
    // The stopped page itself keeps ending: load nothing more.
    leave_empty,
};

// The ends of one window's page.
class PageEnds {
public:
    using Clock = std::chrono::steady_clock;

    // The window's web process ended at `now`: what the window does next.
    AfterPageEnd ended(Clock::time_point now);

    // The window's own page has loaded (its address is the app's). After a
    // stop that is the user's choice to load it again, and the count starts
    // afresh.
    void page_loaded();

    bool stopped() const { return stopped_; }

private:
    std::deque<Clock::time_point> ends_;
    bool stopped_ = false;
};

// The plain page a stopped window shows: it says the window stopped working
// and has a "Load again" button that loads `page_url`. It needs nothing of
// the interface (no bridge, no assets), and shows `theme` (the stored
// setting's value: "light" or "dark"; anything else follows the desktop's
// preference).
std::string stopped_page_html(std::string_view page_url, std::string_view theme);

}  // namespace zentik::app
