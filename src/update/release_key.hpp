#pragma once
// The public half of the release signing key: every downloaded update must
// carry a minisign signature made with its private half. Public data, not a
// secret. Base64 of the minisign public-key file (key id BE3E0E04AC4C6866).
#include <string_view>

namespace zentik::update {

inline constexpr std::string_view kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkUzRTBFMDRBQzRDNjg2NgpSV1JtYUV5c0JBNCt2c3A5aG5pVzdr"
    "dlFnU2hxRUMrNHZ2SHV5aEpNT29EbFZVSnkycmUxWkk3dwo=";

}  // namespace zentik::update
