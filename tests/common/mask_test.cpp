/*
 * Checks that secrets are replaced by "***" in text, and which secrets an Authorization header
 * value holds.
 */
#include <gtest/gtest.h>

#include "common/mask.hpp"

namespace zentik {
namespace {

TEST(MaskSecrets, EveryOccurrenceOfEverySecretLongestFirst) {
    struct Case {
        std::string text;
        std::vector<std::string> secrets;
        std::string want;
    };
    // With the shorter secret first, "a-long-secret-value" would become "a-***-value" and the
    // longer one would no longer match. In the row of nine "ab", the first five are masked and the
    // search goes on behind them, so four remain.
    const Case cases[] = {
        {"token abc12345 and abc12345 again", {"abc12345"}, "token *** and *** again"},
        {"nothing to hide", {"abc12345"}, "nothing to hide"},
        {"a-long-secret-value", {"long-secret", "a-long-secret-value"}, "***"},
        {"both: secret-1 secret-2.", {"secret-1", "secret-2"}, "both: *** ***."},
        {"ab ab ab ab ab ab ab ab ab", {"ab ab ab ab ab"}, "*** ab ab ab ab"},
        // Shorter values are no credential of a partner: masking "acc" would garble "access".
        {"No access for acc", {"", "acc", "1234567"}, "No access for acc"},
        {"", {"12345678"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.secrets), c.want) << c.text;
}

TEST(MaskSecrets, TheSecretsOfAnAuthorizationValue) {
    const std::string pair = base64::encode("mia@example.com:tok:en");
    // Basic yields the coded pair and the password, split at the first colon only, hence "tok:en".
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"Bearer acc-1", {"acc-1"}},
        {"Basic " + pair, {pair, "tok:en"}},
        {"Basic not*base64", {"not*base64"}},
        {"Custom x", {}},
        {"", {}},
    };
    for (const auto& [header, want] : cases) EXPECT_EQ(authorization_secrets(header), want) << header;
}

}  // namespace
}  // namespace zentik
