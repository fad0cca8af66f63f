#pragma once
// A minisign key pair made at run time with OpenSSL, and signature files
// written the way minisign writes them, for tests of the update check.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace zentik::update::testing {

inline constexpr std::string_view kTrustedComment = "timestamp:1767225600\tfile:zentik-time-tracker";

enum class Form {
    Raw,        // "Ed": the data itself is signed
    Prehashed,  // "ED": its BLAKE2b-512 hash is signed
};

class Signer {
public:
    // A fresh key pair with a random key id.
    Signer();
    // A fresh key pair claiming the given key id.
    explicit Signer(const std::array<std::uint8_t, 8>& key_id);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
    // Base64 of the public-key file, the form the application carries.
    std::string public_key() const;
    // The signature file's text ("untrusted comment: …" to the global signature line).
    std::string signature_file(std::string_view data, Form form,
                               std::string_view trusted_comment = kTrustedComment) const;
    // Base64 of the signature file, the form release feeds publish.
    std::string signature(std::string_view data, Form form) const;
    // A file made with this key but naming another key id.
    std::string signature_claiming(std::string_view data, Form form, const std::array<std::uint8_t, 8>& key_id) const;

private:
    std::string sign(std::string_view message) const;
    std::string file(std::string_view data, Form form, std::string_view trusted_comment,
                     const std::array<std::uint8_t, 8>& claimed_id) const;

    std::array<std::uint8_t, 8> key_id_{};
    evp_pkey_st* key_ = nullptr;
};

// A minimal ELF header for this build's processor, followed by `body`: what
// the installer accepts as "the application's executable".
std::string fake_executable(std::string_view body);

// `data` compressed as a gzip file.
std::string gzip(std::string_view data);

}  // namespace zentik::update::testing
