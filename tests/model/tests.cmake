# The built-in model's tests: they link the embedded model data and run the
# real model, so they form their own test binary.
file(GLOB QUENLOW_MODEL_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
list(SORT QUENLOW_MODEL_TEST_SOURCES)
add_executable(quenlow_model_tests ${QUENLOW_MODEL_TEST_SOURCES})
target_include_directories(quenlow_model_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_options(quenlow_model_tests PRIVATE -Wall -Wextra)
target_compile_definitions(quenlow_model_tests PRIVATE
  QUENLOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QUENLOW_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
target_link_libraries(quenlow_model_tests PRIVATE quenlow_core quenlow_model_data GTest::gtest GTest::gtest_main)
# Whole crawls with the real model serve their pages from the loopback server.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(quenlow_model_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../support/loopback_server.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../support/test_certificate.cpp")
# Some tests run this program again, under another kernel family.
target_sources(quenlow_model_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../support/run_binary.cpp")
target_compile_definitions(quenlow_model_tests PRIVATE QUENLOW_BINARY="$<TARGET_FILE:quenlow>")
target_include_directories(quenlow_model_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
target_link_libraries(quenlow_model_tests PRIVATE PkgConfig::CPP_HTTPLIB)
# The kernel-family tests run seven model tests again in a child process on
# the plain kernels: under the sanitizers on a busy two-core machine that
# takes minutes.
gtest_discover_tests(quenlow_model_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 1200 ENVIRONMENT "OMP_WAIT_POLICY=passive")

# Without the model data, building the model is a clear error.
add_executable(quenlow_model_missing_tests "${CMAKE_CURRENT_LIST_DIR}/missing/no_model_data_test.cpp")
target_compile_options(quenlow_model_missing_tests PRIVATE -Wall -Wextra)
target_link_libraries(quenlow_model_missing_tests PRIVATE quenlow_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(quenlow_model_missing_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
