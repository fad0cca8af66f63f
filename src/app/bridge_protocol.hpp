#pragma once
// The wire format between pages and the core. A page posts {cmd, args} to the
// "zentik" script-message handler and gets back an envelope, {ok: true, value}
// or {ok: false, error}; events reach a page as a call of
// window.__zentik.dispatch({event, payload, windowLabel}).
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

// The JSON text of a posted message. Fails on anything but an object with a
// text "cmd".
Result<BridgeRequest> parse_bridge_message(std::string_view json_text);

// Envelopes as JSON text. Text that is not valid UTF-8 is replaced, never thrown on.
std::string ok_envelope(const json::Json& value);
// The envelope of a command's reply that is ok(); the text of a reply the
// command wrote itself goes in as it is, escaped like the rest.
std::string ok_envelope(const commands::Reply& reply);
std::string error_envelope(std::string_view error);

// The script that delivers one event in a page; `target` is the addressed
// window's label, or nothing for an event sent to every window.
std::string event_dispatch_script(std::string_view event, const json::Json& payload,
                                  const std::optional<std::string>& target);

// Run at document start in the top frame: the window's label and the event
// entry point that the page's bridge module takes over.
std::string page_start_script(std::string_view label);

// JSON text that is safe to embed in a script: non-ASCII escaped, invalid
// UTF-8 replaced.
std::string to_script_json(const json::Json& value);

}  // namespace zentik::app
