#include "secure_store/secure_store.hpp"
#include "common/utf8.hpp"

#include "secure_store/chunking.hpp"
#include "secure_store/utf8.hpp"

namespace zentik::secure_store {
namespace {

// A name the keyring cannot hold as an item attribute gets no handle.
Status check_entry_name(const std::string& name) {
    if (name.empty()) return err(ErrorCode::keyring, "Keyring entry error: the entry name is empty");
    if (!utf8::is_valid(name) || name.find('\0') != std::string::npos) {
        return err(ErrorCode::keyring, "Keyring entry error: the entry name is not valid UTF-8 text");
    }
    return ok_status();
}

}  // namespace

SecureStore::SecureStore(std::shared_ptr<RawKeyring> keyring) : keyring_(std::move(keyring)) {}

Result<std::optional<std::string>> SecureStore::raw_get(const std::string& name) {
    auto got = keyring_->get(name);
    if (!got.ok()) return err(ErrorCode::keyring, "Failed to read from keyring: " + got.error());
    return got;
}

Status SecureStore::raw_set(const std::string& name, const std::string& value) {
    auto done = keyring_->set(name, value);
    if (!done.ok()) return err(ErrorCode::keyring, "Failed to save to keyring: " + done.error());
    return done;
}

Status SecureStore::raw_delete(const std::string& name) {
    auto done = keyring_->remove(name);
    if (!done.ok()) return err(ErrorCode::keyring, "Failed to delete from keyring: " + done.error());
    return done;
}

void SecureStore::delete_chunks_from(const std::string& name, std::uint64_t first, std::optional<std::uint64_t> limit) {
    for (std::uint64_t i = first; !limit || i < *limit; ++i) {
        const std::string chunk = chunk_entry_name(name, i);
        auto got = raw_get(chunk);
        if (!got.ok() || !got.value()) return;
        (void)raw_delete(chunk);
    }
}

Result<std::optional<std::string>> SecureStore::get_secret(const std::string& name) {
    ZK_TRY(check_entry_name(name));
    ZK_TRY_ASSIGN(std::optional<std::string> stored, raw_get(name));
    if (!stored) return std::optional<std::string>{};
    const std::optional<std::uint64_t> count = parse_chunk_marker(*stored);
    if (!count) return stored;

    std::string value;
    for (std::uint64_t i = 0; i < *count; ++i) {
        ZK_TRY_ASSIGN(std::optional<std::string> chunk, raw_get(chunk_entry_name(name, i)));
        if (!chunk) return err(ErrorCode::keyring, "Keyring entry " + name + " is missing chunk " + std::to_string(i));
        value += *chunk;
    }
    return std::optional<std::string>{std::move(value)};
}

Status SecureStore::set_secret(const std::string& name, const std::string& value) {
    ZK_TRY(check_entry_name(name));
    if (count_chars(value) <= kChunkChars) {
        ZK_TRY(raw_set(name, value));
        delete_chunks_from(name, 0);
        return ok_status();
    }

    // The entry's own name is switched to the marker only after chunks
    // 1..n-1 are in place, so a failure before that leaves a short old value
    // readable as it was.
    const std::vector<std::string> chunks = chunk_value(value);
    const std::uint64_t n = chunks.size();
    for (std::uint64_t i = 1; i < n; ++i) ZK_TRY(raw_set(chunk_entry_name(name, i), chunks[i]));
    ZK_TRY(raw_set(name, chunk_marker(n)));
    ZK_TRY(raw_set(chunk_entry_name(name, 0), chunks[0]));
    delete_chunks_from(name, n);
    return ok_status();
}

Status SecureStore::delete_secret(const std::string& name) {
    ZK_TRY(check_entry_name(name));
    // A failed read only means the marker's count is unknown; the walk below
    // still finds the chunks.
    auto stored = raw_get(name);
    if (stored.ok() && stored.value()) {
        const std::optional<std::uint64_t> count = parse_chunk_marker(*stored.value());
        // Bounded by the chunks actually present, so a corrupt count cannot
        // keep the loop going.
        if (count && *count > 0) delete_chunks_from(name, 0, count);
    }
    delete_chunks_from(name, 0);
    return raw_delete(name);
}

}  // namespace zentik::secure_store
