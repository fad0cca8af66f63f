/*
 * Makes throwaway Ed25519 keys, minisign-format key and signature files, and the ELF and gzip
 * inputs the update tests serve. Every signature file is assembled by one private routine that
 * signs the data or its hash, then signs that signature together with the trusted comment; the
 * public variants differ in the key id written and in the base64 wrapping. Failures in the crypto
 * or zlib calls throw, so a broken helper stops a test instead of looking like a refused update.
 */
#include "update/signer.hpp"

#include <elf.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "common/base64.hpp"

namespace zentik::update::testing {

namespace {

std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::array<std::uint8_t, 8> random_id() {
    std::array<std::uint8_t, 8> id{};
    if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) throw std::runtime_error("RAND_bytes failed");
    return id;
}

std::string blake2b(std::string_view data) {
    unsigned char out[64];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, EVP_blake2b512(), nullptr) != 1)
        throw std::runtime_error("BLAKE2b failed");
    return bytes_of(out, n);
}

}  // namespace

Signer::Signer() : Signer(random_id()) {}

// The id is only a label stored beside the key, so two signers can share an id and still hold
// different key pairs.
Signer::Signer(const std::array<std::uint8_t, 8>& key_id) : key_id_(key_id) {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
}

// Copying is deleted in the class, so this object is the sole owner of key_ and frees it once.
Signer::~Signer() { EVP_PKEY_free(key_); }

std::string Signer::public_key() const {
    unsigned char pk[32];
    std::size_t n = sizeof pk;
    if (EVP_PKEY_get_raw_public_key(key_, pk, &n) != 1 || n != 32) throw std::runtime_error("no raw public key");
    // The inner line encodes 2 + 8 + 32 = 42 bytes, giving 56 characters. The two-line text is
    // then encoded a second time as a whole.
    const std::string line = base64::encode("Ed" + bytes_of(key_id_.data(), 8) + bytes_of(pk, 32));
    return base64::encode("untrusted comment: minisign public key\n" + line + "\n");
}

std::string Signer::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    // Ed25519 takes no separate digest, hence the null digest argument, and needs the one-shot
    // EVP_DigestSign. On entry n is the buffer's capacity; on return it is the signature's length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return bytes_of(sig, n);
}

std::string Signer::file(std::string_view data, Form form, std::string_view trusted_comment,
                         const std::array<std::uint8_t, 8>& claimed_id) const {
    const std::string sig = form == Form::Raw ? sign(data) : sign(blake2b(data));
    // Covers the 64 signature bytes followed by the comment text without its "trusted comment: "
    // label, so editing the comment invalidates this second signature.
    const std::string global = sign(sig + std::string(trusted_comment));
    return "untrusted comment: signature from minisign secret key\n" +
           base64::encode((form == Form::Raw ? "Ed" : "ED") + bytes_of(claimed_id.data(), 8) + sig) + "\n" +
           "trusted comment: " + std::string(trusted_comment) + "\n" + base64::encode(global) + "\n";
}

std::string Signer::signature_file(std::string_view data, Form form, std::string_view trusted_comment) const {
    return file(data, form, trusted_comment, key_id_);
}

std::string Signer::signature(std::string_view data, Form form) const {
    return base64::encode(signature_file(data, form));
}

std::string Signer::signature_claiming(std::string_view data, Form form,
                                       const std::array<std::uint8_t, 8>& key_id) const {
    return base64::encode(file(data, form, kTrustedComment, key_id));
}

std::string fake_executable(std::string_view body) {
    // Zero-filling leaves the fields not set below, such as the entry point and table offsets, at
    // 0.
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
#if defined(__x86_64__)
    header.e_machine = EM_X86_64;
#elif defined(__aarch64__)
    header.e_machine = EM_AARCH64;
#endif
    header.e_version = EV_CURRENT;
    return bytes_of(reinterpret_cast<const unsigned char*>(&header), sizeof header) + std::string(body);
}

std::string gzip(std::string_view data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is an upper limit on the output, so a single deflate call with Z_FINISH can
    // complete the stream.
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The result code is tested only after deflateEnd, so the stream's memory is released even
    // when this throws.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace zentik::update::testing
