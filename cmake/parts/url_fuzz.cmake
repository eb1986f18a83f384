# Optional libFuzzer target for the URL parser (never part of the normal build).
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUENLOW_FUZZ=ON
#   cmake --build build-fuzz --target url_fuzz && build-fuzz/url_fuzz -max_total_time=60
option(QUENLOW_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUENLOW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENLOW_FUZZ needs clang: configure with CXX=clang++")
  endif()
  # The URL sources are compiled into the target itself so that only they
  # carry the fuzzer instrumentation.
  file(GLOB QUENLOW_URL_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/seo_analyzer/utils/url/*.cpp")
  add_executable(url_fuzz EXCLUDE_FROM_ALL
    "${CMAKE_SOURCE_DIR}/tests/fuzz/url_fuzz.cpp"
    ${QUENLOW_URL_FUZZ_SOURCES}
    "${CMAKE_SOURCE_DIR}/src/seo_analyzer/utils/text/utf8.cpp")
  target_include_directories(url_fuzz PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(url_fuzz PRIVATE -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(url_fuzz PRIVATE PkgConfig::ICU)
endif()
