#pragma once
// Errors as values: a command, a storage call or a network call returns either
// its value or an error: the text that the interface shows unchanged, and a
// code that the interface decides on (it never looks at the words).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zentik {

// A small closed set, set where the error starts. It names only what the
// interface has a decision for; everything else is `internal` and is shown
// as it is.
enum class ErrorCode {
    internal,
    invalid_args,          // the call's own arguments can never succeed
    database_busy,         // SQLite's write lock was held (BUSY, LOCKED): worth one retry
    database,              // any other SQLite failure
    keyring,               // the secret service refused or failed
    vault,                 // the vault key or a sealed value is unusable
    rate_limited,          // a partner answered 429: too many attempts
    oauth_not_configured,  // the vendor service has no OAuth set up (503)
    invalid_answer,        // a partner's answer lacks what it must hold
    consent_required,      // Microsoft wants an admin's approval (AADSTS65001)
    unauthorized,          // Jira refused the credentials (401)
    not_found,             // Jira has no such thing at the address (404)
    network,               // no answer came: the host, the connection or the time ran out
};

// Every code with its name on the wire, in declaration order.
inline constexpr std::array<std::pair<ErrorCode, std::string_view>, 13> kErrorCodes{{
    {ErrorCode::internal, "internal"},
    {ErrorCode::invalid_args, "invalid_args"},
    {ErrorCode::database_busy, "database_busy"},
    {ErrorCode::database, "database"},
    {ErrorCode::keyring, "keyring"},
    {ErrorCode::vault, "vault"},
    {ErrorCode::rate_limited, "rate_limited"},
    {ErrorCode::oauth_not_configured, "oauth_not_configured"},
    {ErrorCode::invalid_answer, "invalid_answer"},
    {ErrorCode::consent_required, "consent_required"},
    {ErrorCode::unauthorized, "unauthorized"},
    {ErrorCode::not_found, "not_found"},
    {ErrorCode::network, "network"},
}};

static_assert(
    [] {
        for (std::size_t i = 0; i < kErrorCodes.size(); ++i)
            if (static_cast<std::size_t>(kErrorCodes[i].first) != i) return false;
        return true;
    }(),
    "kErrorCodes lists every code once, in declaration order");

constexpr std::string_view error_code_name(ErrorCode code) {
    for (const auto& [c, name] : kErrorCodes)
        if (c == code) return name;
    return "internal";
}

// The code a stored wire name stands for; none for a name this build does not know.
constexpr std::optional<ErrorCode> error_code_named(std::string_view name) {
    for (const auto& [c, n] : kErrorCodes)
        if (n == name) return c;
    return std::nullopt;
}

struct Error {
    std::string message;
    ErrorCode code = ErrorCode::internal;
};

inline Error err(std::string message) { return Error{std::move(message)}; }
inline Error err(ErrorCode code, std::string message) { return Error{std::move(message), code}; }

// The same failure told after some context: the text grows, the code stays.
inline Error prefixed(std::string_view context, Error e) {
    e.message.insert(0, context);
    return e;
}

// The same failure told in other words made from its own text (`reword`
// takes the text, gives the new one): the code stays.
template <class Reword>
Error reworded(Error e, Reword reword) {
    e.message = reword(e.message);
    return e;
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(v_).message; }
    ErrorCode code() const { return std::get<1>(v_).code; }
    Error take_error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

// Result of an operation that yields nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : e_(std::move(e)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return e_->message; }
    ErrorCode code() const { return e_->code; }
    Error take_error() && { return std::move(*e_); }

private:
    std::optional<Error> e_;
};

using Status = Result<void>;

inline Status ok_status() { return Status{}; }

}  // namespace zentik

// Propagate the error of an expression that yields a Result, else bind its value.
#define ZK_CONCAT_INNER(a, b) a##b
#define ZK_CONCAT(a, b) ZK_CONCAT_INNER(a, b)
#define ZK_TRY_ASSIGN_IMPL(tmp, lhs, expr)             \
    auto tmp = (expr);                                 \
    if (!tmp.ok()) return std::move(tmp).take_error(); \
    lhs = std::move(tmp).value()
#define ZK_TRY_ASSIGN(lhs, expr) ZK_TRY_ASSIGN_IMPL(ZK_CONCAT(zk_try_, __LINE__), lhs, expr)
#define ZK_TRY(expr)                                                     \
    do {                                                                 \
        auto zk_status_ = (expr);                                        \
        if (!zk_status_.ok()) return std::move(zk_status_).take_error(); \
    } while (0)
