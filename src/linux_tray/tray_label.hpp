#pragma once
// What the tray item shows as its label: a fixed text, or the running timer's
// time recomposed from its parameters on the tray's own clock. The item asks
// for a new text only when the shown time can have changed, and emits a
// change only when the text differs from the one shown.
#include <cstdint>
#include <optional>
#include <string>

#include "linux_tray/tray_title.hpp"

namespace zentik::linux_tray {

class TrayLabel {
public:
    // A fixed text; a followed timer is dropped. True when the text changed.
    bool set_text(std::string text);
    // Shows `text` now and from then on the time of the running timer that
    // `params` describes. True when the text changed.
    bool follow(TrayTitleParams params, std::string text);

    const std::string& text() const { return text_; }
    // Whether the text follows a running timer whose time it shows.
    bool follows() const;

    // Recomposes the text for `now_ms` while following; answers the new text
    // when it differs from the one shown (which it becomes), else nothing.
    std::optional<std::string> step(std::int64_t now_ms);

    // While following: the milliseconds from `now_ms` until the composed text
    // next changes (the next whole second of the running segment, or the next
    // whole minute of the total when seconds are hidden), at least 1 and at
    // most a minute, so that a changed wall clock is caught within a minute.
    // Nothing while not following.
    std::optional<std::int64_t> next_change_in(std::int64_t now_ms) const;

private:
    std::string text_;
    std::optional<TrayTitleParams> params_;
};

}  // namespace zentik::linux_tray
