# The program's memory allocator: jemalloc. The model's activations are
# buffers of several megabytes allocated and freed thousands of times per
# page from many threads; glibc's malloc keeps most of that memory after the
# first pages (its mmap threshold grows past those sizes, and every thread
# gets an arena), so a crawl's resident memory grew to gigabytes. jemalloc
# returns freed memory to the system and keeps the heap compact. Sanitizer
# builds keep the sanitizer's own allocator.
if(NOT QUENLOW_SANITIZE)
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  list(APPEND QUENLOW_EXE_EXTRA_LIBS PkgConfig::JEMALLOC)
endif()
