#pragma once
// The tray pictures: PNG files embedded in the program, decoded to RGBA and
// turned into the ARGB32 pixmaps the tray item hands to the bus.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zentik::linux_tray {

// 8-bit RGBA pixels, rows top to bottom.
struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// ARGB32 pixels (alpha, red, green, blue per pixel), as StatusNotifierItem pixmaps carry them.
struct ArgbIcon {
    std::vector<std::uint8_t> argb;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

std::span<const unsigned char> app_icon_png();
std::span<const unsigned char> working_icon_png();
std::span<const unsigned char> paused_icon_png();

// "working" and "paused" have pictures of their own; any other name is the application tile.
std::span<const unsigned char> icon_png_for(std::string_view icon_name);

// Decodes a PNG file into RGBA; the error is the decoder's message.
Result<RgbaImage> decode_png(std::span<const unsigned char> png);

// Every complete group of 4 bytes R,G,B,A becomes A,R,G,B; a trailing partial group stays as it is.
ArgbIcon to_sni_icon(const RgbaImage& image);

}  // namespace zentik::linux_tray
