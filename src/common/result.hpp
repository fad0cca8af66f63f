#pragma once
// Errors as values: a command, a storage call or a network call returns either
// its value or the error text that the interface shows unchanged.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zentik {

struct Error {
    std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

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
#define ZK_TRY_ASSIGN_IMPL(tmp, lhs, expr)      \
    auto tmp = (expr);                          \
    if (!tmp.ok()) return std::move(tmp).take_error(); \
    lhs = std::move(tmp).value()
#define ZK_TRY_ASSIGN(lhs, expr) ZK_TRY_ASSIGN_IMPL(ZK_CONCAT(zk_try_, __LINE__), lhs, expr)
#define ZK_TRY(expr)                                        \
    do {                                                    \
        auto zk_status_ = (expr);                           \
        if (!zk_status_.ok()) return std::move(zk_status_).take_error(); \
    } while (0)
