#pragma once
// The self-update service: checks the feed for a newer release, downloads
// it, verifies its minisign signature against the release key, and only then
// replaces the running executable with it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "http/client.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"
#include "update/release_key.hpp"
#include "update/version.hpp"

namespace zentik::update {

struct UpdaterConfig {
    std::string feed_endpoint;  // the update feed endpoint; the feed path is added to it
    std::string public_key = std::string(kReleasePublicKey);
    std::filesystem::path executable;  // the file that an update replaces
    Platform platform = this_platform();
    std::string current_version = std::string(kVersion);
    DownloadOptions download;
};

// The file this process was started from (/proc/self/exe resolved). Read it
// at start-up: once an update has replaced the file, the link names a deleted one.
Result<std::filesystem::path> running_executable();

class Updater {
public:
    Updater(std::shared_ptr<const http::Client> client, UpdaterConfig config);

    // A release newer than the current version, or none. Blocking.
    Result<std::optional<Release>> check() const;

    // Downloads the release's package with progress, verifies it, unpacks it
    // and installs it over the executable. Nothing is written before the
    // signature has been verified. Blocking.
    Status download_and_install(const Release& release, const ProgressFn& progress) const;

    const UpdaterConfig& config() const { return config_; }

private:
    std::shared_ptr<const http::Client> client_;
    UpdaterConfig config_;
};

}  // namespace zentik::update
