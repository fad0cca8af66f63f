/*
 * Turns the updater's results into JSON for the page and carries a release from a check to the
 * install that follows it. A check that finds a release stores it under the mutex, and the install
 * copies it out under the same mutex and works on that copy. The updater itself runs with the
 * mutex released, so a slow download does not block a check.
 */
#include "update/bridge_ops.hpp"

#include <type_traits>

namespace zentik::update {

json::Json progress_payload(const DownloadEvent& event) {
    json::Json payload = json::Json::object();
    std::visit(
        [&payload](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DownloadStarted>) {
                payload["event"] = "Started";
                if (e.content_length) payload["contentLength"] = *e.content_length;
            } else if constexpr (std::is_same_v<E, DownloadProgress>) {
                payload["event"] = "Progress";
                payload["chunkLength"] = e.chunk_length;
            } else {
                // Takes whatever alternative is not named above, so a new event type would be
                // reported as "Finished" until it gets its own branch.
                payload["event"] = "Finished";
            }
        },
        event);
    return payload;
}

UpdaterOps::UpdaterOps(Updater updater) : updater_(std::move(updater)) {}

Result<json::Json> UpdaterOps::check() {
    ZK_TRY_ASSIGN(auto release, updater_.check());
    if (!release) return json::Json(nullptr);
    json::Json out = json::Json::object();
    out["version"] = release->version;
    out["notes"] = release->notes ? json::Json(*release->notes) : json::Json(nullptr);
    out["date"] = release->pub_date ? json::Json(*release->pub_date) : json::Json(nullptr);
    std::lock_guard l(m_);
    // Comes after the JSON is built, because the move takes the strings the lines above read.
    found_ = std::move(release);
    return out;
}

Result<json::Json> UpdaterOps::download_and_install(const std::function<void(const json::Json&)>& emit) {
    Release release;
    {
        std::lock_guard l(m_);
        if (!found_) return err("no update has been found to install");
        if (installing_) return err("an update is already being installed");
        installing_ = true;
        // A copy, because a check that runs during the download may replace found_.
        release = *found_;
    }
    Status done = updater_.download_and_install(release, [&emit](const DownloadEvent& e) {
        if (emit) emit(progress_payload(e));
    });
    {
        // Reset before the result is looked at, so a failed install can be tried again. found_
        // stays set, so no new check is needed for that.
        std::lock_guard l(m_);
        installing_ = false;
    }
    if (!done.ok()) return std::move(done).take_error();
    return json::Json(nullptr);
}

std::shared_ptr<UpdaterOps> make_updater_ops(const state::AppState& state, std::filesystem::path executable) {
    UpdaterConfig config;
    config.feed_endpoint = state.endpoints.update_feed;
    config.executable = std::move(executable);
    return std::make_shared<UpdaterOps>(Updater(state.http_client, std::move(config)));
}

}  // namespace zentik::update
