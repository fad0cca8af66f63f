/*
 * Connects calendar accounts through the vendor service, lists and disconnects them, and starts a
 * sync on request. Sign-in takes two commands: calendar_oauth_start returns a device code and an
 * address, and calendar_oauth_poll is called with that code until the status is no longer
 * authorization_pending. An approved poll seals both tokens with the vault before the account row
 * is written, so the database gets them in sealed form. Disconnecting deletes the row first and
 * then tries to revoke a Google token. Views read from the database and results become JSON
 * through the to_json overloads.
 */
#include "commands/calendar.hpp"

#include "common/text.hpp"

#include <chrono>

#include "commands/events.hpp"
#include "commands/json_members.hpp"
#include "commands/vendor_request.hpp"
#include "db/calendar.hpp"
#include "http/client.hpp"
#include "http/reason.hpp"
#include "http/url.hpp"
#include "vault/vault.hpp"

namespace zentik::commands {

namespace {

constexpr std::uint64_t kDefaultExpiresIn = 600;
constexpr std::uint64_t kDefaultInterval = 5;
constexpr std::chrono::seconds kRevokeTimeout{10};

// The match is exact and case-sensitive: "google" passes, "Google" does not.
bool known_provider(const std::string& p) { return p == "google" || p == "microsoft"; }

}  // namespace

void to_json(json::Json& j, const CalendarOauthStart& s) {
    j = json::Json::object();
    j["device_code"] = s.device_code;
    j["authorize_url"] = s.authorize_url;
    j["expires_in"] = s.expires_in;
    j["interval"] = s.interval;
}

void to_json(json::Json& j, const CalendarOauthPollResult& r) {
    j = json::Json::object();
    j["status"] = r.status;
    j["account_id"] = json::or_null(r.account_id);
    j["error_code"] = json::or_null(r.error_code);
    j["error_description"] = json::or_null(r.error_description);
    // Unlike the members above, which are null when empty, this key is left out when there is no
    // code, so readers must test for its presence.
    if (r.code) j["code"] = std::string(error_code_name(*r.code));
}

void to_json(json::Json& j, const CalendarView& c) {
    j = json::Json::object();
    j["id"] = c.id;
    j["external_id"] = c.external_id;
    j["name"] = c.name;
    j["color"] = json::or_null(c.color);
    j["is_primary"] = c.is_primary;
    j["selected"] = c.selected;
    j["last_error"] = json::or_null(c.last_error);
}

void to_json(json::Json& j, const CalendarAccountView& a) {
    j = json::Json::object();
    j["id"] = a.id;
    j["provider"] = a.provider;
    j["label"] = a.label;
    j["needs_reauth"] = a.needs_reauth;
    j["last_sync_at"] = json::or_null(a.last_sync_at);
    j["last_error"] = json::or_null(a.last_error);
    // Whether the account failed as a whole or only some of its calendars did.
    if (a.last_error)
        j["last_error_scope"] = a.last_error_calendars ? "calendars" : "account";
    else
        j["last_error_scope"] = nullptr;
    json::Json cals = json::Json::array();
    for (const auto& c : a.calendars) cals.push_back(c);
    j["calendars"] = std::move(cals);
}

Result<calendar::CalendarSyncReport> calendar_sync_now(Context& ctx) {
    // The time is noted before the run, so a sync that fails still counts as the latest one.
    ctx.state->last_calendar_sync.set(std::chrono::steady_clock::now());
    auto report = calendar::sync_all(ctx.state);
    // The event goes out whether the sync succeeded or not, and carries no data; the outcome is in
    // the returned report. Without a desktop there is nobody to notify.
    if (ctx.desktop) ctx.desktop->emit(kCalendarSynced, nullptr);
    return report;
}

Result<CalendarOauthStart> calendar_oauth_start(Context& ctx, std::string provider) {
    if (!known_provider(provider)) return err(ErrorCode::invalid_args, "invalid_provider");
    auto& st = *ctx.state;
    // A keyring or vault fault shows now, before the user goes to the browser.
    ZK_TRY(vault::vault_for_state(st));
    auto response = st.http_client->send(vendor_post(st, "/api/v1/calendar/oauth/start", {{"provider", provider}}));
    if (!response.ok()) return prefixed("Failed to start calendar sign-in: ", std::move(response).take_error());
    const int status = response->status;
    // These statuses get codes of their own so that a caller can tell them apart without reading
    // the message. They are handled before the body is read, so its content does not matter. A 400
    // gives the same error as the local provider check.
    if (status == 400) return err(ErrorCode::invalid_args, "invalid_provider");
    if (status == 429) return err(ErrorCode::rate_limited, "rate_limited");
    if (status == 503) return err(ErrorCode::oauth_not_configured, "oauth_not_configured");
    if (status < 200 || status > 299) return err("Server error: " + http::status_text(status));
    auto body = read_json_body(*response);
    if (!body.ok()) return std::move(body).take_error();
    CalendarOauthStart start;
    start.device_code = text_member(*body, "device_code").value_or("");
    // A missing address becomes an empty string and still has to pass the https check below,
    // whereas a missing device code is passed on as empty.
    start.authorize_url = text_member(*body, "authorize_url").value_or("");
    start.expires_in = u64_member(*body, "expires_in").value_or(kDefaultExpiresIn);
    start.interval = u64_member(*body, "interval").value_or(kDefaultInterval);
    // The interface opens this address in the browser: only https is taken.
    if (!http::is_https_url(start.authorize_url))
        return err("Failed to start calendar sign-in: the sign-in address is not an https address");
    return start;
}

Result<CalendarOauthPollResult> calendar_oauth_poll(Context& ctx, std::string device_code, std::string provider) {
    if (!known_provider(provider)) return err(ErrorCode::invalid_args, "invalid_provider");
    auto& st = *ctx.state;
    auto response =
        st.http_client->send(vendor_post(st, "/api/v1/calendar/oauth/poll", {{"device_code", device_code}}));
    if (!response.ok()) return prefixed("Failed to poll calendar sign-in: ", std::move(response).take_error());
    // A cut answer or a time-out is the poll's own transport failure, whatever the status.
    if (auto broken = broken_transfer("Failed to poll calendar sign-in: ", *response)) return std::move(*broken);
    const int status = response->status;
    if (status != 200) {
        // The body of a refusal is optional extra detail. If it cannot be read or parsed, the
        // value keeps its default and the status alone decides, so a 428 with an HTML page still
        // means authorization_pending.
        json::Value body;
        if (auto text = response->text(); text.ok()) {
            if (auto parsed = json::parse(*text); parsed.ok()) body = std::move(parsed).value();
        }
        switch (status) {
            case 428: return CalendarOauthPollResult{"authorization_pending", {}, {}, {}, {}};
            // The user's or provider's refusal is a result, not an error, and its details are
            // passed on. A description containing AADSTS65001 also sets consent_required, so the
            // interface can tell this case from a plain refusal.
            case 403: {
                CalendarOauthPollResult denied{
                    "denied", {}, text_member(body, "error_code"), text_member(body, "error_description"), {}};
                // Microsoft's refusal for a tenant whose admin must approve the app first.
                if (denied.error_description && denied.error_description->find("AADSTS65001") != std::string::npos)
                    denied.code = ErrorCode::consent_required;
                return denied;
            }
            case 410: return CalendarOauthPollResult{"expired", {}, {}, {}, {}};
            case 404: return CalendarOauthPollResult{"invalid", {}, {}, {}, {}};
            default: return err("Server error: " + std::to_string(status));
        }
    }
    auto body = read_json_body(*response);
    if (!body.ok()) return std::move(body).take_error();
    // The answer's provider wins over the argument, which fills in only when the answer names
    // none. It is checked again because this value is stored with the account, and a bad one is
    // the server's fault, hence invalid_answer and not invalid_args.
    const std::string granted = text_member(*body, "provider").value_or(provider);
    if (!known_provider(granted)) return err(ErrorCode::invalid_answer, "invalid_provider");
    const std::string access = text_member(*body, "access_token").value_or("");
    const std::string refresh = text_member(*body, "refresh_token").value_or("");
    const std::string label(text::trim_ascii(text_member(*body, "account_label").value_or("")));
    const std::int64_t expires_in = i64_member(*body, "expires_in").value_or(3600);
    // Missing and empty tokens look the same here, and both are needed: an account is not stored
    // with one of them lacking.
    if (access.empty() || refresh.empty())
        return err(ErrorCode::invalid_answer, "Server returned an incomplete token response");

    ZK_TRY_ASSIGN(auto vault, vault::vault_for_state(st));
    // Both tokens are sealed before the database is touched, so a vault failure leaves no
    // half-written account.
    ZK_TRY_ASSIGN(auto sealed_access, vault->seal(access));
    ZK_TRY_ASSIGN(auto sealed_refresh, vault->seal(refresh));
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(st.clock->now().time_since_epoch()).count();
    // A blank label gives no external id, and the provider name serves as the label: an empty
    // account_label from google is stored as label "google" with no external id.
    std::optional<std::string> external_id;
    if (!label.empty()) external_id = label;
    // The last value is the expiry as an absolute time in seconds: at 1700000000 with 3600 to go
    // it is 1700003600. The addition saturates because expires_in comes from the server, and a
    // huge value would overflow a signed integer.
    ZK_TRY_ASSIGN(auto account_id, db::calendar::upsert_account(
                                       *st.pool, {granted, label.empty() ? granted : label, external_id, sealed_access,
                                                  sealed_refresh, datetime::saturating_add(now, expires_in)}));
    if (!account_id) return err("Calendar account was not stored");
    return CalendarOauthPollResult{"approved", *account_id, {}, {}, {}};
}

// Asking for the status succeeds with the word "unavailable", while connecting fails with the same
// word, so the interface can ask without handling an error.
Result<std::string> calendar_apple_status(Context&) { return std::string("unavailable"); }

Status calendar_apple_connect(Context&) { return err("unavailable"); }

Result<std::vector<CalendarAccountView>> calendar_list_accounts(Context& ctx) {
    auto& pool = *ctx.state->pool;
    ZK_TRY_ASSIGN(auto accounts, db::calendar::accounts(pool));
    ZK_TRY_ASSIGN(auto calendars, db::calendar::calendars(pool));
    std::vector<CalendarAccountView> out;
    out.reserve(accounts.size());
    for (auto& a : accounts) {
        // The row is moved into the view first; from here on the id must be read from v, not from
        // the moved-from a.
        CalendarAccountView v{std::move(a), {}};
        for (auto& c : calendars) {
            // The owner is compared before the calendar is moved out. A calendar whose account is
            // not in the list is left out of the result.
            if (c.account_id != v.id) continue;
            v.calendars.push_back(CalendarView{std::move(c)});
        }
        out.push_back(std::move(v));
    }
    return out;
}

Status calendar_set_calendar_selected(Context& ctx, std::int64_t calendar_id, bool selected) {
    ZK_TRY_ASSIGN(auto changed, db::calendar::set_selected(*ctx.state->pool, calendar_id, selected));
    // No changed row is taken to mean that the id is unknown.
    if (changed == 0) return err("Calendar not found");
    return ok_status();
}

Status calendar_disconnect(Context& ctx, std::int64_t account_id) {
    auto& st = *ctx.state;
    // Deleting hands back the removed row, which is the last place to get the sealed refresh token
    // needed for the revocation below.
    ZK_TRY_ASSIGN(auto removed, db::calendar::remove_account(*st.pool, account_id));
    if (!removed) return err("Calendar account not found");
    const auto& sealed = removed->refresh_token_enc;
    // From here on every way out is a success: the account is already gone locally, so a closed
    // vault or a token that cannot be opened merely skips the revocation.
    if (removed->provider != "google" || !sealed) return ok_status();
    auto vault = vault::vault_for_state(st);
    if (!vault.ok()) return ok_status();
    auto token = (*vault)->open(*sealed);
    if (!token.ok()) return ok_status();
    // The token travels in the form body, never in the address, so it stays
    // out of proxy and server logs. The outcome does not matter: the account is gone.
    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.google_revoke;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The token must be encoded for a form body: a raw plus sign would be read as a space, and an
    // ampersand would end the field.
    request.body = "token=" + http::encode_query_component(*token);
    request.carries_credentials = true;
    // Ten seconds, passed on as 10000 milliseconds, limit how long an unresponsive server can hold
    // up the disconnect.
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRevokeTimeout);
    (void)st.http_client->send(request);
    return ok_status();
}

}  // namespace zentik::commands
