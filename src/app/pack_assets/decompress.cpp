#include <brotli/decode.h>

#include "app/assets.hpp"

namespace zentik::app {

Result<std::string> decompress(const Asset& asset) {
    std::string out(asset.raw_size, '\0');
    std::size_t decoded = out.size();
    // The buffer has exactly raw_size bytes: a stream that would need more
    // fails here instead of being cut short.
    auto r = BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size)
        return err("asset " + std::string(asset.path) + " does not decompress");
    return out;
}

}  // namespace zentik::app
