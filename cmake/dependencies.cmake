# System libraries (Debian 12 packages, installed by scripts/setup.sh), and
# the HTML parser built from its Debian source (cmake/html_parser.cmake).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(EDIT REQUIRED IMPORTED_TARGET libedit)
pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET lmdb)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
find_package(Torch REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/html_parser.cmake)

add_library(quenlow_deps INTERFACE)
target_link_libraries(quenlow_deps INTERFACE
  nlohmann_json::nlohmann_json CLI11::CLI11
  PkgConfig::CURL PkgConfig::SSL PkgConfig::ICU PkgConfig::EDIT PkgConfig::LMDB PkgConfig::ZLIB
  quenlow_myhtml m Threads::Threads ${CMAKE_DL_LIBS})
