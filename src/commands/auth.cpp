/*
 * Relays the device sign-in to the vendor service and keeps the resulting session. The start call
 * fetches the codes and an address; a poll call sends the device code once and turns the HTTP
 * status into a status word. Neither stores anything: the token and the e-mail are written by
 * auth_save_token, to the keyring and the settings table. Loading needs both halves, and logout
 * removes the token first, then the e-mail, then clears the session caches.
 */
#include "commands/auth.hpp"

#include "commands/json_members.hpp"
#include "commands/vendor_request.hpp"
#include "db/settings.hpp"
#include "http/client.hpp"
#include "http/reason.hpp"
#include "http/url.hpp"

namespace zentik::commands {

namespace {

// Used when the answer leaves out expires_in or interval. DeviceFlowStart in the header has the
// same two numbers as its member defaults, so change them together.
constexpr std::uint64_t kDefaultExpiresIn = 600;
constexpr std::uint64_t kDefaultInterval = 5;
constexpr const char* kClientName = "Zentik Time Tracker";

}  // namespace

void to_json(json::Json& j, const DeviceFlowStart& s) {
    j = json::Json::object();
    j["device_code"] = s.device_code;
    j["user_code"] = s.user_code;
    j["verification_url"] = s.verification_url;
    j["expires_in"] = s.expires_in;
    j["interval"] = s.interval;
}

// An absent token or e-mail is written as null, not left out, so the interface finds the same
// three keys for every status.
void to_json(json::Json& j, const DevicePollResult& r) {
    j = json::Json::object();
    j["status"] = r.status;
    j["token"] = r.token ? json::Json(*r.token) : json::Json(nullptr);
    j["email"] = r.email ? json::Json(*r.email) : json::Json(nullptr);
}

void to_json(json::Json& j, const AuthToken& t) {
    j = json::Json::object();
    j["token"] = t.token;
    j["email"] = t.email;
}

Result<DeviceFlowStart> auth_start_device_flow(Context& ctx) {
    auto& st = *ctx.state;
    auto response = st.http_client->send(vendor_post(st, "/api/v1/auth/device", {{"client_name", kClientName}}));
    // Failures are sorted from the outside in: no answer, a broken transfer, a status outside 200
    // to 299, and then the JSON. Parsing first could hide a 503 behind a JSON error.
    if (!response.ok()) return prefixed("Failed to start device flow: ", std::move(response).take_error());
    if (auto broken = broken_transfer("Failed to start device flow: ", *response)) return std::move(*broken);
    if (response->status < 200 || response->status > 299)
        return err("Server error: " + http::status_text(response->status));
    ZK_TRY_ASSIGN(auto body, read_json_body(*response));

    DeviceFlowStart start;
    start.device_code = text_member(body, "device_code").value_or("");
    start.user_code = text_member(body, "user_code").value_or("");
    start.verification_url = text_member(body, "verification_url").value_or("");
    start.expires_in = u64_member(body, "expires_in").value_or(kDefaultExpiresIn);
    start.interval = u64_member(body, "interval").value_or(kDefaultInterval);
    // The interface opens this address in the browser. An empty one is passed
    // on (the interface has nothing to open); anything else must be https.
    if (!start.verification_url.empty() && !http::is_https_url(start.verification_url))
        return err("Failed to start device flow: the verification address is not an https address");
    return start;
}

Result<DevicePollResult> auth_poll_device_token(Context& ctx, std::string device_code) {
    auto& st = *ctx.state;
    auto response = st.http_client->send(vendor_post(st, "/api/v1/auth/device/token", {{"device_code", device_code}}));
    if (!response.ok()) return prefixed("Failed to poll device token: ", std::move(response).take_error());
    // A cut answer or a time-out is the poll's own transport failure; an
    // answer that came whole is read as JSON whatever its status.
    if (auto broken = broken_transfer("Failed to poll device token: ", *response)) return std::move(*broken);
    if (auto redirect = http::redirect_refusal("Server", response->status)) return err(*redirect);
    // This runs before the status is looked at, so a 428 whose body cannot be read as JSON returns
    // an error, not authorization_pending.
    ZK_TRY_ASSIGN(auto body, read_json_body(*response));
    switch (response->status) {
        case 200: return DevicePollResult{"approved", text_member(body, "token"), text_member(body, "email")};
        case 404: return DevicePollResult{"invalid", std::nullopt, std::nullopt};
        case 410: return DevicePollResult{"expired", std::nullopt, std::nullopt};
        case 428: return DevicePollResult{"authorization_pending", std::nullopt, std::nullopt};
        // Other statuses pass on the server's own word: a 400 with status "slow_down" gives
        // slow_down, and a 500 without that member gives error.
        default: return DevicePollResult{text_member(body, "status").value_or("error"), std::nullopt, std::nullopt};
    }
}

Status auth_save_token(Context& ctx, std::string token, std::string email) {
    auto& st = *ctx.state;
    // The token goes first: if the keyring refuses it, the call returns here and the stored e-mail
    // stays as it was.
    ZK_TRY(st.secrets->set_secret(kSessionTokenEntry, token));
    return db::settings::set(*st.pool, kSessionEmailKey, email);
}

Result<std::optional<AuthToken>> auth_load_token(Context& ctx) {
    auto& st = *ctx.state;
    ZK_TRY_ASSIGN(auto token, st.secrets->get_secret(kSessionTokenEntry));
    ZK_TRY_ASSIGN(auto email, db::settings::get(*st.pool, kSessionEmailKey));
    // Half a session counts as signed out, not as an error, so a save that stored the token but
    // failed on the e-mail loads as empty when no earlier e-mail is there.
    if (!token || !email) return std::optional<AuthToken>{};
    return std::optional<AuthToken>(AuthToken{std::move(*token), std::move(*email)});
}

Status auth_logout(Context& ctx) {
    auto& st = *ctx.state;
    // A token left in the keyring is a session still there: the sign-out fails
    // as a whole and leaves the e-mail too, so the account still reads signed in.
    auto removed = st.secrets->delete_secret(kSessionTokenEntry);
    if (!removed.ok())
        return prefixed("Failed to delete " + std::string(kSessionTokenEntry) + ": ", std::move(removed).take_error());
    // If this fails the token is already gone, so auth_load_token reports no session even with the
    // e-mail left behind. The caches are cleared once both are removed.
    ZK_TRY(db::settings::remove(*st.pool, kSessionEmailKey));
    st.clear_session_caches();
    return ok_status();
}

}  // namespace zentik::commands
