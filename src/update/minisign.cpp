/*
 * Parses minisign public keys and signatures and checks downloaded data against them. Both kinds
 * of text go through the same steps: unwrap an optional outer Base64 layer, split into lines,
 * decode the Base64 lines and cut the bytes at fixed offsets. Verification then compares key ids,
 * checks the signature of the data, and checks a second signature that covers the first one and
 * its trusted comment. Lengths are tested before bytes are copied, so the fixed-size arrays are
 * filled completely.
 */
#include "update/minisign.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/base64.hpp"

namespace zentik::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// What surrounds the lines of a key or signature file.
constexpr std::string_view kBlank = " \t\r\n";

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The file's text: given directly, or Base64 of it.
Result<std::string> file_text(std::string_view text, std::string_view what) {
    text = text::trim_chars(text, kBlank);
    // The untrusted comment's prefix tells the plain form from the Base64 form. After decoding,
    // the same prefix is required again.
    if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
    auto decoded = base64::decode(text);
    if (!decoded.ok() || decoded->substr(0, kUntrusted.size()) != kUntrusted)
        return err("the " + std::string(what) + " is not in minisign format");
    return std::move(decoded).value();
}

// `from` must hold at least N bytes; the callers check the decoded size first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    const std::string bad = "the update public key is not in minisign format";
    ZK_TRY_ASSIGN(auto file, file_text(text, "update public key"));
    auto lines = lines_of(file);
    // The first line is the untrusted comment and the second holds the key; further lines are
    // ignored.
    if (lines.size() < 2) return err(bad);
    auto bytes = base64::decode(text::trim_chars(lines[1], kBlank));
    // 42 bytes: a two-letter algorithm mark, the key id at offset 2 and the Ed25519 key at offset
    // 10.
    if (!bytes.ok() || bytes->size() != 2 + 8 + 32) return err(bad);
    if (bytes->substr(0, 2) != "Ed") return err("the update public key is not an Ed25519 minisign key");
    PublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    const std::string bad = "the update signature is not in minisign format";
    ZK_TRY_ASSIGN(auto file, file_text(text, "update signature"));
    auto lines = lines_of(file);
    // Four lines are needed: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted) return err(bad);
    auto sig = base64::decode(text::trim_chars(lines[1], kBlank));
    // 74 bytes, laid out like the key but with a 64-byte signature at offset 10.
    if (!sig.ok() || sig->size() != 2 + 8 + 64) return err(bad);
    auto global = base64::decode(text::trim_chars(lines[3], kBlank));
    if (!global.ok() || global->size() != 64) return err(bad);

    Signature out;
    // Only the case of the second letter differs: "Ed" signs the data itself, "ED" signs its
    // BLAKE2b-512 hash.
    const std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg == "Ed")
        out.algorithm = SignatureAlgorithm::Raw;
    else if (alg == "ED")
        out.algorithm = SignatureAlgorithm::Prehashed;
    else
        return err("the update signature uses an unsupported algorithm");
    copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*sig).substr(10, 64));
    // Kept without its prefix, because the global signature covers only the text after it.
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_bytes(out.global_signature, *global);
    return out;
}

// Bytes 01 02 03 04 05 06 07 08 are shown as "0807060504030201".
std::string key_id_hex(const KeyId& id) {
    // The id is stored little-endian and shown most significant byte first.
    KeyId reversed{};
    std::reverse_copy(id.begin(), id.end(), reversed.begin());
    return text::to_hex(reversed.data(), reversed.size(), /*upper=*/true);
}

// Succeeds only when the key id, the data's signature and the trusted comment's signature all
// pass.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data) {
    // Compared first so that a different key gets a message naming both ids instead of a plain
    // mismatch. Equal ids prove nothing by themselves; the signature checks below decide.
    if (signature.key_id != key.key_id)
        return err("the update was signed with another key (key id " + key_id_hex(signature.key_id) + ", expected " +
                   key_id_hex(key.key_id) + ")");
    bool valid = false;
    if (signature.algorithm == SignatureAlgorithm::Raw) {
        valid = ed25519_verify(key.key, signature.signature, data);
    } else {
        // In the prehashed form the 64 hash bytes are the signed message, not the data.
        auto hash = blake2b512(data);
        if (!hash) return err("could not hash the update");
        valid = ed25519_verify(key.key, signature.signature,
                               std::string_view(reinterpret_cast<const char*>(hash->data()), hash->size()));
    }
    if (!valid) return err("the update's signature does not match the downloaded file");

    // The global signature covers the 64 raw signature bytes followed directly by the comment.
    // This ties the comment to this signature, so a comment taken from another one fails.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (!ed25519_verify(key.key, signature.global_signature, signed_comment))
        return err("the update's signature has an invalid trusted comment");
    return ok_status();
}

}  // namespace zentik::update
