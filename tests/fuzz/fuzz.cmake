# libFuzzer targets. They need clang: configure a separate build with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELUM_FUZZ=ON
# and run e.g. `build-fuzz/bytearray_fuzz -max_total_time=60`.
if(VELUM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "VELUM_FUZZ: the fuzz targets need clang (-DCMAKE_CXX_COMPILER=clang++); skipped")
  else()
    # The code under test is compiled into the target itself, so that all of it carries the
    # fuzzer's coverage instrumentation and the sanitizers.
    set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    file(GLOB fuzz_runtime_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/runtime/*.cpp ${VELUM_ROOT}/native/*.cpp)

    add_executable(bytearray_fuzz ${VELUM_ROOT}/tests/fuzz/bytearray_fuzz.cpp ${VELUM_ROOT}/utils/ByteArray.cpp
      ${fuzz_runtime_sources})
    target_compile_options(bytearray_fuzz PRIVATE ${fuzz_flags})
    target_link_options(bytearray_fuzz PRIVATE ${fuzz_flags})
    target_link_libraries(bytearray_fuzz PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS} Threads::Threads)
  endif()
endif()
