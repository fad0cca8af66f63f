/*
 * Converts between a value and its keyring layout with plain string work: builds the marker and
 * chunk names, reads a marker back and cuts the value, without touching a keyring.
 */
#include "secure_store/chunking.hpp"

#include <charconv>

#include "secure_store/utf8.hpp"

namespace zentik::secure_store {

std::string chunk_marker(std::uint64_t count) { return std::string(kChunkMarkerPrefix) + std::to_string(count); }

std::optional<std::uint64_t> parse_chunk_marker(std::string_view stored) {
    if (!stored.starts_with(kChunkMarkerPrefix)) return std::nullopt;
    std::string_view digits = stored.substr(kChunkMarkerPrefix.size());
    // Only one sign is dropped: "+3" gives 3, while "++3" fails the digit test below.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t count = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // A number above 2^64 - 1 is reported as out of range and so is no marker.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return count;
}

std::string chunk_entry_name(const std::string& name, std::uint64_t index) {
    return name + "." + std::to_string(index);
}

std::vector<std::string> chunk_value(std::string_view value) { return split_chars(value, kChunkChars); }

}  // namespace zentik::secure_store
