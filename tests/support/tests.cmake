# The loopback HTTP test server (cpp-httplib, a compiled library on Debian:
# its compile definitions change class layouts, so they come from pkg-config).
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(quenlow_tests PRIVATE PkgConfig::CPP_HTTPLIB)
