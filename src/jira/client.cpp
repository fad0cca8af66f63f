/*
 * Sends one command's Jira requests and turns every answer outside 2xx into an error whose text
 * has the connection's secrets masked. A request goes through send, which adds the Authorization
 * value and may renew it once after a 401, then through checked to check_response; send_change
 * adds whether a failed change may still have happened. The current and replaced Authorization
 * values sit in a slot guarded by its mutex. The callbacks have no such guard, so they must be set
 * before the client is used from several threads.
 */
#include "jira/client.hpp"

#include <map>
#include <mutex>

#include "common/base64.hpp"
#include "common/mask.hpp"
#include "http/reason.hpp"
#include "http/url.hpp"

namespace zentik::jira {

// Held through a shared_ptr, so copies of a client share one slot: a token renewed through one
// copy is used by the others. The mutex covers both the current value and the list of replaced
// ones.
struct JiraClient::AuthSlot {
    mutable std::mutex m;
    std::string header;
    // Authorization values this client sent before a renewal replaced them.
    std::vector<std::string> replaced;
};

JiraClient::JiraClient(std::shared_ptr<http::Client> http, std::string base_url, std::string auth_header)
    : http_(std::move(http)), base_url_(http::strip_trailing_slashes(base_url)), auth_(std::make_shared<AuthSlot>()) {
    auth_->header = std::move(auth_header);
}

JiraClient JiraClient::create(std::shared_ptr<http::Client> http, std::string_view base_url, std::string_view email,
                              std::string_view api_token) {
    std::string pair(email);
    pair += ':';
    pair += api_token;
    return with_auth_header(std::move(http), base_url, "Basic " + base64::encode(pair));
}

JiraClient JiraClient::from_config(std::shared_ptr<http::Client> http, const state::JiraConfig& config) {
    if (const auto* oauth = std::get_if<state::OAuthAuth>(&config.auth))
        return with_auth_header(std::move(http), config.base_url, "Bearer " + oauth->access_token);
    // std::get throws if the variant holds anything else, so a further kind of auth needs its own
    // branch before this line.
    const auto& token = std::get<state::ApiTokenAuth>(config.auth);
    return create(std::move(http), config.base_url, token.email, token.api_token);
}

JiraClient JiraClient::with_auth_header(std::shared_ptr<http::Client> http, std::string_view base_url,
                                        std::string auth_header) {
    return JiraClient(std::move(http), std::string(base_url), std::move(auth_header));
}

JiraClient& JiraClient::on_unauthorized(Reauthorize reauthorize) {
    reauthorize_ = std::move(reauthorize);
    return *this;
}

JiraClient& JiraClient::log_to(LogSink sink) {
    log_ = std::move(sink);
    return *this;
}

JiraClient& JiraClient::mask_also(HeldSecrets held) {
    held_ = std::move(held);
    return *this;
}

std::vector<std::string> JiraClient::secrets() const {
    std::vector<std::string> out;
    {
        // The lock ends with this block, before held_ runs, so that callback can read the client's
        // header without a deadlock.
        std::lock_guard l(auth_->m);
        out = authorization_secrets(auth_->header);
        // Jira's text may still quote a token that has since been renewed, so the old values are
        // masked as well.
        for (const auto& header : auth_->replaced)
            for (auto& secret : authorization_secrets(header)) out.push_back(std::move(secret));
    }
    if (held_)
        for (auto& secret : held_()) out.push_back(std::move(secret));
    return out;
}

std::string JiraClient::auth_header() const {
    std::lock_guard l(auth_->m);
    return auth_->header;
}

void JiraClient::log(const std::string& line) const {
    if (log_) {
        log_(line);
        return;
    }
    state::write_to_stderr(line);
}

Result<http::Response> JiraClient::send(const std::string& method, const std::string& url, const Query& query,
                                        const std::optional<std::string>& json_body, bool* lost) const {
    // Builds the request anew for each attempt, so the retry differs from the first one only in
    // its Authorization value.
    auto build = [&](const std::string& authorization) {
        http::Request r;
        r.method = method;
        r.url = url;
        r.query = query;
        r.headers = {{"Authorization", authorization}, {"Accept", "application/json"}};
        if (json_body) {
            r.headers.emplace_back("Content-Type", "application/json");
            r.body = json_body;
        }
        return r;
    };
    // One copy serves both the request and the reauthorize_ call, so the callback is told the
    // value Jira refused even when another thread has replaced the slot's value in between.
    const std::string authorization = auth_header();
    auto response = http_->send(build(authorization));
    if (!response.ok()) {
        // Any error from the HTTP client counts as lost, which makes send_change report Unknown.
        if (lost) *lost = true;
        return prefixed("Request failed: ", std::move(response).take_error());
    }
    // Without a handler a 401 is returned like any other answer, and checked turns it into an
    // error.
    if (response->status != 401 || !reauthorize_) return response;

    // Called without the lock held, so a slow renewal does not block other threads that read the
    // header. No value keeps the 401 answer, and an error replaces it; in both cases `lost` stays
    // untouched.
    auto renewed = reauthorize_(authorization);
    if (!renewed) return response;
    if (!renewed->ok()) return std::move(*renewed).take_error();
    {
        std::lock_guard l(auth_->m);
        // The old value must be moved to the list before the next line overwrites it, or secrets()
        // would no longer know it.
        auth_->replaced.push_back(std::move(auth_->header));
        auth_->header = renewed->value();
    }
    // The second answer is final: another 401 is returned as it is, so a token that keeps being
    // refused cannot cause a loop.
    auto again = http_->send(build(renewed->value()));
    if (!again.ok()) {
        if (lost) *lost = true;
        return prefixed("Request failed: ", std::move(again).take_error());
    }
    return again;
}

// `failure` is written only when the result is an error, so on success it keeps the caller's
// value. For example a 409 gives Refused, and a 502 or a dropped connection gives Unknown.
Result<http::Response> JiraClient::send_change(const std::string& method, const std::string& url, const Query& query,
                                               const std::optional<std::string>& json_body,
                                               ChangeFailure* failure) const {
    // A transport failure may come after the request left; a refusal of the
    // renewal follows Jira's 401, which changed nothing.
    bool lost = false;
    auto response = send(method, url, query, json_body, &lost);
    if (!response.ok()) {
        if (failure) *failure = lost ? ChangeFailure::Unknown : ChangeFailure::Refused;
        return response;
    }
    // A 4xx is Jira's refusal: nothing was stored. A 5xx may come from a
    // gateway that gave up waiting, or lost the answer, after Jira acted.
    const int status = response->status;
    // The move hands the response over, which is why the status was copied out first.
    auto answered = checked(std::move(response).value());
    if (!answered.ok() && failure) *failure = status >= 500 ? ChangeFailure::Unknown : ChangeFailure::Refused;
    return answered;
}

Result<http::Response> JiraClient::send_checked(const std::string& method, const std::string& url, const Query& query,
                                                const std::optional<std::string>& json_body) const {
    ZK_TRY_ASSIGN(auto response, send(method, url, query, json_body));
    return checked(std::move(response));
}

// Secrets are gathered only for a failed answer, so a 2xx never invokes the held_ callback.
Result<http::Response> JiraClient::checked(http::Response response) const {
    if (response.status >= 200 && response.status <= 299) return response;
    return check_response(std::move(response), secrets());
}

namespace {

// The code of Jira's refusal: the statuses the interface tells apart, and a
// 429 as any partner's; every other status is Jira's text alone.
ErrorCode code_for_status(int status) {
    switch (status) {
        case 401: return ErrorCode::unauthorized;
        case 404: return ErrorCode::not_found;
        case 429: return ErrorCode::rate_limited;
        default: return ErrorCode::internal;
    }
}

}  // namespace

// Being static, it knows no connection: only what the caller passes in `secrets` is masked.
// Example: a 400 with errorMessages ["Bad"] and errors {"b": "x", "a": "y"} gives "Jira API error
// (400): Bad; a: y; b: x".
Result<http::Response> JiraClient::check_response(http::Response response, const std::vector<std::string>& secrets) {
    const int status = response.status;
    if (status >= 200 && status <= 299) return response;
    const ErrorCode code = code_for_status(status);

    std::vector<std::string> messages;
    auto text = response.text();
    // A body that could not be received whole is parsed as empty text, which is no JSON object, so
    // the message falls back to the status line.
    auto parsed = json::parse(text.ok() ? text.value() : std::string());
    if (parsed.ok() && parsed->is_object()) {
        // A repeated member counts once, with its last value, as in any JSON map.
        const json::Value* error_messages = nullptr;
        const json::Value* errors = nullptr;
        for (const auto& [name, value] : parsed->members()) {
            if (name == "errorMessages") error_messages = &value;
            if (name == "errors") errors = &value;
        }
        if (error_messages && error_messages->is_array())
            for (const auto& item : error_messages->items())
                if (item.is_string()) messages.push_back(item.as_string());
        if (errors && errors->is_object()) {
            // Sorting by field name keeps the message the same whatever order Jira lists the
            // fields in.
            std::map<std::string, const json::Value*> by_name;  // ascending byte order
            for (const auto& [name, value] : errors->members()) by_name[name] = &value;
            for (const auto& [name, value] : by_name)
                if (value->is_string()) messages.push_back(name + ": " + value->as_string());
        }
    }

    if (!messages.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (i) joined += "; ";
            joined += messages[i];
        }
        // Masking comes after joining, so field names are covered along with the messages.
        return err(code,
                   "Jira API error (" + std::to_string(status) + "): " + mask_secrets(std::move(joined), secrets));
    }
    // Reached when the body held no usable message, such as a gateway's HTML page. Nothing of the
    // body is quoted, so there is nothing to mask: "Jira API error: HTTP 502 Bad Gateway".
    auto phrase = http::reason_phrase(status);
    return err(code, "Jira API error: HTTP " + std::to_string(status) + " " +
                         std::string(phrase ? *phrase : std::string_view("Unknown")));
}

}  // namespace zentik::jira
