#pragma once
#include <string>
#include <string_view>

namespace zentik::http {

// RFC 4648 Base64, standard alphabet, '=' padding.
std::string base64_encode(std::string_view bytes);

}  // namespace zentik::http
