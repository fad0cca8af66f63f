/*
 * Tests reading minisign keys and signatures and verifying data against them. Signer makes fresh
 * keys and signature texts, which go through parse_public_key and parse_signature before verify
 * sees them. The table alters one thing at a time, the data, the key id, the key or the trusted
 * comment, in both signature forms, and expects the matching error. The remaining tests cover the
 * parsers alone, including the built-in release key.
 */
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "update/minisign.hpp"
#include "update/release_key.hpp"
#include "update/signer.hpp"

namespace zentik::update {
namespace {

using testing::Form;
using testing::Signer;

// Signed by every table case. It must not be empty, since the cases below change or drop its last
// byte.
const std::string kData = "the application's executable, version 0.6.2";

std::string flip_byte(std::string s, std::size_t at) {
    // Flips a single bit, so the length stays the same and the byte is sure to differ. The
    // position must lie within the string.
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
}

// A signature file whose trusted comment was changed after signing.
std::string with_changed_comment(const Signer& signer, Form form) {
    std::string file = signer.signature_file(kData, form);
    const auto at = file.find("timestamp:1767225600");
    // The 20 characters are "timestamp:" and ten digits, and the new text is just as long, so only
    // the digits change and the layout of the file stays intact. If the signer's comment lacked
    // this timestamp, find would return npos and replace would throw.
    file.replace(at, 20, "timestamp:1999999999");
    return base64::encode(file);
}

struct VerifyCase {
    std::string name;
    Form form;
    // Builds the published signature and the bytes that arrived.
    std::function<std::pair<std::string, std::string>(const Signer& key, const Signer& other)> make;
    std::string error;  // empty: verification passes
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, AcceptsOnlyTheUntouchedFileSignedWithTheKey) {
    const auto& c = GetParam();
    Signer key;
    // With equal ids the comparison of key ids cannot tell the two apart, so only the check of the
    // signature itself can refuse this key.
    Signer other(key.key_id());  // another key that claims the same id
    auto [signature_text, data] = c.make(key, other);
    auto pk = parse_public_key(key.public_key());
    ASSERT_TRUE(pk.ok()) << pk.error();
    auto sig = parse_signature(signature_text);
    // Parsing has to succeed in every case, the altered ones included, so that a refusal is known
    // to come from verify.
    ASSERT_TRUE(sig.ok()) << sig.error();
    Status st = verify(*pk, *sig, data);
    if (c.error.empty()) {
        EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
    } else {
        ASSERT_FALSE(st.ok()) << c.name;
        // Compares only the beginning, because the message for a wrong key goes on with an id that
        // the table does not state.
        EXPECT_EQ(st.error().substr(0, c.error.size()), c.error) << c.name << ": " << st.error();
    }
}

const std::string kMismatch = "the update's signature does not match the downloaded file";

// Builds eight cases for each of the two forms, sixteen in all. The lambdas take form by value
// because they run after the loop variable is gone.
std::vector<VerifyCase> verify_cases() {
    std::vector<VerifyCase> cases;
    for (Form form : {Form::Raw, Form::Prehashed}) {
        // The prefixes differ only in the case of one letter, which is enough to keep test names
        // such as "Ed_good" and "ED_good" apart.
        const std::string f = form == Form::Raw ? "Ed_" : "ED_";
        cases.push_back({(f + "good"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{k.signature(kData, form), kData};
                         },
                         ""});
        // Hands over the signature file as plain text, where the case before uses the form
        // returned by signature(); the parser has to take both.
        cases.push_back({(f + "good_file_text"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{k.signature_file(kData, form), kData};
                         },
                         ""});
        cases.push_back({(f + "flipped_byte_first"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{k.signature(kData, form), flip_byte(kData, 0)};
                         },
                         kMismatch});
        cases.push_back({(f + "flipped_byte_last"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{k.signature(kData, form), flip_byte(kData, kData.size() - 1)};
                         },
                         kMismatch});
        cases.push_back({(f + "truncated"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{k.signature(kData, form), kData.substr(0, kData.size() - 1)};
                         },
                         kMismatch});
        cases.push_back({(f + "wrong_key_id"), form,
                         [form](const Signer& k, const Signer&) {
                             auto id = k.key_id();
                             // XOR with 0xFF inverts all bits of the byte, for example 0x0F to
                             // 0xF0, so the claimed id differs whatever the key's id is. The
                             // signature is still made with the right key, and the expected error
                             // shows that the id alone is enough for a refusal.
                             id[0] ^= 0xFF;
                             return std::pair{k.signature_claiming(kData, form, id), kData};
                         },
                         "the update was signed with another key (key id "});
        cases.push_back({(f + "other_key_same_id"), form,
                         [form](const Signer&, const Signer& o) {
                             return std::pair{o.signature(kData, form), kData};
                         },
                         kMismatch});
        // Data and key are the right ones here, so the separate error shows that the trusted
        // comment is covered by a check of its own.
        cases.push_back({(f + "changed_trusted_comment"), form,
                         [form](const Signer& k, const Signer&) {
                             return std::pair{with_changed_comment(k, form), kData};
                         },
                         "the update's signature has an invalid trusted comment"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Verify, ::testing::ValuesIn(verify_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Minisign, ReadsTheReleaseKey) {
    // Length and id pin the built-in constant: a key that was cut short or exchanged fails here,
    // and a deliberate change of key has to update the id below.
    EXPECT_EQ(kReleasePublicKey.size(), 152u);
    auto key = parse_public_key(kReleasePublicKey);
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key_id_hex(key->key_id), "BE3E0E04AC4C6866");
}

TEST(Minisign, ReadsTheSignatureFile) {
    Signer key;
    auto sig = parse_signature(key.signature(kData, Form::Prehashed));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->algorithm, SignatureAlgorithm::Prehashed);
    // The id read back must equal the signer's, as verify relies on it to tell a foreign key from
    // altered data.
    EXPECT_EQ(sig->key_id, key.key_id());
    EXPECT_EQ(sig->trusted_comment, testing::kTrustedComment);
}

TEST(Minisign, RefusesTextsThatAreNotMinisign) {
    Signer key;
    const std::string good = key.signature_file(kData, Form::Raw);
    std::string no_trusted = good;
    no_trusted.replace(no_trusted.find("trusted comment: "), 7, "xrusted");
    // The second line carries an algorithm tag that is neither "Ed" nor "ED".
    std::string other_alg = good;
    {
        // Finds the start of the second line and the line break that ends it, so that only the
        // text between them is replaced.
        const auto first = other_alg.find('\n') + 1;
        const auto second = other_alg.find('\n', first);
        // Two bytes of tag and 72 more make 74, the length minisign uses for tag, key id and
        // signature. With the length right, the tag is the only reason left to refuse the text,
        // which is why this case expects an error of its own.
        other_alg.replace(first, second - first, base64::encode("Zz" + std::string(72, '\0')));
    }
    struct Case {
        std::string text;
        std::string error;
    };
    // Empty text, text that is not base64 and text without the expected lines all share one error;
    // only the unknown algorithm is reported separately.
    for (const Case& c : {Case{"", "the update signature is not in minisign format"},
                          Case{"bm90IGEgc2lnbmF0dXJl", "the update signature is not in minisign format"},
                          Case{"%%%", "the update signature is not in minisign format"},
                          Case{no_trusted, "the update signature is not in minisign format"},
                          Case{other_alg, "the update signature uses an unsupported algorithm"}}) {
        auto sig = parse_signature(c.text);
        ASSERT_FALSE(sig.ok()) << c.text;
        EXPECT_EQ(sig.error(), c.error) << c.text;
    }
    // The error names the public key and not the signature, so a bad built-in key is not mistaken
    // for a bad download.
    auto pk = parse_public_key("dW50cnVzdGVkIGNvbW1lbnQ6IHgKAAAA");
    ASSERT_FALSE(pk.ok());
    EXPECT_EQ(pk.error(), "the update public key is not in minisign format");
}

}  // namespace
}  // namespace zentik::update
