/*
 * Fetches a package into memory with one blocking libcurl transfer, reporting progress from inside
 * libcurl's write callback. The callback judges the status and announced size once, when the first
 * bytes arrive, then checks the size limit for each piece. To stop, it records a reason in the
 * shared Transfer and returns 0; the caller reads that reason before libcurl's own result.
 */
#include "update/download.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "update/url_policy.hpp"

namespace zentik::update {

namespace {

// State shared by the write callback and download_package for one transfer. It borrows the handle,
// options and progress function, which must outlive the transfer.
struct Transfer {
    CURL* handle = nullptr;
    const DownloadOptions* options = nullptr;
    const ProgressFn* progress = nullptr;
    std::string body;
    bool started = false;
    long refused_status = 0;          // a non-2xx answer, whose body is not read
    std::optional<std::string> stop;  // why the transfer was cut short by us

    void emit(const DownloadEvent& e) const {
        if (*progress) (*progress)(e);
    }

    std::optional<std::uint64_t> content_length() const {
        // libcurl reports -1 when the server gave no length, which becomes an empty optional here.
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    std::string too_large() const {
        return "the update is larger than " + std::to_string(options->max_bytes) + " bytes";
    }

    // False ends the transfer.
    bool begin() {
        // Runs when the first body bytes arrive, or after the transfer when the body was empty.
        // The response headers are complete in both cases.
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            refused_status = status;
            return false;
        }
        started = true;
        const auto length = content_length();
        if (length && *length > options->max_bytes) {
            stop = too_large();
            return false;
        }
        // The announced length was held against max_bytes above, so a server cannot cause a larger
        // reservation than the limit.
        if (length) body.reserve(static_cast<std::size_t>(*length));
        emit(DownloadStarted{length});
        return true;
    }
};

// libcurl takes any return value other than the number of bytes offered as an error and ends the
// transfer, so 0 means stop here.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t->started && !t->begin()) return 0;
    // Still needed after the check in begin(), since the length may not have been announced. With
    // a limit of 100, 90 bytes held and a piece of 20, the sum 110 is refused before anything is
    // appended.
    if (t->body.size() + n > t->options->max_bytes) {
        t->stop = t->too_large();
        return 0;
    }
    t->body.append(data, n);
    t->emit(DownloadProgress{n});
    return n;
}

}  // namespace

Result<std::string> download_package(std::string_view url, const DownloadOptions& options, const ProgressFn& progress) {
    ZK_TRY(check_update_address(url));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) return err("the update download failed: could not create a transfer handle");

    Transfer t;
    t.handle = h.get();
    t.options = &options;
    t.progress = &progress;
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string address(url);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may only lead to https, whatever the first address was.
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
    // At least 1, because 0 would select libcurl's default connect timeout instead of a short one.
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(options.connect_timeout.count(), 1)));
    // Zero means no overall limit, so a slow but steady download may finish; the low-speed pair
    // below ends a stalled one.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    // In seconds: the transfer ends after staying below 1 byte per second for this long. Zero
    // would turn the check off, hence the lower bound of 1.
    curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(options.stall_timeout.count(), 1)));
    curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: application/octet-stream"), &curl_slist_free_all);
    // libcurl does not copy the list, so `headers` must live until the transfer is done.
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(h.get());
    // Comes before rc, because a stop by the callback also shows up there as a mere write error.
    if (t.refused_status) return err("the update download answered with status " + std::to_string(t.refused_status));
    if (t.stop) return err(*t.stop);
    if (rc != CURLE_OK)
        return err("the update download failed: " + (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc)));
    // An empty body never reached the body callback.
    if (!t.started && !t.begin()) {
        if (t.refused_status)
            return err("the update download answered with status " + std::to_string(t.refused_status));
        return err(*t.stop);
    }
    t.emit(DownloadFinished{});
    return std::move(t.body);
}

}  // namespace zentik::update
