/*
 * Turns a typed shortcut such as "Ctrl + k" into modifier bits and one key code, and writes such a
 * pair back as text. The parser splits at plus signs and tries each trimmed token first as a
 * modifier, then as a key; the first token that fits neither or breaks the order ends the parse
 * with an error. Key names come out in the table's spelling whatever the input's letter case, so
 * two texts for one combination give equal Hotkeys.
 */
#include "hotkeys/accelerator.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.hpp"

namespace zentik::hotkeys {

namespace {

// Built on the first call and unchanged afterwards. These spellings end up in the canonical text,
// so renaming an entry makes texts written with the old name unreadable.
const std::vector<std::string>& codes() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (char c = 'A'; c <= 'Z'; ++c) v.push_back(std::string("Key") + c);
        for (char c = '0'; c <= '9'; ++c) v.push_back(std::string("Digit") + c);
        for (char c = '0'; c <= '9'; ++c) v.push_back(std::string("Numpad") + c);
        for (int i = 1; i <= 24; ++i) v.push_back("F" + std::to_string(i));
        for (const char* s : {"Space",
                              "Enter",
                              "Tab",
                              "Backspace",
                              "Delete",
                              "Insert",
                              "Home",
                              "End",
                              "PageUp",
                              "PageDown",
                              "ArrowUp",
                              "ArrowDown",
                              "ArrowLeft",
                              "ArrowRight",
                              "Escape",
                              "Minus",
                              "Equal",
                              "BracketLeft",
                              "BracketRight",
                              "Backslash",
                              "Semicolon",
                              "Quote",
                              "Backquote",
                              "Comma",
                              "Period",
                              "Slash",
                              "CapsLock",
                              "PrintScreen",
                              "ScrollLock",
                              "Pause",
                              "NumLock",
                              "NumpadAdd",
                              "NumpadSubtract",
                              "NumpadMultiply",
                              "NumpadDivide",
                              "NumpadDecimal",
                              "NumpadEnter",
                              "MediaPlayPause",
                              "MediaStop",
                              "MediaTrackNext",
                              "MediaTrackPrevious",
                              "MediaSelect",
                              "AudioVolumeUp",
                              "AudioVolumeDown",
                              "AudioVolumeMute"})
            v.push_back(s);
        return v;
    }();
    return all;
}

using zentik::text::iequals_ascii;
using zentik::text::trim_ascii;

// 0 means "not a modifier" and sends the parser on to try the token as a key.
std::uint8_t modifier_of(std::string_view t) {
    if (iequals_ascii(t, "shift")) return kShift;
    if (iequals_ascii(t, "control") || iequals_ascii(t, "ctrl")) return kControl;
    if (iequals_ascii(t, "alt") || iequals_ascii(t, "option")) return kAlt;
    if (iequals_ascii(t, "super") || iequals_ascii(t, "meta") || iequals_ascii(t, "cmd") || iequals_ascii(t, "command"))
        return kSuper;
    return 0;
}

// A code name in any letter case, or a single letter or digit for its key.
std::optional<std::string> code_of(std::string_view t) {
    // "k" gives KeyK and "7" gives Digit7; Numpad7 has to be named in full. Other single
    // characters fall through and match nothing, since the shortest names in the table have two
    // ("F1").
    if (t.size() == 1) {
        char c = t[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return std::string("Key") + c;
        if (c >= '0' && c <= '9') return std::string("Digit") + c;
    }
    for (const auto& code : codes())
        if (iequals_ascii(code, t)) return code;
    return std::nullopt;
}

}  // namespace

Result<Hotkey> parse_accelerator(std::string_view text) {
    text = trim_ascii(text);
    if (text.empty()) return err("empty shortcut");
    Hotkey h;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        // The last token has no plus after it, and npos as the count takes the rest. After a
        // trailing plus, start equals the size, which substr still accepts, and the empty token is
        // refused below; so "ctrl++" fails and the plus key needs a name such as NumpadAdd.
        const std::string_view token =
            trim_ascii(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (token.empty()) return err("empty token in shortcut \"" + std::string(text) + "\"");
        if (std::uint8_t m = modifier_of(token)) {
            // Modifiers must come before the key, so "k+ctrl" fails. A repeated one only sets the
            // same bit again.
            if (have_key) return err("modifier \"" + std::string(token) + "\" after the key");
            h.modifiers |= m;
        } else if (auto code = code_of(token)) {
            if (have_key) return err("more than one key in shortcut \"" + std::string(text) + "\"");
            h.code = *code;
            have_key = true;
        } else {
            return err("Couldn't recognize \"" + std::string(token) + "\" as a valid key");
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // "ctrl+shift" ends up here. A key without modifiers passes with modifiers at 0, and callers
    // that need one check for it.
    if (!have_key) return err("no key in shortcut \"" + std::string(text) + "\"");
    return h;
}

// "Ctrl+Shift+k" parses to modifiers 2 | 1 = 3 with KeyK and comes out as "shift+control+KeyK",
// which parses back to an equal Hotkey.
std::string canonical(const Hotkey& h) {
    std::string out;
    if (h.modifiers & kShift) out += "shift+";
    if (h.modifiers & kControl) out += "control+";
    if (h.modifiers & kAlt) out += "alt+";
    if (h.modifiers & kSuper) out += "super+";
    return out + h.code;
}

}  // namespace zentik::hotkeys
