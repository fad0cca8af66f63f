#pragma once
// Partners sometimes repeat what a request carried in the text of a refusal
// (a 400 whose message quotes the token it was sent). Such a text has every
// secret the app holds for that partner masked before it is returned, stored
// or logged.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.hpp"

namespace zentik {

inline constexpr std::string_view kMaskedSecret = "***";
// No partner issues a credential shorter than this; a shorter value (a token
// typed wrong) would only garble the partner's words where it occurs in them.
inline constexpr std::size_t kShortestMaskedSecret = 8;

// `text` with every occurrence of each secret replaced by kMaskedSecret. The
// longer secrets go first, so one that contains another is masked whole;
// values shorter than kShortestMaskedSecret are passed over.
inline std::string mask_secrets(std::string text, std::vector<std::string_view> secrets) {
    std::sort(secrets.begin(), secrets.end(),
              [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (std::string_view secret : secrets) {
        if (secret.size() < kShortestMaskedSecret) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + kMaskedSecret.size()))
            text.replace(at, secret.size(), kMaskedSecret);
    }
    return text;
}

inline std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
    return mask_secrets(std::move(text), std::vector<std::string_view>(secrets.begin(), secrets.end()));
}

// The secrets inside an Authorization value: a Bearer token; for Basic the
// encoded pair and the password (what follows the first ':' of the decoded
// pair). Nothing for any other form.
inline std::vector<std::string> authorization_secrets(std::string_view header) {
    constexpr std::string_view kBearer = "Bearer ", kBasic = "Basic ";
    if (header.substr(0, kBearer.size()) == kBearer) return {std::string(header.substr(kBearer.size()))};
    if (header.substr(0, kBasic.size()) != kBasic) return {};
    const std::string_view encoded = header.substr(kBasic.size());
    std::vector<std::string> out{std::string(encoded)};
    if (auto pair = base64::decode(encoded); pair.ok())
        if (const auto colon = pair->find(':'); colon != std::string::npos) out.push_back(pair->substr(colon + 1));
    return out;
}

}  // namespace zentik
