#pragma once
// Accelerator texts: modifiers and one key joined by plus signs, the key named
// by its UI Events `code` (KeyK, Digit1, F5, ArrowUp, MediaPlayPause, ...).
// Modifier names are read in any letter case (Control/Ctrl, Alt/Option,
// Shift, Super/Meta/Cmd/Command); the canonical text lists them lower-case
// in the order shift, control, alt, super, each followed by "+", then the code.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zentik::hotkeys {

enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

struct Hotkey {
    std::uint8_t modifiers = 0;
    std::string code;  // canonical spelling of a known code
    bool operator==(const Hotkey&) const = default;
};

// Fails with a message naming the token that is not understood.
Result<Hotkey> parse_accelerator(std::string_view text);
std::string canonical(const Hotkey& h);

}  // namespace zentik::hotkeys
