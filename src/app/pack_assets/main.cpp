// zentik-pack-assets OUTPUT_CPP INPUT_DIR: packs every file below INPUT_DIR
// into the C++ source of the asset table.
#include <cstdio>

#include "app/pack_assets/pack.hpp"

int main(int argc, char** argv) {
    using namespace zentik::app::pack;
    if (argc != 3) {
        std::fprintf(stderr, "usage: zentik-pack-assets OUTPUT_CPP INPUT_DIR\n");
        return 2;
    }
    auto files = pack_directory(argv[2]);
    if (!files.ok()) {
        std::fprintf(stderr, "zentik-pack-assets: %s\n", files.error().c_str());
        return 1;
    }
    auto written = write_replacing(argv[1], render_source(*files));
    if (!written.ok()) {
        std::fprintf(stderr, "zentik-pack-assets: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
