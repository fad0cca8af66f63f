/*
 * Translates between pages and the core: posted JSON text becomes a BridgeRequest, while results,
 * errors and events become JSON text or script source. Values built here are escaped by
 * to_script_json; a Reply writes its own value between the same prefix and closing brace. No state
 * is kept between calls.
 */
#include "app/bridge_protocol.hpp"

namespace zentik::app {

Result<BridgeRequest> parse_bridge_message(std::string_view json_text) {
    if (json_text.size() > kMaxBridgeMessageBytes) return err(ErrorCode::invalid_args, kMessageTooLarge);
    ZK_TRY_ASSIGN(json::Value msg, json::parse(json_text));
    if (!msg.is_object()) return err("invalid bridge message: expected an object");
    const json::Value* cmd = msg.find("cmd");
    if (!cmd || !cmd->is_string()) return err("invalid bridge message: `cmd` must be a string");
    BridgeRequest req;
    // Copied before take() changes msg, because cmd points into it.
    req.cmd = cmd->as_string();
    // Moved, not copied: the arguments are most of the message.
    auto args = msg.take("args");
    // Only absent or null args become {}. A value of another kind, such as an array, is passed on
    // as it came, so code reading members has to test is_object() first.
    req.args = (args && !args->is_null()) ? std::move(*args) : json::Value::object({});
    return req;
}

std::string to_script_json(const json::Json& value) {
    // ensure_ascii keeps U+2028/U+2029 and every other non-ASCII character
    // out of the script text; replace never throws on broken UTF-8.
    return value.dump(-1, ' ', true, json::Json::error_handler_t::replace);
}

namespace {

// {"ok":true,"value":…} as the DOM of that object dumps it, without copying
// the value into one.
constexpr std::string_view kOkPrefix = R"({"ok":true,"value":)";

}  // namespace

std::string ok_envelope(const json::Json& value) {
    // The prefix leaves the object open, and the last brace closes it: a null value gives
    // {"ok":true,"value":null}.
    std::string out(kOkPrefix);
    out += to_script_json(value);
    out += '}';
    return out;
}

std::string ok_envelope(const commands::Reply& reply) {
    std::string out(kOkPrefix);
    reply.write_value(out, true);
    out += '}';
    return out;
}

std::string error_envelope(std::string_view message, ErrorCode code) {
    json::Json error = json::Json::object();
    error["code"] = std::string(error_code_name(code));
    error["message"] = std::string(message);
    json::Json env = json::Json::object();
    env["ok"] = false;
    env["error"] = std::move(error);
    return to_script_json(env);
}

std::string error_envelope(const Error& error) { return error_envelope(error.message, error.code); }

std::string event_dispatch_script(std::string_view event, const json::Json& payload,
                                  const std::optional<std::string>& target) {
    json::Json msg = json::Json::object();
    msg["event"] = std::string(event);
    msg["payload"] = payload;
    msg["windowLabel"] = target ? json::Json(*target) : json::Json(nullptr);
    // The guard makes the script do nothing in a page that has no __zentik object, instead of
    // raising an error there.
    return "window.__zentik && window.__zentik.dispatch(" + to_script_json(msg) + ");";
}

std::string page_start_script(std::string_view label) {
    // Page scripts can neither reassign nor redefine the label. The empty dispatch accepts events
    // that arrive before the page installs its own; those events are dropped, not queued.
    return "Object.defineProperty(window, '__ZENTIK_WINDOW__', {value: " + to_script_json(std::string(label)) +
           ", writable: false, configurable: false});\n"
           "window.__zentik = {dispatch: function () {}};\n";
}

std::string theme_start_script(std::string_view theme) {
    // The theme is pasted unescaped into a quoted script string below, so nothing but these two
    // words may get past this line.
    if (theme != "light" && theme != "dark") return {};
    return "document.documentElement && document.documentElement.setAttribute('data-theme', '" + std::string(theme) +
           "');\n";
}

std::optional<std::string_view> theme_background(std::string_view theme) {
    if (theme == "dark") return "#1c1c1e";
    if (theme == "light") return "#ffffff";
    return std::nullopt;
}

}  // namespace zentik::app
