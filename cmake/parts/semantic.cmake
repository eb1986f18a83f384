# The end-of-crawl similarity calculation: blocks of scores as BLAS matrix
# products (the system BLAS, OpenBLAS on a set-up machine), the blocks spread
# over OpenMP threads, which the OpenMP build of OpenBLAS shares with
# libtorch.
find_package(BLAS REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer/similarity.cpp"
  PROPERTIES COMPILE_OPTIONS "${OpenMP_CXX_FLAGS}")
target_link_libraries(quenlow_core PUBLIC ${BLAS_LIBRARIES} ${OpenMP_CXX_LIBRARIES})
