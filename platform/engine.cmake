# The module's engine classes, independent of the primitive ABI: pixel surfaces and image codecs.
# Included by the top-level CMakeLists, which sets VELUM_ROOT to the repository root.

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::CAIRO)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
endif()
if(NOT TARGET PkgConfig::PNG)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
endif()
if(NOT TARGET PkgConfig::LIBJPEG)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
endif()

add_library(velum_engine STATIC
  ${VELUM_ROOT}/platform/Surface.cpp
  ${VELUM_ROOT}/platform/Codecs.cpp
  ${VELUM_ROOT}/platform/Filters.cpp
  ${VELUM_ROOT}/platform/PixelBlend.cpp)
set_target_properties(velum_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(velum_engine PUBLIC ${VELUM_ROOT})
target_link_libraries(velum_engine PUBLIC PkgConfig::CAIRO PkgConfig::PNG PkgConfig::LIBJPEG)

if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
add_executable(surface_tests
  ${VELUM_ROOT}/tests/platform/Surface_test.cpp
  ${VELUM_ROOT}/tests/platform/Codecs_test.cpp)
target_link_libraries(surface_tests PRIVATE velum_engine GTest::gtest_main)

if(NOT TARGET benchmark::benchmark)
  find_package(benchmark QUIET)
endif()
if(TARGET benchmark::benchmark)
  add_executable(surface_bench ${VELUM_ROOT}/bench/surface_bench.cpp)
  target_link_libraries(surface_bench PRIVATE velum_engine benchmark::benchmark benchmark::benchmark_main)
endif()
