# The program's memory allocator: jemalloc. The model's activations are
# buffers of several megabytes allocated and freed thousands of times per
# page from many threads; glibc's malloc keeps most of that memory after the
# first pages (its mmap threshold grows past those sizes, and every thread
# gets an arena), so a crawl's resident memory grew to gigabytes. jemalloc
# returns freed memory to the system and keeps the heap compact; its
# settings are in src/allocator.cpp. Only the programs use it; sanitizer
# builds keep the sanitizer's own allocator.
if(NOT QUENLOW_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  add_library(quenlow_allocator OBJECT "${CMAKE_SOURCE_DIR}/src/allocator.cpp")
  target_link_libraries(quenlow_allocator PUBLIC PkgConfig::JEMALLOC)
  list(APPEND QUENLOW_EXE_EXTRA_LIBS quenlow_allocator)
endif()
