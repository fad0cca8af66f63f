#pragma once
// The command dispatcher: one table of name -> handler with its run mode.
// A handler is a plain function `Result<T> f(Context&, Args...)`; the table
// entry names its argument keys and kinds, and the adapter below decodes them
// in order and turns the result into JSON.
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/context.hpp"
#include "commands/reply.hpp"
#include "common/result.hpp"
#include "json/value.hpp"

namespace zentik::commands {

enum class RunMode { Dispatcher, Task };

using ReplyFn = std::function<void(Reply)>;
using Handler = Reply (*)(Context&, const Body&, std::string_view command);

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    Handler handler;
};

// A compile-time argument key.
template <std::size_t N>
struct Key {
    char text[N]{};
    constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// One declared argument: its key and kind.
template <Key K, class S>
struct A {
    using kind = S;
    static constexpr std::string_view key() { return K.view(); }
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Result values to JSON: records provide `void to_json(json::Json&, const T&)`;
// a command that writes its reply as text returns json::Rendered.
template <class T>
json::Json to_json_value(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, json::Json>) {
        return std::forward<T>(v);
    } else if constexpr (detail::is_optional<U>::value) {
        if (!v) return nullptr;
        return to_json_value(*std::forward<T>(v));
    } else {
        return json::Json(std::forward<T>(v));
    }
}

template <class T>
Reply to_reply(Result<T> r) {
    if (!r.ok()) return std::move(r).take_error();
    if constexpr (std::is_same_v<T, json::Rendered>)
        return Reply(std::move(r).value());
    else
        return to_json_value(std::move(r).value());
}
inline Reply to_reply(Status s) {
    if (!s.ok()) return std::move(s).take_error();
    return json::Json(nullptr);
}

namespace detail {

template <auto Fn, class... As, std::size_t... I>
Reply run(Context& ctx, const Body& body, [[maybe_unused]] std::string_view command, std::index_sequence<I...>) {
    std::tuple<std::optional<typename As::kind::type>...> values;
    [[maybe_unused]] std::optional<Error> failure;
    // Decode in declaration order; stop at the first failure.
    (
        [&] {
            if (failure) return;
            auto r = decode_arg<typename As::kind>(body, command, As::key());
            if (!r.ok())
                failure = std::move(r).take_error();
            else
                std::get<I>(values).emplace(std::move(r).value());
        }(),
        ...);
    if (failure) return std::move(*failure);
    return to_reply(Fn(ctx, std::move(*std::get<I>(values))...));
}

}  // namespace detail

// The handler adapter for a command `Fn(Context&, As::kind::type...)`.
template <auto Fn, class... As>
Reply invoke(Context& ctx, const Body& body, std::string_view command) {
    return detail::run<Fn, As...>(ctx, body, command, std::index_sequence_for<As...>{});
}

template <auto Fn, class... As>
constexpr CommandEntry command(std::string_view name, RunMode mode) {
    return CommandEntry{name, mode, &invoke<Fn, As...>};
}

// Every command of the application.
const std::vector<CommandEntry>& command_table();

// "Command {} not found"
std::string not_found_error(std::string_view name);

class Dispatcher {
public:
    explicit Dispatcher(const std::vector<CommandEntry>& table = command_table());

    // Runs the named command: inline for dispatcher commands (the reply is sent
    // before this returns), as a detached task on ctx.runtime otherwise.
    // Returns false only when the name is not a command; nothing is replied then.
    bool dispatch(std::string_view name, Body body, Context ctx, ReplyFn reply) const;

    const CommandEntry* find(std::string_view name) const;
    std::vector<std::string_view> names() const;

private:
    std::vector<CommandEntry> entries_;
    std::vector<std::pair<std::string_view, std::size_t>> index_;  // sorted by name
};

}  // namespace zentik::commands
