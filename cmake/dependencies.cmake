# System libraries (Debian 12 packages, installed by scripts/setup.sh).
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
find_library(MODEST_LIB modest REQUIRED)
find_path(MYHTML_INCLUDE myhtml/api.h REQUIRED)
find_package(Torch REQUIRED)

add_library(quenlow_deps INTERFACE)
target_include_directories(quenlow_deps SYSTEM INTERFACE ${MYHTML_INCLUDE})
target_link_libraries(quenlow_deps INTERFACE
  nlohmann_json::nlohmann_json CLI11::CLI11
  PkgConfig::CURL PkgConfig::SSL PkgConfig::ICU PkgConfig::EDIT PkgConfig::LMDB PkgConfig::ZLIB
  ${MODEST_LIB} m Threads::Threads ${CMAKE_DL_LIBS})
