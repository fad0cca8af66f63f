/*
 * Checks how Vault turns text into sealed strings and back by sealing under fixed hex keys and
 * opening the result, often after altering it. A sealed string is a seven-character prefix, then
 * hex digits for nonce, ciphertext and tag in that order, so the tests cut it at fixed offsets:
 * the digits start at 7 and the nonce takes the first 24. Error texts are compared in full, which
 * makes their wording part of what callers may rely on. The tests share nothing but two constant
 * keys and can run in any order.
 */
#include "vault/vault.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentik::vault {
namespace {

const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Differs from kKey in the first byte alone, so a vault that dropped or ignored that byte would
// wrongly open the other key's texts.
const std::string kOtherKey = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// EXPECT is used because the ASSERT macros return from a void function and this one returns a
// value. Pass only keys that parse, since the value is taken whatever the check says.
Vault make_vault(const std::string& key = kKey) {
    auto v = Vault::from_hex_key(key);
    EXPECT_TRUE(v.ok()) << v.error();
    return std::move(v).value();
}

std::string upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char above 0x7F can have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Vault, SealedTextsOpenToTheirPlaintext) {
    const Vault vault = make_vault();
    // The string with an inner NUL is given its length of 10, as the constructor would otherwise
    // stop at the NUL and test only "nul".
    const std::vector<std::string> plaintexts = {"", "ya29.a0AfH6SMB", "d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80",
                                                 std::string("nul\0inside", 10), std::string(5000, 'k')};
    for (const auto& plain : plaintexts) {
        auto sealed = vault.seal(plain);
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        // 63 is 7 for the prefix, 24 for a 12-byte nonce and 32 for a 16-byte tag; each plaintext
        // byte adds two digits. An empty text gives 63, one of 5000 bytes gives 10063.
        EXPECT_EQ(sealed.value().size(), 63 + 2 * plain.size());
        EXPECT_TRUE(sealed.value().starts_with("enc:v1:"));
        EXPECT_EQ(sealed.value().find_first_not_of("0123456789abcdef", 7), std::string::npos);
        auto opened = vault.open(sealed.value());
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(opened.value(), plain);
    }
}

TEST(Vault, EverySealingUsesAFreshNonce) {
    const Vault vault = make_vault();
    auto first = vault.seal("same token");
    auto second = vault.seal("same token");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first.value(), second.value());
    // Compares the nonce digits themselves. GCM loses its protection when one key meets the same
    // nonce twice.
    EXPECT_NE(first.value().substr(7, 24), second.value().substr(7, 24));
    EXPECT_EQ(vault.open(first.value()).value(), "same token");
    EXPECT_EQ(vault.open(second.value()).value(), "same token");
}

// Published AES-256-GCM vectors (all-zero key and nonce): the layout is
// nonce | ciphertext | tag.
TEST(Vault, OpensKnownAnswers) {
    const Vault zero = Vault::from_key(Vault::Key{});
    const std::string nonce(24, '0');
    // Only nonce and tag follow the prefix: an empty plaintext has no ciphertext but is still
    // authenticated.
    auto empty = zero.open("enc:v1:" + nonce + "530f8afbc74536b9a963b4f1c4cb738b");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty.value(), "");
    // The first 32 digits are one 16-byte block of ciphertext, the last 32 its tag.
    auto block = zero.open("enc:v1:" + nonce + "cea7403d4d606b6e074ec5d3baf39d18" + "d0d1c8a799996bf0265b98b5d48ab919");
    ASSERT_TRUE(block.ok()) << block.error();
    EXPECT_EQ(block.value(), std::string(16, '\0'));
}

TEST(Vault, UpperCaseDigitsOpen) {
    const Vault vault = make_vault();
    auto sealed = vault.seal("token");
    ASSERT_TRUE(sealed.ok());
    // Only the digits are raised, because a prefix in capitals counts as not sealed.
    const std::string shouting = "enc:v1:" + upper(sealed.value().substr(7));
    ASSERT_NE(shouting, sealed.value());
    auto opened = vault.open(shouting);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value(), "token");
}

struct OpenFailure {
    std::string text;
    std::string error;
};

TEST(Vault, OpenRejectsWhatItCannotTrust) {
    const Vault vault = make_vault();
    auto sealed = vault.seal("token");
    ASSERT_TRUE(sealed.ok());
    const std::string good = sealed.value();
    // The expected errors fix the order of the checks: prefix, even digit count, valid digits,
    // length, decryption. Three digits report an odd count, not a short value; 22 digits (11
    // bytes) are too short, while 24 pass the length check and fail to decrypt. Positions count
    // from after the prefix, and a bad byte is shown as the character of that value, so 0xC3 is
    // printed as U+00C3.
    const std::vector<OpenFailure> cases = {
        {"", "not sealed"},
        {"enc", "not sealed"},
        {"enc:v1", "not sealed"},
        {"enc:v2:" + good.substr(7), "not sealed"},
        {"ENC:V1:" + good.substr(7), "not sealed"},
        {" " + good, "not sealed"},
        {"enc:v1:", "Corrupt sealed value: too short"},
        {"enc:v1:" + std::string(22, 'a'), "Corrupt sealed value: too short"},
        {"enc:v1:" + std::string(24, 'a'), "Failed to decrypt sealed value"},
        {"enc:v1:" + std::string(24 + 30, 'a'), "Failed to decrypt sealed value"},
        {"enc:v1:abc", "Corrupt sealed value: Odd number of digits"},
        {good + "\n", "Corrupt sealed value: Odd number of digits"},
        {"enc:v1:zz", "Corrupt sealed value: Invalid character 'z' at position 0"},
        {"enc:v1:0g", "Corrupt sealed value: Invalid character 'g' at position 1"},
        {"enc:v1:00 00", "Corrupt sealed value: Odd number of digits"},
        {"enc:v1:00 1", "Corrupt sealed value: Invalid character ' ' at position 2"},
        {"enc:v1:00\n0", "Corrupt sealed value: Invalid character '\\n' at position 2"},
        {"enc:v1:0'", "Corrupt sealed value: Invalid character '\\'' at position 1"},
        {"enc:v1:\xC3\xA9", "Corrupt sealed value: Invalid character '\xC3\x83' at position 0"},
        {"enc:v1:\x1b"
         "0",
         "Corrupt sealed value: Invalid character '\\u{1b}' at position 0"},
        {good.substr(0, good.size() - 2), "Failed to decrypt sealed value"},
    };
    for (const auto& c : cases) {
        auto opened = vault.open(c.text);
        ASSERT_FALSE(opened.ok()) << ::testing::PrintToString(c.text);
        EXPECT_EQ(opened.error(), c.error) << ::testing::PrintToString(c.text);
        EXPECT_EQ(opened.code(), ErrorCode::vault) << ::testing::PrintToString(c.text);
    }
}

TEST(Vault, AnyChangedDigitFailsToDecrypt) {
    const Vault vault = make_vault();
    auto sealed = vault.seal("refresh-token");
    ASSERT_TRUE(sealed.ok());
    for (std::size_t i = 7; i < sealed.value().size(); ++i) {
        std::string changed = sealed.value();
        // The new digit always differs from the old and is still valid hex, so the failure comes
        // from decryption and not from parsing.
        changed[i] = changed[i] == '0' ? '1' : '0';
        auto opened = vault.open(changed);
        ASSERT_FALSE(opened.ok()) << "digit " << i;
        EXPECT_EQ(opened.error(), "Failed to decrypt sealed value") << "digit " << i;
    }
}

TEST(Vault, AnotherKeyCannotOpen) {
    auto sealed = make_vault().seal("token");
    ASSERT_TRUE(sealed.ok());
    auto opened = make_vault(kOtherKey).open(sealed.value());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Failed to decrypt sealed value");
}

TEST(Vault, PlaintextThatIsNotUtf8IsRefused) {
    const Vault vault = make_vault();
    // Sealing takes any bytes; the UTF-8 check happens after decryption in open, so such a text
    // seals but cannot be read back.
    auto sealed = vault.seal("\xFF\xFE bytes");
    ASSERT_TRUE(sealed.ok());
    auto opened = vault.open(sealed.value());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Sealed value is not valid UTF-8");
}

struct KeyCase {
    std::string text;
    std::string error;  // empty: accepted, and equal to kKey
};

TEST(Vault, FromHexKeyAcceptsOnlyThirtyTwoBytes) {
    // White space is dropped at both ends, Unicode spaces included, but not inside the key. The
    // two inner spaces keep the length even, so the error names the character and not the count.
    const std::vector<KeyCase> cases = {
        {kKey, ""},
        {upper(kKey), ""},
        {kKey + "\n", ""},
        {"  " + kKey + " \t\r\n", ""},
        {"\xC2\xA0" + kKey + "\xE3\x80\x80", ""},  // no-break and ideographic spaces
        {kKey.substr(0, 62), "Invalid vault key: expected 32 bytes, got 31"},
        {kKey + "20", "Invalid vault key: expected 32 bytes, got 33"},
        {"", "Invalid vault key: expected 32 bytes, got 0"},
        {" \n", "Invalid vault key: expected 32 bytes, got 0"},
        {kKey.substr(0, 63), "Invalid vault key: Odd number of digits"},
        {"zz", "Invalid vault key: Invalid character 'z' at position 0"},
        {kKey.substr(0, 32) + "  " + kKey.substr(32), "Invalid vault key: Invalid character ' ' at position 32"},
        {"0x" + kKey.substr(2), "Invalid vault key: Invalid character 'x' at position 1"},
    };
    // Sealed under kKey, so opening it proves that an accepted spelling gave the same key bytes,
    // not merely some key.
    auto reference = make_vault().seal("same key?");
    ASSERT_TRUE(reference.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        auto v = Vault::from_hex_key(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(v.ok()) << v.error();
            EXPECT_EQ(v.value().open(reference.value()).value(), "same key?");
        } else {
            ASSERT_FALSE(v.ok());
            EXPECT_EQ(v.error(), c.error);
            EXPECT_EQ(v.code(), ErrorCode::vault);
        }
    }
}

}  // namespace
}  // namespace zentik::vault
