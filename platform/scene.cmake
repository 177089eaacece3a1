# The module's scene classes: native display objects, graphics command lists and the cairo
# renderer, independent of the primitive ABI. Included by the top-level CMakeLists after
# engine.cmake (velum_engine holds the surfaces), with VELUM_ROOT set to the repository root.

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::CAIRO)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
if(NOT TARGET PkgConfig::PIXMAN)
  pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()

add_library(velum_scene STATIC
  ${VELUM_ROOT}/platform/Node.cpp
  ${VELUM_ROOT}/platform/GraphicsList.cpp
  ${VELUM_ROOT}/platform/Renderer.cpp
  ${VELUM_ROOT}/platform/Blit.cpp
  ${VELUM_ROOT}/platform/LayerCache.cpp
  ${VELUM_ROOT}/platform/Scale9.cpp
  ${VELUM_ROOT}/platform/GraphicsData.cpp
  ${VELUM_ROOT}/platform/FocusRect.cpp)
set_target_properties(velum_scene PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(velum_scene PUBLIC ${VELUM_ROOT})
target_link_libraries(velum_scene PUBLIC velum_engine PkgConfig::CAIRO PkgConfig::PIXMAN)

if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
add_executable(scene_tests
  ${VELUM_ROOT}/tests/platform/Scene_test.cpp
  ${VELUM_ROOT}/tests/platform/Renderer_test.cpp
  ${VELUM_ROOT}/tests/platform/Blit_test.cpp
  ${VELUM_ROOT}/tests/platform/Filters_test.cpp
  ${VELUM_ROOT}/tests/platform/Scale9_test.cpp)
target_link_libraries(scene_tests PRIVATE velum_scene GTest::gtest_main)

if(NOT TARGET benchmark::benchmark)
  find_package(benchmark QUIET)
endif()
if(TARGET benchmark::benchmark)
  add_executable(render_bench ${VELUM_ROOT}/bench/render_bench.cpp)
  target_link_libraries(render_bench PRIVATE velum_scene benchmark::benchmark benchmark::benchmark_main)
  add_executable(filters_bench ${VELUM_ROOT}/bench/filters_bench.cpp)
  target_link_libraries(filters_bench PRIVATE velum_scene benchmark::benchmark benchmark::benchmark_main)
endif()
