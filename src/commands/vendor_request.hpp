#pragma once
// Requests to the vendor service and the reading of its JSON answers, shared
// by the sign-in commands of the account, Jira and calendars.
#include "common/result.hpp"
#include "http/client.hpp"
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

// The answer's body as JSON; "Failed to parse response: {why}" otherwise.
inline Result<json::Value> read_json_body(const http::Response& response) {
    auto text = response.text();
    if (!text.ok()) return err("Failed to parse response: " + text.error());
    auto parsed = json::parse(*text);
    if (!parsed.ok()) return err("Failed to parse response: " + parsed.error());
    return parsed;
}

}  // namespace zentik::commands
