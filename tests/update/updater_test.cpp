/*
 * Drives the updater from feed check to replaced executable against a local HTTP server, a
 * temporary folder and a generated key. The fixture provides these: publish registers the manifest
 * and the package, config points the updater at them, and each flow calls check before
 * download_and_install, which works on the release the check found. Table-driven suites cover the
 * accepted signature forms and the tampered ones, and every refused install is followed by a check
 * that the executable still holds its old bytes. The closing tests cover address rules and
 * progress payloads without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/base64.hpp"
#include "state/app_state.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"
#include "update/bridge_ops.hpp"
#include "update/feed.hpp"
#include "update/signer.hpp"
#include "update/unprivileged.hpp"

namespace zentik::update {
namespace {

namespace fs = std::filesystem;
using testing::fake_executable;
using testing::Form;
using testing::Signer;
using zentik::testing::FakeHttpServer;
using zentik::testing::Reply;
using zentik::testing::TempDir;

const std::string kOld = fake_executable("old program");
// Its content differs from kOld, so reading the installed file shows which of the two is in place.
// The size is 64 + 200,000 + 17 = 200,081 bytes.
const std::string kNew = fake_executable(std::string(200'000, 'n') + "new program 0.6.2");
const std::string kNotes = "## Fixes\n- one";
const std::string kDate = "2026-01-05T10:00:00Z";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    // A missing or empty file gives an empty string rather than an error, so it shows up as a
    // failed comparison with kOld or kNew.
    s << in.rdbuf();
    return s.str();
}

// Built from the architecture of this build, so the route matches the address the updater asks for
// on whichever machine runs the tests.
std::string feed_path() { return "/zentik/releases/linux/" + std::string(build_arch()) + "/latest.json"; }

// A fake release feed, a signing key made for the test, and a fake installed
// application in a folder of its own.
class UpdaterFlow : public ::testing::Test {
protected:
    void SetUp() override {
        exe = dir / "zentik-time-tracker";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its mode is set.
        std::ofstream(exe, std::ios::binary) << kOld;
        ::chmod(exe.c_str(), 0755);
    }

    UpdaterConfig config() const {
        // Fields not assigned here keep the defaults of UpdaterConfig.
        UpdaterConfig c;
        c.feed_endpoint = feed.base_url();
        c.public_key = key.public_key();
        c.executable = exe;
        return c;
    }

    // Each call builds a separate updater. A test must keep one object for both check and install,
    // because the found release is remembered there.
    UpdaterOps ops() const { return UpdaterOps(Updater(client, config())); }

    // Publishes 0.6.2 for this platform: the manifest and the package it names.
    void publish(const std::string& package, const std::string& signature,
                 std::optional<std::string> url = std::nullopt) {
        // The version carries a leading "v" here, while check is expected to report plain "0.6.2".
        json::Json manifest = {{"version", "v0.6.2"}, {"notes", kNotes}, {"pub_date", kDate}};
        // The entry is stored under the last key platform_keys gives, so a lookup that tried only
        // the first would miss it whenever there are several.
        manifest["platforms"][platform_keys(this_platform()).back()] = {
            {"url", url.value_or(feed.base_url() + "/download/zentik-time-tracker")}, {"signature", signature}};
        // Tests that need another answer from the feed register this path again and leave the
        // package route in place.
        feed.route("GET", feed_path(), Reply::json(manifest.dump()));
        feed.route("GET", "/download/zentik-time-tracker", Reply::text(200, package, "application/octet-stream"));
    }

    // Directory order is unspecified, which does not matter here: callers expect exactly one name,
    // and a leftover temporary or backup file would add another.
    std::vector<std::string> files_beside() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        return names;
    }

    // GoogleTest constructs a new fixture for each test, so server, folder and key are never
    // shared between tests.
    FakeHttpServer feed;
    TempDir dir;
    fs::path exe;
    Signer key;
    std::shared_ptr<const http::Client> client = std::make_shared<http::Client>();
};

struct InstallCase {
    std::string name;
    Form form;
    bool gzipped;
};

// The fixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class Installs : public UpdaterFlow, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(Installs, ASignedReleaseFromCheckToInstalledExecutable) {
    const auto& c = GetParam();
    const std::string package = c.gzipped ? testing::gzip(kNew) : kNew;
    // The signature covers the bytes as served. In the gzip rows that is the compressed file,
    // while kNew is what must end up installed.
    publish(package, key.signature(package, c.form));
    UpdaterOps updater = ops();

    auto found = updater.check();
    ASSERT_TRUE(found.ok()) << found.error();
    // Comparing the whole object means an extra or missing field fails too. The manifest's
    // pub_date comes back as date.
    EXPECT_EQ(*found, (json::Json{{"version", "0.6.2"}, {"notes", kNotes}, {"date", kDate}}));
    ASSERT_EQ(feed.count("GET", feed_path()), 1u);

    std::vector<json::Json> events;
    auto done = updater.download_and_install([&events](const json::Json& e) { events.push_back(e); });
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(done->is_null());
    EXPECT_EQ(read_file(exe), kNew);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mask drops the file-type bits but keeps setuid, setgid and sticky, so the replacement
    // must have exactly the 0755 that SetUp gave the old file.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(files_beside(), std::vector<std::string>{"zentik-time-tracker"});

    // Started, at least one Progress and Finished make three, the fewest a non-empty download may
    // report.
    ASSERT_GE(events.size(), 3u);
    // The length is that of the served package, so for gzip it is the compressed size and not the
    // size of kNew.
    EXPECT_EQ(events.front(), (json::Json{{"event", "Started"}, {"contentLength", package.size()}}));
    EXPECT_EQ(events.back(), (json::Json{{"event", "Finished"}}));
    std::uint64_t received = 0;
    // Skips the first and last events, already checked above: with five events it visits 1, 2 and
    // 3. Their chunk lengths must add up to the package size, with no bytes dropped or counted
    // twice.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress");
        ASSERT_EQ(events[i].size(), 2u);
        received += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, package.size());
}

INSTANTIATE_TEST_SUITE_P(Forms, Installs,
                         ::testing::Values(InstallCase{"prehashed_plain", Form::Prehashed, false},
                                           InstallCase{"prehashed_gzip", Form::Prehashed, true},
                                           InstallCase{"raw_plain", Form::Raw, false},
                                           InstallCase{"raw_gzip", Form::Raw, true}),
                         [](const auto& info) { return info.param.name; });

struct TamperCase {
    std::string name;
    // The package served and the signature published, from the genuine package.
    std::function<std::pair<std::string, std::string>(const Signer& key, const std::string& genuine)> make;
    std::string error;
};

// Every row passes check, since the signature is judged only once the package has been downloaded;
// the refusal has to come from download_and_install.
class RefusesTampered : public UpdaterFlow, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(RefusesTampered, NothingIsWrittenBesideTheExecutable) {
    const auto& c = GetParam();
    const std::string genuine = testing::gzip(kNew);
    auto [served, signature] = c.make(key, genuine);
    publish(served, signature);
    UpdaterOps updater = ops();
    ASSERT_TRUE(updater.check().ok());

    std::vector<json::Json> events;
    auto done = updater.download_and_install([&events](const json::Json& e) { events.push_back(e); });
    ASSERT_FALSE(done.ok());
    // Only the start of the message is compared, so the updater may add detail after it. The full
    // text is printed on a mismatch.
    EXPECT_EQ(done.error().substr(0, c.error.size()), c.error) << done.error();
    EXPECT_EQ(read_file(exe), kOld);
    EXPECT_EQ(files_beside(), std::vector<std::string>{"zentik-time-tracker"});
}

std::string flipped(std::string s, std::size_t at) {
    // XOR with a non-zero mask always changes the byte, for example 0x41 to 0x61, so the result
    // can never equal the input. The index must lie inside the string.
    s[at] = static_cast<char>(s[at] ^ 0x20);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusesTampered,
    ::testing::Values(TamperCase{"flipped_byte",
                                 [](const Signer& k, const std::string& g) {
                                     // The signature is made over the genuine bytes and only the
                                     // served copy is altered, so the signature itself stays well
                                     // formed.
                                     return std::pair{flipped(g, g.size() / 2), k.signature(g, Form::Prehashed)};
                                 },
                                 "the update's signature does not match the downloaded file"},
                      TamperCase{"flipped_byte_raw_form",
                                 [](const Signer& k, const std::string& g) {
                                     // The gzip header written by zlib takes bytes 0 to 9, so
                                     // index 10 is the first byte of compressed data.
                                     return std::pair{flipped(g, 10), k.signature(g, Form::Raw)};
                                 },
                                 "the update's signature does not match the downloaded file"},
                      TamperCase{"another_key_id",
                                 [](const Signer& k, const std::string& g) {
                                     auto id = k.key_id();
                                     // Changes one bit of the last id byte, so a comparison that
                                     // stopped short of all eight bytes would let this through.
                                     id[7] ^= 0x01;
                                     // The signature is mathematically valid for the test key; the
                                     // id written in the file is the only thing wrong.
                                     return std::pair{g, k.signature_claiming(g, Form::Prehashed, id)};
                                 },
                                 "the update was signed with another key"},
                      TamperCase{"another_key",
                                 [](const Signer& k, const std::string& g) {
                                     // Has the same id but its own key pair, so the id comparison
                                     // passes and the signature check itself must refuse.
                                     Signer other(k.key_id());
                                     return std::pair{g, other.signature(g, Form::Prehashed)};
                                 },
                                 "the update's signature does not match the downloaded file"},
                      TamperCase{"changed_trusted_comment",
                                 [](const Signer& k, const std::string& g) {
                                     std::string file = k.signature_file(g, Form::Prehashed);
                                     // The search string contains hyphens, which base64 lacks, so
                                     // it can only match inside the trusted comment. Both names
                                     // have six letters, and the data signature still matches;
                                     // just the global signature breaks.
                                     file.replace(file.find("zentik-time-tracker"), 6, "zentix");
                                     return std::pair{g, base64::encode(file)};
                                 },
                                 "the update's signature has an invalid trusted comment"},
                      TamperCase{"signed_but_not_an_executable",
                                 [](const Signer& k, const std::string&) {
                                     // The signature over this text is genuine, which leaves the
                                     // executable check as the step that must refuse it.
                                     const std::string script = "#!/bin/sh\nrm -rf ~\n";
                                     return std::pair{script, k.signature(script, Form::Prehashed)};
                                 },
                                 "the update package is not an executable for this computer"},
                      TamperCase{"garbled_signature",
                                 [](const Signer&, const std::string& g) {
                                     return std::pair{g, std::string("bm9wZQ==")};
                                 },
                                 "the update signature is not in minisign format"}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdaterFlow, APlainHttpPackageAddressIsRefusedBeforeAnyDownload) {
    // The signature is good and the check succeeds, so the address in the manifest is the sole
    // reason to refuse. The rule is applied when the download is asked for.
    publish(kNew, key.signature(kNew, Form::Prehashed), "http://downloads.example.com/zentik-time-tracker");
    UpdaterOps updater = ops();
    ASSERT_TRUE(updater.check().ok());
    // A null callback is allowed when the caller does not want progress.
    auto done = updater.download_and_install(nullptr);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(),
              "refusing to fetch an update over plain http from downloads.example.com: the address must be https://");
    EXPECT_EQ(read_file(exe), kOld);
}

TEST_F(UpdaterFlow, AFolderTheUserCannotWriteIsReportedBeforeTheDownload) {
    publish(kNew, key.signature(kNew, Form::Prehashed));
    UpdaterOps updater = ops();
    ASSERT_TRUE(updater.check().ok());
    // The check has to run before this step: as root the step runs in a forked child, which
    // inherits the found release through its copy of the updater.
    Status st = testing::without_write_permission(dir.path(), [&]() -> Status {
        auto done = updater.download_and_install(nullptr);
        if (done.ok()) return ok_status();
        return std::move(done).take_error();
    });
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "cannot install the update: the folder " + dir.path().string() +
                              " that holds the application is not writable by this user; install the new version "
                              "from its package instead");
    // Zero requests for the package show that the folder was tested first, sparing the user a
    // download that could not be installed.
    EXPECT_EQ(feed.count("GET", "/download/zentik-time-tracker"), 0u);
    EXPECT_EQ(read_file(exe), kOld);
}

TEST_F(UpdaterFlow, NoContentMeansNoUpdateAndNothingToInstall) {
    // Status 204 is a successful answer meaning no update: check returns ok with a JSON null, and
    // nothing is remembered for the install that follows.
    feed.route("GET", feed_path(), Reply::empty(204));
    UpdaterOps updater = ops();
    auto found = updater.check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_TRUE(found->is_null());
    auto done = updater.download_and_install(nullptr);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "no update has been found to install");
    EXPECT_EQ(read_file(exe), kOld);
}

TEST_F(UpdaterFlow, AFailedCheckKeepsTheReleaseFoundBefore) {
    publish(kNew, key.signature(kNew, Form::Prehashed));
    UpdaterOps updater = ops();
    auto found = updater.check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_FALSE(found->is_null());

    // Replaces just the manifest answer; the package is still served at its own address.
    feed.route("GET", feed_path(), Reply::text(503, "down for maintenance"));
    auto failed = updater.check();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the update feed answered with status 503");

    // Uses the release from the first check. If a failed check cleared it, this would end in "no
    // update has been found to install".
    auto done = updater.download_and_install(nullptr);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_file(exe), kNew);
}

TEST_F(UpdaterFlow, TheApplicationsServiceUsesTheStatesFeedAndTheReleaseKey) {
    // The same Endpoints the shell builds its state with (zentik-invoke's
    // --update-url sets this field).
    state::AppStateDeps deps;
    // The added slash has to be trimmed when the address is built. Otherwise the request would
    // contain a double slash and miss the route counted below.
    deps.endpoints.update_feed = feed.base_url() + "/";
    state::AppState state(std::move(deps));
    auto service = make_updater_ops(state, exe);
    EXPECT_EQ(service->updater().config().public_key, kReleasePublicKey);
    // Must stay below the published 0.6.2, or check would have no update to offer. Raising the
    // application's version means revising this expectation and the published one together.
    EXPECT_EQ(service->updater().config().current_version, "0.6.1");

    publish(kNew, key.signature(kNew, Form::Prehashed));
    auto found = service->check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ((*found)["version"], "0.6.2");
    ASSERT_EQ(feed.count("GET", feed_path()), 1u);

    // Signed with the test key, not the release key: refused, nothing replaced.
    auto done = service->download_and_install(nullptr);
    ASSERT_FALSE(done.ok());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves room for detail after it.
    EXPECT_EQ(done.error().rfind("the update was signed with another key", 0), 0u) << done.error();
    EXPECT_EQ(read_file(exe), kOld);
}

TEST(UpdateFeed, AddressAndItsPolicy) {
    const Platform p{"linux", "x86_64", std::nullopt};
    EXPECT_EQ(feed_url("https://releases.zentik.app", p),
              "https://releases.zentik.app/zentik/releases/linux/x86_64/latest.json");
    // Two trailing slashes give the same address as none, so all of them are trimmed and not just
    // one.
    EXPECT_EQ(feed_url("https://releases.zentik.app//", p),
              "https://releases.zentik.app/zentik/releases/linux/x86_64/latest.json");

    http::Client client;
    // Here the feed's own address breaks the rule, whereas the fixture test covers the package
    // address; both give the same wording.
    auto refused = check_feed(client, "http://releases.example.com", p, "0.6.1");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "refusing to fetch an update over plain http from releases.example.com: the address must be https://");
}

TEST(UpdateProgress, PayloadsAsThePageReadsThem) {
    EXPECT_EQ(progress_payload(DownloadStarted{1'000'000}),
              (json::Json{{"event", "Started"}, {"contentLength", 1'000'000}}));
    // With an unknown length the key is left out altogether, not set to null.
    EXPECT_EQ(progress_payload(DownloadStarted{std::nullopt}), (json::Json{{"event", "Started"}}));
    EXPECT_EQ(progress_payload(DownloadProgress{250'000}),
              (json::Json{{"event", "Progress"}, {"chunkLength", 250'000}}));
    EXPECT_EQ(progress_payload(DownloadFinished{}), (json::Json{{"event", "Finished"}}));
    EXPECT_EQ(kUpdateProgressEvent, "zentik://update-progress");
}

}  // namespace
}  // namespace zentik::update
