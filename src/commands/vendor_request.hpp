#pragma once
// Requests to the vendor service and the reading of its JSON answers, shared
// by the sign-in commands of the account, Jira and calendars.
#include "commands/json_members.hpp"
#include "common/result.hpp"
#include "http/client.hpp"
#include "http/reason.hpp"
#include "json/value.hpp"
#include "state/app_state.hpp"

namespace zentik::commands {

// A JSON POST to `path` under the vendor service's base address.
inline http::Request vendor_post(const state::AppState& st, const char* path, const json::Json& body) {
    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.vendor + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    return request;
}

// An answer whose status came but whose body broke off (the connection was
// cut, the time ran out): the network's failure, told as the call's transport
// failure ("{context}{why}"), never as a body that could not be parsed.
inline std::optional<Error> broken_transfer(std::string_view context, const http::Response& response) {
    if (!response.body_error) return std::nullopt;
    return err(ErrorCode::network, std::string(context) + *response.body_error);
}

// The answer's body as JSON; "Failed to parse response: {why}" otherwise.
inline Result<json::Value> read_json_body(const http::Response& response) {
    auto text = response.text();
    if (!text.ok()) return prefixed("Failed to parse response: ", std::move(text).take_error());
    auto parsed = json::parse(*text);
    if (!parsed.ok()) return prefixed("Failed to parse response: ", std::move(parsed).take_error());
    return parsed;
}

}  // namespace zentik::commands
