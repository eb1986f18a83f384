# The end-of-crawl similarity calculation: blocks of scores as products of
# the encoder's kernels, the blocks spread over OpenMP threads.
find_package(OpenMP REQUIRED COMPONENTS CXX)
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer/similarity.cpp"
  PROPERTIES COMPILE_OPTIONS "${OpenMP_CXX_FLAGS}")
target_link_libraries(quenlow_core PUBLIC ${OpenMP_CXX_LIBRARIES})
