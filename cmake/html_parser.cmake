# The HTML parser library (MyHTML, from the Modest sources), built from
# Debian 12's source package with the project's patches applied. The
# packaged binary cannot be mended from outside where its tree builder or
# its memory pool parts from the HTML Standard; every such change is one
# patch in third_party/modest/patches/, applied in the order of their names.
# scripts/setup.sh downloads the source archive into .deps/ through the
# machine's apt sources and checks its SHA-256; the configure step checks it
# again before anything is unpacked.
set(QUENLOW_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "Folder of the downloaded third-party sources")
set(MODEST_ARCHIVE_NAME "modest_0.0~git20210803.2540a03+ds.orig.tar.xz")
set(MODEST_ARCHIVE_SHA256 "6e7019416ccd9faf15f6a84fdd26bd5e63145e086aa242fa6261cdc33bea5ffe")
set(MODEST_ARCHIVE "${QUENLOW_DEPS_DIR}/${MODEST_ARCHIVE_NAME}")
set(MODEST_PATCH_DIR "${CMAKE_SOURCE_DIR}/third_party/modest/patches")

if(NOT EXISTS "${MODEST_ARCHIVE}")
  message(FATAL_ERROR "The HTML parser's source ${MODEST_ARCHIVE} is missing: run scripts/setup.sh")
endif()
file(SHA256 "${MODEST_ARCHIVE}" modest_archive_sha256)
if(NOT modest_archive_sha256 STREQUAL MODEST_ARCHIVE_SHA256)
  message(FATAL_ERROR "${MODEST_ARCHIVE} has SHA-256 ${modest_archive_sha256}, not ${MODEST_ARCHIVE_SHA256} "
                      "(a cut download?): run scripts/setup.sh, which removes it and fetches it again")
endif()

file(GLOB MODEST_PATCHES CONFIGURE_DEPENDS "${MODEST_PATCH_DIR}/*.patch")
list(SORT MODEST_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MODEST_ARCHIVE}" ${MODEST_PATCHES})

# The patched tree is unpacked again whenever the archive or a patch changes.
set(modest_stamp "${MODEST_ARCHIVE_SHA256}")
foreach(patch IN LISTS MODEST_PATCHES)
  file(SHA256 "${patch}" patch_sha256)
  get_filename_component(patch_name "${patch}" NAME)
  string(APPEND modest_stamp "\n${patch_name} ${patch_sha256}")
endforeach()
set(MODEST_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/modest")
set(modest_stamp_file "${MODEST_SOURCE_DIR}/.quenlow-stamp")
set(modest_stamp_old "")
if(EXISTS "${modest_stamp_file}")
  file(READ "${modest_stamp_file}" modest_stamp_old)
endif()
if(NOT modest_stamp_old STREQUAL modest_stamp)
  message(STATUS "Unpacking and patching the HTML parser's source")
  set(modest_unpack_dir "${CMAKE_BINARY_DIR}/_deps/modest-unpack")
  file(REMOVE_RECURSE "${MODEST_SOURCE_DIR}" "${modest_unpack_dir}")
  # Files unpacked again are newer than the objects built from them before.
  file(ARCHIVE_EXTRACT INPUT "${MODEST_ARCHIVE}" DESTINATION "${modest_unpack_dir}" TOUCH)
  file(GLOB modest_top "${modest_unpack_dir}/*")
  list(LENGTH modest_top modest_top_count)
  if(NOT modest_top_count EQUAL 1)
    message(FATAL_ERROR "${MODEST_ARCHIVE} does not hold one top folder")
  endif()
  file(RENAME "${modest_top}" "${MODEST_SOURCE_DIR}")
  file(REMOVE_RECURSE "${modest_unpack_dir}")
  find_program(PATCH_PROGRAM patch REQUIRED)
  foreach(patch IN LISTS MODEST_PATCHES)
    execute_process(COMMAND "${PATCH_PROGRAM}" -p1 --batch --forward --quiet --input "${patch}"
                    WORKING_DIRECTORY "${MODEST_SOURCE_DIR}" RESULT_VARIABLE patch_result)
    if(NOT patch_result EQUAL 0)
      message(FATAL_ERROR "${patch} does not apply to the HTML parser's source")
    endif()
  endforeach()
  file(WRITE "${modest_stamp_file}" "${modest_stamp}")
endif()

# Only the HTML parser and what it needs: the core utilities, the encodings
# and the POSIX port.
file(GLOB MODEST_C_SOURCES
  "${MODEST_SOURCE_DIR}/source/myhtml/*.c"
  "${MODEST_SOURCE_DIR}/source/mycore/*.c"
  "${MODEST_SOURCE_DIR}/source/mycore/utils/*.c"
  "${MODEST_SOURCE_DIR}/source/myencoding/*.c"
  "${MODEST_SOURCE_DIR}/source/myport/posix/mycore/*.c"
  "${MODEST_SOURCE_DIR}/source/myport/posix/mycore/utils/*.c")
list(SORT MODEST_C_SOURCES)
add_library(quenlow_myhtml STATIC ${MODEST_C_SOURCES})
set_target_properties(quenlow_myhtml PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON POSITION_INDEPENDENT_CODE ON)
# The library and the project's code (which includes them as <myhtml/...>)
# read the library's headers from the patched source, so that a patch to a
# header changes what both see. (The archive's include/ folder holds
# copies of them as they were before any patch.)
target_include_directories(quenlow_myhtml SYSTEM PUBLIC "${MODEST_SOURCE_DIR}/source")
# The library's own code is not ours to warn about.
target_compile_options(quenlow_myhtml PRIVATE -w)
target_link_libraries(quenlow_myhtml PUBLIC Threads::Threads m)
