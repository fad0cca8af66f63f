/*
 * Keeps the entries in a map under one mutex and tests the failure switches before touching the
 * map, so a refused call changes no entry.
 */
#include "secure_store/secure_store.hpp"

namespace zentik::secure_store {

Result<std::optional<std::string>> MemoryKeyring::get(const std::string& name) {
    std::lock_guard l(m_);
    if (fail_get_) return err("the in-memory keyring refused to read");
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

Status MemoryKeyring::set(const std::string& name, const std::string& value) {
    std::lock_guard l(m_);
    // Counted before the refusal, so failed attempts and removals of absent entries count as well.
    ++writes_;
    if (fail_set_) return err("the in-memory keyring refused to write");
    entries_[name] = value;
    return ok_status();
}

Status MemoryKeyring::remove(const std::string& name) {
    std::lock_guard l(m_);
    ++writes_;
    if (fail_remove_) return err("the in-memory keyring refused to delete");
    entries_.erase(name);
    return ok_status();
}

std::map<std::string, std::string> MemoryKeyring::entries() const {
    std::lock_guard l(m_);
    // The copy is made before the lock is released.
    return entries_;
}

}  // namespace zentik::secure_store
