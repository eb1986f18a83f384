# The decoders' lookup tables, generated at build time from the Encoding
# Standard's index files that the repository carries (third_party/encoding-index).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUENLOW_ENCODING_INDEX_DIR "${CMAKE_SOURCE_DIR}/third_party/encoding-index")
file(GLOB QUENLOW_ENCODING_INDEX_FILES CONFIGURE_DEPENDS "${QUENLOW_ENCODING_INDEX_DIR}/index-*.txt")
set(QUENLOW_ENCODING_TABLES "${CMAKE_BINARY_DIR}/generated/encoding_tables.cpp")
add_custom_command(
  OUTPUT "${QUENLOW_ENCODING_TABLES}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/cmake/encoding_tables.py" "${QUENLOW_ENCODING_INDEX_DIR}"
          "${QUENLOW_ENCODING_TABLES}"
  DEPENDS "${CMAKE_SOURCE_DIR}/cmake/encoding_tables.py" ${QUENLOW_ENCODING_INDEX_FILES}
  COMMENT "Generating the encoding index tables"
  VERBATIM)
target_sources(quenlow_core PRIVATE "${QUENLOW_ENCODING_TABLES}")
