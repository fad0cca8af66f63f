#pragma once
// What the shell's bridge calls for the self-update operations
// "plugin:updater|check" and "plugin:updater|download_and_install". The
// release found by the last check is kept here for the download that follows.
// Both calls block on the network: run them on a worker thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "json/value.hpp"
#include "state/app_state.hpp"
#include "update/updater.hpp"

namespace zentik::update {

// The event that carries download progress to the page.
inline constexpr std::string_view kUpdateProgressEvent = "zentik://update-progress";

// {"event":"Started","contentLength":N} (no contentLength when unknown),
// {"event":"Progress","chunkLength":N}, {"event":"Finished"}.
json::Json progress_payload(const DownloadEvent& event);

class UpdaterOps {
public:
    explicit UpdaterOps(Updater updater);

    // null when there is no newer release, else {"version", "notes", "date"}
    // (notes and date null when the feed gives none). A found release is kept
    // for download_and_install; a check that finds none or fails keeps the
    // one found before.
    Result<json::Json> check();

    // Installs the kept release; each progress payload goes to `emit` on the
    // calling thread. null on success. Errors: "no update has been found to
    // install" without a found release, "an update is already being
    // installed" while another call runs.
    Result<json::Json> download_and_install(const std::function<void(const json::Json&)>& emit);

    const Updater& updater() const { return updater_; }

private:
    Updater updater_;
    std::mutex m_;
    std::optional<Release> found_;
    bool installing_ = false;
};

// The service as the application runs it: the feed at the state's
// `endpoints.update_feed` (which zentik-invoke's --update-url and the tests
// set), the state's HTTP client, the release key, and `executable` as the file
// to replace (running_executable() read at start-up).
std::shared_ptr<UpdaterOps> make_updater_ops(const state::AppState& state, std::filesystem::path executable);

}  // namespace zentik::update
