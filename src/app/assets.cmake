# The interface's build output (ui/dist) packed into the executable: the host
# tool zentik-pack-assets turns a directory into the C++ source of an asset
# table (app/assets.hpp), and zentik_pack_assets() makes a static library of it.
# The interface is built before CMake runs (`npm ci && npm run build` in ui/).
include_guard(GLOBAL)

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(ZENTIK_PACK_DIR ${CMAKE_CURRENT_LIST_DIR}/pack_assets)

# Content types and decompression: shared by the tool and every table.
add_library(zentik_assets_codec STATIC ${ZENTIK_PACK_DIR}/mime.cpp ${ZENTIK_PACK_DIR}/decompress.cpp)
target_link_libraries(zentik_assets_codec PUBLIC zentik_common PkgConfig::BROTLI)

add_library(zentik_pack_lib STATIC ${ZENTIK_PACK_DIR}/pack.cpp)
target_link_libraries(zentik_pack_lib PUBLIC zentik_assets_codec)

add_executable(zentik-pack-assets ${ZENTIK_PACK_DIR}/main.cpp)
target_link_libraries(zentik-pack-assets PRIVATE zentik_pack_lib)

# zentik_pack_assets(<target> <input dir> [REQUIRE <file>] [HINT <text>]):
# a static library holding find_asset/all_assets over every file below the
# input directory. The table is regenerated when a file there changes, appears
# or goes away. With REQUIRE, building the table fails with HINT while that
# file (relative to the input directory) is missing.
function(zentik_pack_assets target input_dir)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "REQUIRE;HINT" "")
  set(pack_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pack_assets)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${input_dir}/*")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  # The list of inputs as a file that changes only when the list does, so that
  # a file that goes away regenerates the table too.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_inputs.txt)
  string(REPLACE ";" "\n" listing "${inputs}")
  file(WRITE ${list_file}.new "${listing}\n")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  set(check)
  if(ARG_REQUIRE)
    if(NOT EXISTS "${input_dir}/${ARG_REQUIRE}")
      message(STATUS "${input_dir}/${ARG_REQUIRE} is missing: ${ARG_HINT}")
    endif()
    set(check COMMAND ${CMAKE_COMMAND} "-DFILE=${input_dir}/${ARG_REQUIRE}" "-DHINT=${ARG_HINT}"
        -P ${pack_dir}/require_file.cmake)
  endif()
  add_custom_command(
    OUTPUT ${out}
    ${check}
    COMMAND zentik-pack-assets ${out} ${input_dir}
    DEPENDS zentik-pack-assets ${inputs} ${list_file} ${pack_dir}/require_file.cmake
    COMMENT "Packing ${input_dir} into ${target}"
    VERBATIM)
  add_library(${target} STATIC EXCLUDE_FROM_ALL ${out})
  target_link_libraries(${target} PUBLIC zentik_assets_codec)
endfunction()

set(ZENTIK_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist CACHE PATH "The interface's build output packed into the app")
zentik_pack_assets(zentik_assets ${ZENTIK_UI_DIST}
  REQUIRE index.html
  HINT "Build the interface first: cd ui && npm ci && npm run build")
