#pragma once
// The content type of an interface file: from the body's own signature when it
// has one (HTML, XML, scripts, images, fonts, archives, media), otherwise from
// the requested path's extension. SVG paths are typed by extension only.
#include <optional>
#include <string>
#include <string_view>

namespace zentik::app {

// The type the bytes announce themselves, or nothing.
std::optional<std::string_view> sniff_content_type(std::string_view body);

std::string content_type_for(std::string_view path, std::string_view body);

}  // namespace zentik::app
