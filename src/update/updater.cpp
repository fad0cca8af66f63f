/*
 * Runs an update from feed to installed file by chaining the feed, signature, download, package
 * and install helpers. Checks that need no download come first, then the fetched bytes pass
 * verification and unpacking before the replacement, and the first failing step ends the run. The
 * updater itself keeps only its client and configuration, which its methods do not change.
 */
#include "update/updater.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/self_exe.hpp"
#include "update/feed.hpp"
#include "update/install.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

namespace zentik::update {

Result<std::filesystem::path> running_executable() {
    auto path = self_exe_path();
    if (!path) return err(std::string("cannot find the running executable: ") + std::strerror(errno));
    return std::filesystem::path(std::move(*path));
}

Updater::Updater(std::shared_ptr<const http::Client> client, UpdaterConfig config)
    : client_(std::move(client)), config_(std::move(config)) {}

Result<std::optional<Release>> Updater::check() const {
    return check_feed(*client_, config_.feed_endpoint, config_.platform, config_.current_version);
}

Status Updater::download_and_install(const Release& release, const ProgressFn& progress) const {
    // The key and the signature are read before anything is fetched: a
    // release that cannot be verified is not worth downloading.
    ZK_TRY_ASSIGN(auto key, parse_public_key(config_.public_key));
    ZK_TRY_ASSIGN(auto signature, parse_signature(release.signature));
    // UpdaterConfig leaves this path empty by default, so the caller has to fill it in before
    // installing.
    if (config_.executable.empty()) return err("cannot install the update: the running executable is unknown");
    ZK_TRY(check_installable(config_.executable));
    ZK_TRY_ASSIGN(auto package, download_package(release.url, config_.download, progress));
    // The signature covers the package as downloaded, still compressed if it was, so this must
    // precede unpacking; gzip and ELF parsing then see only verified bytes.
    ZK_TRY(verify(key, signature, package));
    ZK_TRY_ASSIGN(auto executable, unpack_package(std::move(package), config_.download.max_bytes));
    return replace_executable(config_.executable, executable);
}

}  // namespace zentik::update
