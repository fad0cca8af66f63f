#pragma once
// The wire format between pages and the core. A page posts {cmd, args} to the
// "zentik" script-message handler and gets back an envelope, {ok: true, value}
// or {ok: false, error: {code, message}}; events reach a page as a call of
// window.__zentik.dispatch({event, payload, windowLabel}).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/reply.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::app {

inline constexpr const char* kMessageHandler = "zentik";
// The event a window gets when its own input focus changes: {focused: bool}.
inline constexpr const char* kFocusEvent = "zentik://focus";

struct BridgeRequest {
    std::string cmd;
    json::Value args;  // an object; {} when the page sent none or null
};

// The largest message a page may post, as JSON text. No call comes near it
// (a year's team report saved as CSV is a few megabytes); a larger one is
// refused before it is parsed, so that a runaway page cannot make the core
// hold several copies of it.
inline constexpr std::size_t kMaxBridgeMessageBytes = 64u * 1024 * 1024;

inline constexpr const char* kMessageTooLarge = "The request is too large (more than 64 MiB).";

// The JSON text of a posted message. Fails on a text longer than
// kMaxBridgeMessageBytes before reading any of it, and on anything but an
// object with a text "cmd".
Result<BridgeRequest> parse_bridge_message(std::string_view json_text);

// Envelopes as JSON text. Text that is not valid UTF-8 is replaced, never thrown on.
std::string ok_envelope(const json::Json& value);
std::string error_envelope(std::string_view message, ErrorCode code = ErrorCode::internal);
std::string error_envelope(const Error& error);
// The envelope of a command's reply that is ok(); the text of a reply the
// command wrote itself goes in as it is, escaped like the rest.
std::string ok_envelope(const commands::Reply& reply);

// The script that delivers one event in a page; `target` is the addressed
// window's label, or nothing for an event sent to every window.
std::string event_dispatch_script(std::string_view event, const json::Json& payload,
                                  const std::optional<std::string>& target);

// Run at document start in the top frame: the window's label and the event
// entry point that the page's bridge module takes over.
std::string page_start_script(std::string_view label);

// Run at document start too, so that the first frame a page paints already
// has the stored theme: marks the root element with the chosen theme ("light"
// or "dark"), as the page itself does once its settings are read. Empty for
// any other value (the page then follows the desktop).
std::string theme_start_script(std::string_view theme);

// The colour a web view shows before its page paints anything: the page's
// own background of the chosen theme (`--bg` of the interface's tokens), or
// nothing for a theme the desktop decides.
std::optional<std::string_view> theme_background(std::string_view theme);

// JSON text that is safe to embed in a script: non-ASCII escaped, invalid
// UTF-8 replaced.
std::string to_script_json(const json::Json& value);

}  // namespace zentik::app
