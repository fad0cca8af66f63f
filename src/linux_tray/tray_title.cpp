/*
 * Turns a JSON command argument into display options and those into the label text. from_arg fills
 * the parameters, and compose_tray_title appends the enabled parts in a fixed order, asking
 * tray_total_seconds for the number only when the time is shown. The current time and the paused
 * flag are passed in, so nothing here reads a clock or keeps state between calls.
 */
#include "linux_tray/tray_title.hpp"

#include <cstdio>
#include <limits>

namespace zentik::linux_tray {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? Limits::max() : Limits::min();
    return out;
}

// Two digits at least, with the sign of the total on the first part only.
std::string two_digits(std::int64_t v) {
    char buf[32];
    // The width is a minimum, not a limit: 5 gives "05" and 100 hours give "100".
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
    return buf;
}

}  // namespace

Result<TrayTitleParams> TrayTitleParams::from_arg(const json::Value& v) {
    json::ObjectReader r(v, "TrayTitleParams", json::Where::NoPosition,
                         {"issueKey", "startedAtMs", "priorSegmentsSecs", "showIssueKey", "showTime", "showSeconds"});
    if (!r.ok()) return err(ErrorCode::invalid_args, r.error());
    TrayTitleParams p;
    p.issue_key = r.required_string("issueKey");
    p.started_at_ms = r.optional_i64("startedAtMs");
    p.prior_segments_secs = r.required_i64("priorSegmentsSecs");
    p.show_issue_key = r.required_bool("showIssueKey");
    p.show_time = r.required_bool("showTime");
    p.show_seconds = r.required_bool("showSeconds");
    // The reads above are not checked one by one; p is returned only if finish() reports no error.
    if (auto e = r.finish()) return err(*e);
    return p;
}

std::int64_t tray_total_seconds(const TrayTitleParams& p, std::int64_t now_ms, bool paused) {
    if (paused || !p.started_at_ms) return p.prior_segments_secs;
    // The difference of two arbitrary 64-bit numbers needs 65 bits.
    const __int128 running_ms = static_cast<__int128>(now_ms) - *p.started_at_ms;
    // A start later than now_ms counts as zero, and a partial second is dropped: 1999 ms gives 1.
    const __int128 running = running_ms > 0 ? running_ms / 1000 : 0;
    const std::int64_t running_secs = running > Limits::max() ? Limits::max() : static_cast<std::int64_t>(running);
    return sat_add(p.prior_segments_secs, running_secs);
}

std::string compose_tray_title(const TrayTitleParams& p, std::int64_t now_ms, bool paused) {
    std::string out;
    bool any = false;
    auto add = [&](const std::string& s) {
        if (any) out += ' ';
        out += s;
        any = true;
    };
    if (p.show_issue_key) add(p.issue_key);
    if (p.show_time) {
        const std::int64_t total = tray_total_seconds(p, now_ms, paused);
        // Remainders keep the sign of the total (C++ division truncates toward zero).
        const std::int64_t h = total / 3600, m = (total % 3600) / 60, s = total % 60;
        std::string t = two_digits(h) + ":" + two_digits(m);
        if (p.show_seconds) t += ":" + two_digits(s);
        add(t);
    }
    if (paused) add(kPauseSign);
    return out;
}

}  // namespace zentik::linux_tray
