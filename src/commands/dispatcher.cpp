/*
 * Finds a command by name and runs its handler, either on the calling thread or as a task on the
 * runtime. The constructor copies the table and builds a sorted index over it, which find
 * searches. Either way the handler goes through run_guarded, so an exception becomes an error
 * reply that names the command.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

namespace zentik::commands {

std::string not_found_error(std::string_view name) {
    std::string out = "Command ";
    out.append(name).append(" not found");
    return out;
}

Dispatcher::Dispatcher(const std::vector<CommandEntry>& table) : entries_(table) {
    // The index stores positions, not pointers, so it stays right when a Dispatcher is copied, and
    // entries_ keeps the table's order for names().
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace_back(entries_[i].name, i);
    std::sort(index_.begin(), index_.end());
}

const CommandEntry* Dispatcher::find(std::string_view name) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), name,
                               [](const auto& e, std::string_view n) { return e.first < n; });
    // lower_bound gives the first name not below the one sought, which may be a different command.
    if (it == index_.end() || it->first != name) return nullptr;
    return &entries_[it->second];
}

std::vector<std::string_view> Dispatcher::names() const {
    std::vector<std::string_view> out;
    for (const auto& e : entries_) out.push_back(e.name);
    return out;
}

namespace {

// Commands report failures as values; this only catches what escapes a library
// (an allocation failure, a JSON library exception), so that the page still
// gets its one reply and the worker thread survives.
Reply run_guarded(const CommandEntry& entry, Context& ctx, const Body& body) {
    try {
        return entry.handler(ctx, body, entry.name);
    } catch (const std::exception& e) {
        return err(std::string(entry.name) + " failed: " + e.what());
    } catch (...) {
        return err(std::string(entry.name) + " failed");
    }
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, Body body, Context ctx, ReplyFn reply) const {
    const CommandEntry* entry = find(name);
    if (!entry) return false;
    if (entry->mode == RunMode::Dispatcher) {
        reply(run_guarded(*entry, ctx, body));
        return true;
    }
    // This copy keeps the runtime alive during spawn, as ctx is moved into the task.
    auto runtime = ctx.runtime;
    // entry points into entries_, so the dispatcher must outlive the tasks it starts.
    runtime->spawn([entry, body = std::move(body), ctx = std::move(ctx), reply = std::move(reply)]() mutable {
        reply(run_guarded(*entry, ctx, body));
    });
    return true;
}

}  // namespace zentik::commands
