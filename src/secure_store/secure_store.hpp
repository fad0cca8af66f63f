#pragma once
// Secrets in the desktop keyring (Secret Service), one entry per name under
// the service "zentik-time-tracker"; long values are split into chunks.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace zentik::secure_store {

inline constexpr const char* kService = "zentik-time-tracker";

// One flat keyring: entry name -> value, under our service. Errors carry the
// backend's own description; SecureStore adds the user-facing prefix.
class RawKeyring {
public:
    virtual ~RawKeyring() = default;
    virtual Result<std::optional<std::string>> get(const std::string& name) = 0;
    virtual Status set(const std::string& name, const std::string& value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual Status remove(const std::string& name) = 0;
};

// The Secret Service over libsecret: items of the default collection, found by
// the attributes "service" and "entry"; a write replaces the item of the pair.
std::shared_ptr<RawKeyring> libsecret_keyring(std::string service = kService);

// An in-memory keyring for tests and `zentik-invoke --memory-keyring`,
// with switches to make operations fail.
class MemoryKeyring : public RawKeyring {
public:
    Result<std::optional<std::string>> get(const std::string& name) override;
    Status set(const std::string& name, const std::string& value) override;
    Status remove(const std::string& name) override;

    std::map<std::string, std::string> entries() const;
    void fail_get(bool on) {
        std::lock_guard l(m_);
        fail_get_ = on;
    }
    void fail_set(bool on) {
        std::lock_guard l(m_);
        fail_set_ = on;
    }
    void fail_remove(bool on) {
        std::lock_guard l(m_);
        fail_remove_ = on;
    }
    // Count of set/remove calls, to show what an operation touched.
    int writes() const {
        std::lock_guard l(m_);
        return writes_;
    }

private:
    mutable std::mutex m_;
    std::map<std::string, std::string> entries_;
    bool fail_get_ = false, fail_set_ = false, fail_remove_ = false;
    int writes_ = 0;
};

// Whole values by entry name. Values over 1000 characters are spread over
// chunk entries (see chunking.hpp); readers only ever see whole values. No
// state and no lock of its own: every call talks to the keyring afresh.
class SecureStore {
public:
    explicit SecureStore(std::shared_ptr<RawKeyring> keyring);
    // The value, or none when the entry does not exist.
    Result<std::optional<std::string>> get_secret(const std::string& name);
    // Creates or replaces the entry. A failure part-way through a chunked
    // write leaves what was written; nothing is rolled back.
    Status set_secret(const std::string& name, const std::string& value);
    // Removes the entry and its chunks; a missing entry is no error.
    Status delete_secret(const std::string& name);

private:
    Result<std::optional<std::string>> raw_get(const std::string& name);
    Status raw_set(const std::string& name, const std::string& value);
    Status raw_delete(const std::string& name);
    // Removes chunk entries first, first + 1, ... (below `limit` when given),
    // stopping at the first one that is absent or cannot be read. Never fails.
    void delete_chunks_from(const std::string& name, std::uint64_t first,
                            std::optional<std::uint64_t> limit = std::nullopt);

    std::shared_ptr<RawKeyring> keyring_;
};

}  // namespace zentik::secure_store
