#pragma once
// The tray label: what the interface describes of the running timer, turned
// into "KEY HH:MM[:SS] [pause sign]".
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::linux_tray {

struct TrayTitleParams {
    std::string issue_key;
    std::optional<std::int64_t> started_at_ms;  // null while paused
    std::int64_t prior_segments_secs = 0;
    bool show_issue_key = true;
    bool show_time = true;
    bool show_seconds = true;

    // The command argument: an object with camelCase keys, or an array of the
    // six values in that order.
    static Result<TrayTitleParams> from_arg(const json::Value& v);
};

// The pause sign that ends a paused timer's label.
inline constexpr const char* kPauseSign = "\u23F8";

// Total seconds shown: the closed segments, plus the running segment so far
// (never negative) unless paused. Saturates instead of overflowing: both
// numbers come from outside.
std::int64_t tray_total_seconds(const TrayTitleParams& p, std::int64_t now_ms, bool paused);

std::string compose_tray_title(const TrayTitleParams& p, std::int64_t now_ms, bool paused);

}  // namespace zentik::linux_tray
