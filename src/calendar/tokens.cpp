/*
 * Hands out a calendar account's access token, from the sealed copy in the database while it lasts
 * and from the vendor's refresh service after that. StateTokens is the entry point: it can expire
 * the stored token first, and then ensure_fresh_access_token checks the cache, takes
 * calendar_token_lock, checks again and renews. Tokens are opened and sealed by the vault and are
 * stored only in sealed form. When the grant is lost, the account is flagged and kNeedsReauth is
 * returned, and callers compare that text exactly.
 */
#include "calendar/tokens.hpp"

#include <chrono>

#include "http/client.hpp"
#include "json/value.hpp"

namespace zentik::calendar {

namespace {

constexpr std::int64_t kMinLifeSecs = 60;
// Used when the refresh response gives no usable expires_in.
constexpr std::int64_t kDefaultLifeSecs = 3600;
constexpr std::chrono::seconds kRefreshTimeout{30};

std::int64_t unix_now(const state::AppState& st) {
    return std::chrono::duration_cast<std::chrono::seconds>(st.clock->now().time_since_epoch()).count();
}

// If the flag cannot be stored, the caller gets the database error and not kNeedsReauth.
Result<std::string> needs_reauth(db::Pool& pool, std::int64_t account_id) {
    ZK_TRY(db::calendar::flag_needs_reauth(pool, account_id));
    return err(kNeedsReauth);
}

}  // namespace

Result<TokenRow> read_token_row(db::Pool& pool, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto row, db::calendar::read_tokens(pool, account_id));
    if (!row) return err(kAccountNotFound);
    return std::move(*row);
}

// Has three results: a token to use, an empty optional that asks for a renewal, or an error. A
// flagged account stops here, so no renewal is tried for it.
Result<std::optional<std::string>> fresh_cached_token(const TokenRow& row, const vault::Vault& vault, db::Pool& pool,
                                                      std::int64_t account_id, std::int64_t now_unix) {
    if (row.needs_reauth) return err(kNeedsReauth);
    // With 60 s left the token is still used, and with 59 s it is renewed. A token without a
    // stored expiry counts as expired.
    if (!row.access_token_enc || !row.token_expires_at || *row.token_expires_at - now_unix < kMinLifeSecs)
        return std::optional<std::string>();
    auto opened = vault.open(*row.access_token_enc);
    if (opened.ok()) return std::optional<std::string>(std::move(opened).value());
    // A token the vault cannot open (the key was replaced) is a lost grant.
    ZK_TRY(db::calendar::flag_needs_reauth(pool, account_id));
    return err(kNeedsReauth);
}

Result<std::string> ensure_fresh_access_token(state::AppState& st, std::int64_t account_id) {
    ZK_TRY_ASSIGN(auto vault, vault::vault_for_state(st));
    {
        // A first look without the lock, so callers with a fresh token do not wait for another
        // account's renewal.
        ZK_TRY_ASSIGN(auto row, read_token_row(*st.pool, account_id));
        ZK_TRY_ASSIGN(auto cached, fresh_cached_token(row, *vault, *st.pool, account_id, unix_now(st)));
        if (cached) return std::move(*cached);
    }

    // One renewal at a time; a caller that waited finds its neighbour's token here.
    std::lock_guard lock(st.calendar_token_lock);
    // The row must be read again under the lock. A renewal that finished meanwhile may have
    // replaced the refresh token too, and the earlier row would send the old one.
    ZK_TRY_ASSIGN(auto row, read_token_row(*st.pool, account_id));
    ZK_TRY_ASSIGN(auto cached, fresh_cached_token(row, *vault, *st.pool, account_id, unix_now(st)));
    if (cached) return std::move(*cached);
    if (!row.refresh_token_enc) return needs_reauth(*st.pool, account_id);
    auto refresh_token = vault->open(*row.refresh_token_enc);
    if (!refresh_token.ok()) return needs_reauth(*st.pool, account_id);

    json::Json body = json::Json::object();
    body["provider"] = row.provider;
    body["refresh_token"] = *refresh_token;
    http::Request request;
    request.method = "POST";
    request.url = st.endpoints.vendor + "/api/v1/calendar/oauth/refresh";
    request.headers = {{"Content-Type", "application/json"}};
    // Invalid UTF-8 is replaced here, where the default handler would throw.
    request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    request.carries_credentials = true;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshTimeout);
    auto response = st.http_client->send(request);
    if (!response.ok()) return prefixed("Failed to refresh calendar token: ", std::move(response).take_error());
    // Only 401 is treated as a lost grant. Another status outside 200 to 299 becomes a text such
    // as "refresh_failed:503", which the sync pass recognises by its prefix and answers with a
    // back-off.
    if (response->status == 401) return needs_reauth(*st.pool, account_id);
    if (response->status < 200 || response->status > 299)
        return err(std::string(kRefreshFailedPrefix) + std::to_string(response->status));
    auto text = response->text();
    if (!text.ok()) return prefixed("Failed to refresh calendar token: ", std::move(text).take_error());
    auto parsed = json::parse(*text);
    if (!parsed.ok()) return prefixed("Failed to parse refresh response: ", std::move(parsed).take_error());

    std::string access;
    std::optional<std::string> new_refresh;
    std::int64_t expires_in = kDefaultLifeSecs;
    if (const auto* v = parsed->find("access_token"); v && v->is_string()) access = v->as_string();
    if (access.empty()) return err("Refresh returned an incomplete token response");
    // A missing or empty refresh_token leaves new_refresh unset, so store_tokens is told that
    // there is no new one.
    if (const auto* v = parsed->find("refresh_token"); v && v->is_string() && !v->as_string().empty())
        new_refresh = v->as_string();
    // Only whole numbers that fit a signed 64-bit value are taken. A string, a fraction or a
    // larger number keeps the default of 3600.
    if (const auto* v = parsed->find("expires_in")) {
        if (v->kind() == json::Value::Kind::Int)
            expires_in = v->as_int();
        else if (v->kind() == json::Value::Kind::UInt && v->as_uint() <= static_cast<std::uint64_t>(INT64_MAX))
            expires_in = static_cast<std::int64_t>(v->as_uint());
    }

    // Both tokens are sealed before anything is written, so a sealing error leaves the stored row
    // untouched.
    ZK_TRY_ASSIGN(auto sealed_access, vault->seal(access));
    std::optional<std::string> sealed_refresh;
    if (new_refresh) {
        ZK_TRY_ASSIGN(sealed_refresh, vault->seal(*new_refresh));
    }
    // Counted from the time after the response arrived. The saturating sum keeps a huge expires_in
    // from wrapping round to a time in the past.
    const std::int64_t expires_at = datetime::saturating_add(unix_now(st), expires_in);
    ZK_TRY_ASSIGN(auto changed,
                  db::calendar::store_tokens(*st.pool, account_id, sealed_access, sealed_refresh, expires_at));
    // No row changed, so the account was removed while the request was running, and the new token
    // is not handed out.
    if (changed == 0) return err(kAccountNotFound);
    return access;
}

Result<std::string> StateTokens::access_token(bool force_refresh) {
    // Calendar.app accounts exist only on another platform and have no token here.
    if (provider_ == "apple") return err(kAppleNoToken);
    // Expiring the stored token makes the cached checks miss, which leads to a renewal. If another
    // caller renews before this one gets the lock, that new token is used.
    if (force_refresh) {
        ZK_TRY(db::calendar::expire_token(*state_->pool, account_id_));
    }
    return ensure_fresh_access_token(*state_, account_id_);
}

// Gives an empty list when the vault or the row is unavailable, and leaves out a token that cannot
// be opened. Callers cannot tell this from an account without tokens.
std::vector<std::string> StateTokens::held_secrets() {
    std::vector<std::string> out;
    auto vault = vault::vault_for_state(*state_);
    auto row = read_token_row(*state_->pool, account_id_);
    if (!vault.ok() || !row.ok()) return out;
    for (const auto* sealed : {&row->access_token_enc, &row->refresh_token_enc}) {
        if (!*sealed) continue;
        if (auto opened = (*vault)->open(**sealed); opened.ok()) out.push_back(std::move(opened).value());
    }
    return out;
}

}  // namespace zentik::calendar
