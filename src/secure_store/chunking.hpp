#pragma once
// How a long value is laid out in the keyring: the entry's own name holds a
// marker with the chunk count, and "<name>.<i>" holds chunk i.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentik::secure_store {

inline constexpr std::string_view kChunkMarkerPrefix = "__chunks__:";
inline constexpr std::size_t kChunkChars = 1000;

// The marker text for `count` chunks: "__chunks__:<count>".
std::string chunk_marker(std::uint64_t count);

// The count of a stored marker: digits after the prefix, one leading '+'
// allowed, fitting 64 bits. Anything else (including a value without the
// prefix) is not a marker.
std::optional<std::uint64_t> parse_chunk_marker(std::string_view stored);

std::string chunk_entry_name(const std::string& name, std::uint64_t index);

// Pieces of at most kChunkChars characters, in order.
std::vector<std::string> chunk_value(std::string_view value);

}  // namespace zentik::secure_store
