#pragma once
// Access tokens of calendar accounts: handed out from the sealed copy while it
// has time left, renewed through the vendor service otherwise (one renewal at
// a time across all accounts), and the account flagged when the grant is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "db/calendar.hpp"
#include "db/pool.hpp"
#include "state/app_state.hpp"
#include "vault/vault.hpp"

namespace zentik::calendar {

inline constexpr const char* kNeedsReauth = "needs_reauth";
inline constexpr const char* kRefreshFailedPrefix = "refresh_failed:";
inline constexpr const char* kAccountNotFound = "Calendar account not found";
inline constexpr const char* kAppleNoToken = "Calendar.app accounts have no access token";

class TokenSource {
public:
    virtual ~TokenSource() = default;
    // The access token, or an error text ("needs_reauth", "refresh_failed:{}", ...).
    virtual Result<std::string> access_token(bool force_refresh) = 0;
    // Every token the account holds (access and refresh), to be masked in
    // the provider's texts; none when they cannot be read.
    virtual std::vector<std::string> held_secrets() { return {}; }
};

using TokenRow = db::calendar::AccountTokens;

// The account's tokens; kAccountNotFound when there is no such account.
Result<TokenRow> read_token_row(db::Pool& pool, std::int64_t account_id);
// The stored token when it has at least 60 s left, none when it must be renewed.
Result<std::optional<std::string>> fresh_cached_token(const TokenRow& row, const vault::Vault& vault, db::Pool& pool,
                                                      std::int64_t account_id, std::int64_t now_unix);
// Steps after the forced reset: cached checks, the lock, the renewal and its write-back.
Result<std::string> ensure_fresh_access_token(state::AppState& st, std::int64_t account_id);

class StateTokens final : public TokenSource {
public:
    StateTokens(std::string provider, std::shared_ptr<state::AppState> state, std::int64_t account_id)
        : provider_(std::move(provider)), state_(std::move(state)), account_id_(account_id) {}
    Result<std::string> access_token(bool force_refresh) override;
    std::vector<std::string> held_secrets() override;

private:
    std::string provider_;
    std::shared_ptr<state::AppState> state_;
    std::int64_t account_id_;
};

}  // namespace zentik::calendar
