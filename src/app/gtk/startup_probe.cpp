#include "app/gtk/startup_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "app/gtk/web_window.hpp"

namespace zentik::app::gtk {

namespace {

constexpr const char* kProbeHandler = "zentikStartupProbe";

// Runs at document start in every window. "paint" goes up once the page has
// loaded, shown content in #app, and two frames have passed since; then one
// message "marks" with the page's timeline: one line per step, "<step>
// <epoch ms>", from the page's own performance clock.
//
// It also notes what each animation frame showed, from the first one on: the
// background the page paints (its body's, else its root's) and the text of
// #app (digits as 0, at most 2000 characters), one entry whenever either
// changed. Once the page has painted and nothing in it is busy any more
// (no aria-busy="true" left), one message "frames" carries the list as JSON:
// [[frame number, background, text], ...].
constexpr const char* kProbeScript = R"JS((() => {
  const post = (m) => window.webkit.messageHandlers.zentikStartupProbe.postMessage(m);
  const frames = [];
  let frame = 0;
  let shownPaint = false;
  const look = () => {
    const bg = (el) => (el ? getComputedStyle(el).backgroundColor : "");
    let paint = bg(document.body);
    if (!paint || paint === "rgba(0, 0, 0, 0)" || paint === "transparent") paint = bg(document.documentElement);
    const app = document.getElementById("app");
    const text = app ? app.textContent.replace(/\s+/g, " ").replace(/\d/g, "0").trim().slice(0, 2000) : "";
    return [paint, text];
  };
  const watch = () => {
    frame++;
    const [paint, text] = look();
    const last = frames[frames.length - 1];
    if (!last || last[1] !== paint || last[2] !== text) frames.push([frame, paint, text]);
    if (shownPaint && !document.querySelector('[aria-busy="true"]')) post("frames\n" + JSON.stringify(frames));
    else requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  const marks = [["document-start", performance.now()]];
  const mark = (name) => marks.push([name, performance.now()]);
  let loaded = false;
  let content = false;
  const hasContent = () => {
    const app = document.getElementById("app");
    return !!app && app.textContent.trim() !== "";
  };
  const report = async () => {
    await document.fonts.ready;
    mark("fonts-ready");
    const fonts = [];
    document.fonts.forEach((f) => {
      if (f.status === "loaded") fonts.push(`${f.family}/${f.weight}/${f.unicodeRange.split(",")[0]}`.replace(/[\s"']/g, ""));
    });
    const lines = marks.map(([n, t]) => `${n} ${(performance.timeOrigin + t).toFixed(3)}`);
    const nav = performance.getEntriesByType("navigation")[0];
    if (nav) lines.push(`page-fetched ${(performance.timeOrigin + nav.responseEnd).toFixed(3)}`);
    for (const p of performance.getEntriesByType("paint"))
      lines.push(`${p.name} ${(performance.timeOrigin + p.startTime).toFixed(3)}`);
    const now = (performance.timeOrigin + performance.now()).toFixed(3);
    for (const f of fonts) lines.push(`font-loaded:${f} ${now}`);
    post("marks\n" + lines.join("\n"));
  };
  const painted = () => {
    if (!loaded || !content) return;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      mark("paint");
      post("paint");
      shownPaint = true;
      report();
    }));
  };
  const observer = new MutationObserver(() => {
    if (content || !hasContent()) return;
    content = true;
    mark("content");
    observer.disconnect();
    painted();
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  addEventListener("DOMContentLoaded", () => mark("dom-content-loaded"));
  addEventListener("load", () => {
    mark("load");
    loaded = true;
    if (!content && hasContent()) { content = true; mark("content"); observer.disconnect(); }
    painted();
  });
})();)JS";

// The three secondary windows, opened the way the user opens them: through the
// interface's own buttons, so they come at their real sizes and their pages do
// their real start-up work.
constexpr const char* kOpenSecondaryScript = "for (const name of ['Settings', 'Calendar', 'Team Statistics'])"
                                             " document.querySelector(`button[aria-label=\"${name}\"]`)?.click();";

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void open_secondary_windows(WebWindow& main) {
    webkit_web_view_evaluate_javascript(main.view, kOpenSecondaryScript, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// "marks\n<step> <epoch ms>\n...": printed as "mark <label> <step> <ns>".
void print_page_marks(const WebWindow& w, std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto space = line.rfind(' ');
        if (space == std::string_view::npos) continue;
        const std::string ms(line.substr(space + 1));
        const double value = std::strtod(ms.c_str(), nullptr);
        std::printf("mark %s %.*s %lld\n", w.label.c_str(), static_cast<int>(space), line.data(),
                    static_cast<long long>(value * 1e6));
    }
}

void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, WebWindow* w) {
    const long long at = now_ns();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string_view message = text ? text : "";
    constexpr std::string_view kMarks = "marks\n";
    constexpr std::string_view kFrames = "frames\n";
    if (message.substr(0, kMarks.size()) == kMarks) {
        print_page_marks(*w, message.substr(kMarks.size()));
    } else if (message.substr(0, kFrames.size()) == kFrames) {
        // One line: "frames <label> <JSON>" (the JSON holds no new line).
        const std::string_view list = message.substr(kFrames.size());
        std::printf("frames %s %.*s\n", w->label.c_str(), static_cast<int>(list.size()), list.data());
    } else if (message == "paint" && !w->probe_painted) {
        // Once per window.
        w->probe_painted = true;
        std::printf("paint %s %lld\n", w->label.c_str(), at);
        if (w->label == "main" && probe_mode_from_env() == ProbeMode::AllWindows) open_secondary_windows(*w);
    }
    std::fflush(stdout);
    g_free(text);
}

void on_probe_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* w) {
    const char* step = event == WEBKIT_LOAD_STARTED     ? "load-started"
                       : event == WEBKIT_LOAD_COMMITTED ? "load-committed"
                       : event == WEBKIT_LOAD_FINISHED  ? "load-finished"
                                                        : nullptr;
    if (!step) return;
    std::printf("mark %s %s %lld\n", w->label.c_str(), step, now_ns());
    std::fflush(stdout);
}

}  // namespace

ProbeMode probe_mode_from_env() {
    const char* v = std::getenv("ZENTIK_STARTUP_PROBE");
    if (!v || !*v) return ProbeMode::Off;
    return std::string_view(v) == "all-windows" ? ProbeMode::AllWindows : ProbeMode::Paint;
}

void probe_mark(std::string_view step, std::string_view where) {
    if (probe_mode_from_env() == ProbeMode::Off) return;
    std::printf("mark %.*s %.*s %lld\n", static_cast<int>(where.size()), where.data(), static_cast<int>(step.size()),
                step.data(), now_ns());
    std::fflush(stdout);
}

void add_paint_probe(WebWindow& w) {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_probe_load_changed), &w);
    g_signal_connect(w.content, (std::string("script-message-received::") + kProbeHandler).c_str(),
                     G_CALLBACK(on_probe_message), &w);
    webkit_user_content_manager_register_script_message_handler(w.content, kProbeHandler);
    WebKitUserScript* script = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.content, script);
    webkit_user_script_unref(script);
}

}  // namespace zentik::app::gtk
