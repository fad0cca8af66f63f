/*
 * Decides what a window does each time its web process ends, and builds the page shown once it has
 * stopped. The recent end times and the stopped flag together pick the answer; a page of the app's
 * own that loads afterwards resets both.
 */
#include "app/page_ends.hpp"

#include "app/bridge_protocol.hpp"

namespace zentik::app {

AfterPageEnd PageEnds::ended(Clock::time_point now) {
    // The new end counts itself, and one exactly kPageEndsSpan old no longer does. Only the front
    // is checked, so calls must come in time order.
    ends_.push_back(now);
    while (!ends_.empty() && now - ends_.front() >= kPageEndsSpan) ends_.pop_front();
    if (ends_.size() < static_cast<std::size_t>(kPageEndsToStop))
        return stopped_ ? AfterPageEnd::show_stopped_page : AfterPageEnd::reload;
    // The list is not cleared here, so further ends keep the window empty until enough old ones
    // expire; then the stopped page is shown again.
    if (stopped_) return AfterPageEnd::leave_empty;
    // The stopped page's own ends are counted afresh.
    stopped_ = true;
    // With a limit of three, quick ends give reload, reload, stop, then show_stopped_page twice,
    // then leave_empty.
    ends_.clear();
    return AfterPageEnd::stop;
}

void PageEnds::page_loaded() {
    // Before a stop, a load must not clear the count: a page that loads and then crashes each time
    // would otherwise be reloaded forever.
    if (!stopped_) return;
    stopped_ = false;
    ends_.clear();
}

namespace {

constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";

// The text names the limit in words, so it has to change along with kPageEndsToStop and
// kPageEndsSpan. The piece ends inside an open script element, which kTail closes.
constexpr std::string_view kHead = R"(<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>This window stopped working</title>
<style>
  :root { color-scheme: light; --bg: #fff; --text: #0e1116; --muted: #4a5059; --accent: #4f46e5; --on-accent: #fff; }
  @media (prefers-color-scheme: dark) {
    :root:not([data-theme="light"]) { color-scheme: dark; --bg: #1c1c1e; --text: #f5f5f7; --muted: #c7c7cc; --accent: #818cf8; --on-accent: #1c1c1e; }
  }
  :root[data-theme="dark"] { color-scheme: dark; --bg: #1c1c1e; --text: #f5f5f7; --muted: #c7c7cc; --accent: #818cf8; --on-accent: #1c1c1e; }
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: var(--bg); color: var(--text);
         font: 13px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, Ubuntu, Cantarell, sans-serif; }
  main { max-width: 340px; padding: 24px; text-align: center; }
  h1 { margin: 0 0 8px; font-size: 16px; font-weight: 600; }
  p { margin: 0 0 16px; color: var(--muted); }
  button { padding: 6px 16px; border: none; border-radius: 7px; background: var(--accent); color: var(--on-accent);
           font: inherit; font-weight: 600; cursor: pointer; }
  button:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
</style>
</head>
<body>
<main>
<h1>This window stopped working</h1>
<p>Its page ended three times within a minute, so it is not loaded again by itself.</p>
<button type="button" id="load-again">Load again</button>
</main>
<script>
)";

constexpr std::string_view kTail = R"(
</script>
</body>
</html>
)";

}  // namespace

std::string stopped_page_html(std::string_view page_url, std::string_view theme) {
    // The address goes into the script as a JSON string; "<" is escaped so
    // that nothing in it can close the script element.
    std::string url;
    for (char c : to_script_json(json::Json(std::string(page_url)))) {
        if (c == '<')
            url += "\\u003c";
        else
            url += c;
    }
    std::string html(kDoctype);
    // The app's own choice of theme beats the desktop's; "system" leaves it to the desktop.
    if (theme == "light" || theme == "dark")
        html += "<html lang=\"en\" data-theme=\"" + std::string(theme) + "\">\n";
    else
        html += "<html lang=\"en\">\n";
    html += kHead;
    html += "const button = document.getElementById('load-again');\n";
    // Replacing the location keeps the stopped page out of the view's history.
    html += "button.addEventListener('click', () => location.replace(" + url + "));\n";
    html += "button.focus();";
    html += kTail;
    return html;
}

}  // namespace zentik::app
