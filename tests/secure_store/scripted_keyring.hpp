#pragma once
// A keyring over MemoryKeyring that logs every call ("get x", "set x",
// "remove x") and fails the calls it is told to, by operation and entry name.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "secure_store/secure_store.hpp"

namespace zentik::secure_store::testing {

class ScriptedKeyring : public RawKeyring {
public:
    explicit ScriptedKeyring(std::shared_ptr<MemoryKeyring> inner) : inner_(std::move(inner)) {}

    // `call` is "get x", "set x" or "remove x".
    void fail(const std::string& call) { failing_.insert(call); }
    const std::vector<std::string>& log() const { return log_; }
    void clear_log() { log_.clear(); }

    Result<std::optional<std::string>> get(const std::string& name) override {
        if (auto e = note("get " + name)) return *e;
        return inner_->get(name);
    }
    Status set(const std::string& name, const std::string& value) override {
        if (auto e = note("set " + name)) return *e;
        return inner_->set(name, value);
    }
    Status remove(const std::string& name) override {
        if (auto e = note("remove " + name)) return *e;
        return inner_->remove(name);
    }

private:
    std::optional<Error> note(const std::string& call) {
        log_.push_back(call);
        if (failing_.count(call)) return err("scripted failure of " + call);
        return std::nullopt;
    }

    std::shared_ptr<MemoryKeyring> inner_;
    std::set<std::string> failing_;
    std::vector<std::string> log_;
};

}  // namespace zentik::secure_store::testing
