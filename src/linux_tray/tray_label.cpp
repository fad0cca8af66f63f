#include "linux_tray/tray_label.hpp"

#include <algorithm>

namespace zentik::linux_tray {

namespace {

constexpr std::int64_t kLongestWaitMs = 60'000;

// The remainder that is never negative.
std::int64_t floor_mod(std::int64_t v, std::int64_t m) {
    const std::int64_t r = v % m;
    return r < 0 ? r + m : r;
}

}  // namespace

bool TrayLabel::set_text(std::string text) {
    params_.reset();
    if (text == text_) return false;
    text_ = std::move(text);
    return true;
}

bool TrayLabel::follow(TrayTitleParams params, std::string text) {
    params_ = std::move(params);
    if (text == text_) return false;
    text_ = std::move(text);
    return true;
}

bool TrayLabel::follows() const { return params_ && params_->started_at_ms && params_->show_time; }

std::optional<std::string> TrayLabel::step(std::int64_t now_ms) {
    if (!follows()) return std::nullopt;
    std::string text = compose_tray_title(*params_, now_ms, false);
    if (text == text_) return std::nullopt;
    text_ = text;
    return text;
}

std::optional<std::int64_t> TrayLabel::next_change_in(std::int64_t now_ms) const {
    if (!follows()) return std::nullopt;
    // The difference of two arbitrary 64-bit numbers needs 65 bits.
    const __int128 running_ms = static_cast<__int128>(now_ms) - *params_->started_at_ms;
    // Before the start the running part counts 0 and first steps one second after it.
    const __int128 into_second = running_ms < 0 ? running_ms : running_ms % 1000;
    __int128 wait = 1000 - into_second;
    if (!params_->show_seconds) {
        // Whole seconds until the total reaches the next minute; the current
        // second is part of `wait` already.
        const std::int64_t total = tray_total_seconds(*params_, now_ms, false);
        wait += static_cast<__int128>(59 - floor_mod(total, 60)) * 1000;
    }
    return static_cast<std::int64_t>(std::clamp<__int128>(wait, 1, kLongestWaitMs));
}

}  // namespace zentik::linux_tray
