/*
 * Picks an embedded PNG by name, decodes it with libpng's simplified API and reorders its bytes
 * for the tray.
 */
#include "linux_tray/icons.hpp"

#include <png.h>

#include <cstring>

namespace zentik::linux_tray {

std::span<const unsigned char> icon_png_for(std::string_view icon_name) {
    if (icon_name == "working") return working_icon_png();
    if (icon_name == "paused") return paused_icon_png();
    return app_icon_png();
}

Result<RgbaImage> decode_png(std::span<const unsigned char> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        std::string message = image.message;
        png_image_free(&image);
        return err(message.empty() ? "not a PNG image" : message);
    }
    // Set between the two read calls, this makes libpng convert whatever the file holds to 8-bit
    // RGBA. PNG_IMAGE_SIZE below depends on it too.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<std::int32_t>(image.width);
    out.height = static_cast<std::int32_t>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which matches the buffer's size.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return err(message.empty() ? "PNG image could not be decoded" : message);
    }
    return out;
}

ArgbIcon to_sni_icon(const RgbaImage& image) {
    ArgbIcon icon{image.rgba, image.width, image.height};
    auto& b = icon.argb;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
        // Alpha is saved first and the colours move up from the last, so none is overwritten
        // before it is read: 10,20,30,40 becomes 40,10,20,30.
        const std::uint8_t a = b[i + 3];
        b[i + 3] = b[i + 2];
        b[i + 2] = b[i + 1];
        b[i + 1] = b[i];
        b[i] = a;
    }
    return icon;
}

}  // namespace zentik::linux_tray
