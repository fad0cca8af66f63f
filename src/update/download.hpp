#pragma once
// The download of an update package: https only (plain http only to a
// loopback address), a bounded connect, no overall limit but an end to a
// transfer that stalls, and progress reported as the bytes arrive. The bytes
// stay in memory: nothing is written anywhere until they are verified.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.hpp"

namespace zentik::update {

struct DownloadStarted {
    std::optional<std::uint64_t> content_length;  // absent when the server does not say
};
struct DownloadProgress {
    std::uint64_t chunk_length = 0;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

// Called on the downloading thread, in order: Started once, Progress per
// piece received, Finished once the whole body has arrived.
using ProgressFn = std::function<void(const DownloadEvent&)>;

// Far above the application's size; a larger answer is not our package.
inline constexpr std::uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;

struct DownloadOptions {
    std::chrono::milliseconds connect_timeout{15'000};
    // Receiving nothing for this long ends the transfer.
    std::chrono::seconds stall_timeout{60};
    std::uint64_t max_bytes = kMaxPackageBytes;
};

// The body of a 2xx answer. Errors: the address refused (see
// check_update_address), "the update download answered with status {n}",
// "the update is larger than {max} bytes", "the update download failed: {why}".
Result<std::string> download_package(std::string_view url, const DownloadOptions& options, const ProgressFn& progress);

}  // namespace zentik::update
