# Optional libFuzzer targets (never part of the normal build):
#   url_fuzz      the URL parser
#   xml_fuzz      the XML pull reader that reads sitemaps
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUENLOW_FUZZ=ON
#   cmake --build build-fuzz --target url_fuzz xml_fuzz && build-fuzz/xml_fuzz -max_total_time=60
option(QUENLOW_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QUENLOW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENLOW_FUZZ needs clang: configure with CXX=clang++")
  endif()

  # The sources under test are compiled into each target itself so that only
  # they carry the fuzzer instrumentation.
  function(quenlow_fuzz_target name)
    add_executable(${name} EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp" ${ARGN})
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE PkgConfig::ICU)
  endfunction()

  set(QUENLOW_UTILS "${CMAKE_SOURCE_DIR}/src/seo_analyzer/utils")
  file(GLOB QUENLOW_URL_FUZZ_SOURCES CONFIGURE_DEPENDS "${QUENLOW_UTILS}/url/*.cpp")
  quenlow_fuzz_target(url_fuzz ${QUENLOW_URL_FUZZ_SOURCES} "${QUENLOW_UTILS}/text/unicode.cpp"
                    "${QUENLOW_UTILS}/text/utf8.cpp")
  quenlow_fuzz_target(xml_fuzz "${QUENLOW_UTILS}/xml/pull_reader.cpp" "${QUENLOW_UTILS}/text/unicode.cpp"
                      "${QUENLOW_UTILS}/text/utf8.cpp")
endif()
