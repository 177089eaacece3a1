# libFuzzer targets, one per parser of outside input: byte array reads and uncompress, form
# variables, PNG and JPEG decoding, sound file decoding, the stage's event records, and the
# request header lines and methods the transfer layer hands to libcurl. They need clang: configure a
# separate build with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVELUM_FUZZ=ON
# build the target fuzz_targets and run e.g. `build-fuzz/png_fuzz -max_total_time=60 DIR`, where
# DIR holds a copy of tests/fuzz/corpus/png_fuzz (the fuzzer adds the inputs it finds to it).
# `make test` runs each target that way for a bounded time.
if(VELUM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "VELUM_FUZZ: the fuzz targets need clang (-DCMAKE_CXX_COMPILER=clang++); skipped")
  else()
    # The code under test is compiled into each target (or into a library built with the same
    # instrumentation), so that all of it carries the fuzzer's coverage instrumentation and the
    # sanitizers. Outside libraries (zlib, libpng, libjpeg, cairo) are used as installed.
    set(fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    set(fuzz_library_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)

    function(velum_fuzz_target name)
      add_executable(${name} ${VELUM_ROOT}/tests/fuzz/${name}.cpp ${ARGN})
      target_compile_options(${name} PRIVATE ${fuzz_flags})
      target_link_options(${name} PRIVATE ${fuzz_flags})
      set_property(GLOBAL APPEND PROPERTY velum_fuzz_targets ${name})
    endfunction()

    # Byte arrays: reads, writes, slices and (un)compression.
    file(GLOB fuzz_runtime_sources CONFIGURE_DEPENDS ${VELUM_ROOT}/kiln/*.cpp ${VELUM_ROOT}/velum/native/*.cpp)
    velum_fuzz_target(bytearray_fuzz ${VELUM_ROOT}/velum/utils/ByteArray.cpp ${fuzz_runtime_sources})
    target_link_libraries(bytearray_fuzz PRIVATE PkgConfig::ZLIB ${CMAKE_DL_LIBS} Threads::Threads)

    # Form variables: decoding any text, then encoding and decoding it again.
    velum_fuzz_target(urlvariables_fuzz ${VELUM_ROOT}/velum/net/URLVariables.cpp ${fuzz_runtime_sources})
    target_link_libraries(urlvariables_fuzz PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

    # Image files: the module's decoders and the surfaces they fill.
    foreach(name png_fuzz jpeg_fuzz)
      velum_fuzz_target(${name} ${VELUM_ROOT}/module/surface/Surface.cpp ${VELUM_ROOT}/module/surface/Codecs.cpp
        ${VELUM_ROOT}/module/surface/PixelBlend.cpp)
      target_link_libraries(${name} PRIVATE PkgConfig::CAIRO PkgConfig::PNG JPEG::JPEG PkgConfig::ZLIB)
    endforeach()

    # Request header lines and methods: the module's transfer layer, over the installed libcurl.
    velum_fuzz_target(transfer_headers_fuzz ${VELUM_ROOT}/module/net/Transfers.cpp)
    target_link_libraries(transfer_headers_fuzz PRIVATE PkgConfig::CURL)

    # Sound files: the module's decoder over the installed libsndfile, and the mixer playing what
    # it decoded. The seeds are tiny WAV, AIFF and FLAC files written with libsndfile.
    velum_fuzz_target(sound_fuzz ${VELUM_ROOT}/module/audio/Sound.cpp ${VELUM_ROOT}/module/audio/Mixer.cpp)
    target_link_libraries(sound_fuzz PRIVATE PkgConfig::SNDFILE)

    # Stage event records: the whole framework, instrumented, against the recording fake, which
    # the target finds as the "velum" module in fake/ beside it (as the unit tests do).
    add_library(velum_fuzzed STATIC ${velum_sources})
    target_compile_options(velum_fuzzed PRIVATE ${fuzz_library_flags})
    target_link_libraries(velum_fuzzed PUBLIC PkgConfig::ZLIB ${CMAKE_DL_LIBS} Threads::Threads)
    velum_fuzz_target(stage_fuzz ${VELUM_ROOT}/tests/support/FakeControl.cpp ${VELUM_ROOT}/tests/support/TestFramework.cpp)
    target_link_libraries(stage_fuzz PRIVATE velum_fuzzed)
    set_target_properties(stage_fuzz PROPERTIES BUILD_RPATH "$ORIGIN/fake;$ORIGIN" LINK_FLAGS "-Wl,--enable-new-dtags")
    add_dependencies(stage_fuzz velum_fake std_module)

    get_property(targets GLOBAL PROPERTY velum_fuzz_targets)
    add_custom_target(fuzz_targets DEPENDS ${targets})
  endif()
endif()
