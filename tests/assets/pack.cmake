# The asset packer's test program: the fixture directory beside this file,
# packed by the same build step that packs the interface into the app.
include(${CMAKE_SOURCE_DIR}/src/app/assets.cmake)
zentik_pack_assets(zentik_test_assets ${CMAKE_CURRENT_LIST_DIR}/fixture)
target_compile_definitions(zentik_test_assets INTERFACE
  ZENTIK_ASSET_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixture"
  ZENTIK_PACK_TOOL="$<TARGET_FILE:zentik-pack-assets>")
target_link_libraries(zentik_test_assets INTERFACE zentik_pack_lib)
set(ZENTIK_TEST_LIBS_assets zentik_test_assets)
