# The native module velum.dso and its parts, included by the top-level CMakeLists (VELUM_ROOT is
# the repository root). Each layer is a static library the module links and its own tests link
# alone: surfaces and codecs, the scene and its renderer, the transfer layer, the sound layer;
# module/prims (the primitive entry points), module/stage and module/window make the module.

add_library(velum_surface STATIC
  ${VELUM_ROOT}/module/surface/Surface.cpp
  ${VELUM_ROOT}/module/surface/Codecs.cpp
  ${VELUM_ROOT}/module/surface/Filters.cpp
  ${VELUM_ROOT}/module/surface/PixelBlend.cpp)
target_link_libraries(velum_surface PUBLIC PkgConfig::CAIRO PkgConfig::PNG JPEG::JPEG)

file(GLOB velum_scene_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/module/scene/*.cpp)
add_library(velum_scene STATIC ${velum_scene_sources})
target_link_libraries(velum_scene PUBLIC velum_surface PkgConfig::CAIRO PkgConfig::PIXMAN)

file(GLOB velum_net_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/module/net/*.cpp)
add_library(velum_net STATIC ${velum_net_sources})
target_link_libraries(velum_net PUBLIC PkgConfig::CURL Threads::Threads)

file(GLOB velum_audio_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/module/audio/*.cpp)
add_library(velum_audio STATIC ${velum_audio_sources})
target_link_libraries(velum_audio PUBLIC PkgConfig::SDL2 PkgConfig::SNDFILE Threads::Threads)

file(GLOB velum_module_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/module/values/*.cpp ${VELUM_ROOT}/module/prims/*.cpp ${VELUM_ROOT}/module/stage/*.cpp
  ${VELUM_ROOT}/module/window/*.cpp)
add_library(velum_module MODULE ${velum_module_sources})
velum_module(velum_module velum ${CMAKE_CURRENT_BINARY_DIR})
target_link_libraries(velum_module PRIVATE velum_scene velum_surface velum_net velum_audio PkgConfig::SDL2
  PkgConfig::ZLIB Threads::Threads)

# The layers' own tests and benchmarks.
add_executable(surface_tests ${VELUM_ROOT}/tests/platform/Surface_test.cpp ${VELUM_ROOT}/tests/platform/Codecs_test.cpp)
target_link_libraries(surface_tests PRIVATE velum_surface GTest::gtest_main)
add_executable(scene_tests
  ${VELUM_ROOT}/tests/platform/Scene_test.cpp
  ${VELUM_ROOT}/tests/platform/Renderer_test.cpp
  ${VELUM_ROOT}/tests/platform/Blit_test.cpp
  ${VELUM_ROOT}/tests/platform/Filters_test.cpp
  ${VELUM_ROOT}/tests/platform/Scale9_test.cpp)
target_link_libraries(scene_tests PRIVATE velum_scene GTest::gtest_main)
if(benchmark_FOUND)
  add_executable(surface_bench ${VELUM_ROOT}/bench/surface_bench.cpp)
  target_link_libraries(surface_bench PRIVATE velum_surface benchmark::benchmark benchmark::benchmark_main)
  foreach(name render_bench filters_bench)
    add_executable(${name} ${VELUM_ROOT}/bench/${name}.cpp)
    target_link_libraries(${name} PRIVATE velum_scene benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endif()
