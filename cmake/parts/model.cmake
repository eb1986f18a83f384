# The built-in sentence-embedding model, embedded into the programs that run
# it (the executable, the model's tests and benchmarks). quenlow_core only
# refers to the model's file table through a weak symbol, so test binaries
# that do not link this library stay small and report a clear error if they
# ever try to build the model.
set(QUENLOW_MODEL_DIR "${CMAKE_SOURCE_DIR}/.model")
set(QUENLOW_MODEL_FILES
  "${QUENLOW_MODEL_DIR}/model.safetensors"
  "${QUENLOW_MODEL_DIR}/vocab.txt"
  "${QUENLOW_MODEL_DIR}/tokenizer.json"
  "${QUENLOW_MODEL_DIR}/config.json"
  "${QUENLOW_MODEL_DIR}/modules.json"
  "${QUENLOW_MODEL_DIR}/sentence_bert_config.json"
  "${QUENLOW_MODEL_DIR}/1_Pooling/config.json")
foreach(f IN LISTS QUENLOW_MODEL_FILES)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "The built-in model file ${f} is missing. Run scripts/setup.sh first: "
                        "it fetches the model's files into ${QUENLOW_MODEL_DIR}.")
  endif()
endforeach()

quenlow_embed_files(QUENLOW_MODEL_SOURCES builtin_model_files "${QUENLOW_MODEL_DIR}" ${QUENLOW_MODEL_FILES})

# An object library: its objects go into every program that links it. (A
# static archive would not be searched for a symbol that is only referenced
# weakly, and the table would silently stay missing.)
add_library(quenlow_model_data OBJECT ${QUENLOW_MODEL_SOURCES})
target_include_directories(quenlow_model_data PRIVATE "${CMAKE_SOURCE_DIR}/src")
list(APPEND QUENLOW_EXE_EXTRA_LIBS quenlow_model_data)

# The encoder's CPU kernels: one copy per instruction-set family, each
# compiled for its set, chosen at run time by what the CPU can do. No
# floating-point contraction: outside the matrix products' explicit fused
# multiply-adds every family must round each step alike.
set(QUENLOW_KERNEL_DIR "${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer")
set(QUENLOW_KERNEL_SOURCES
  "${QUENLOW_KERNEL_DIR}/encoder_kernels.cpp"
  "${QUENLOW_KERNEL_DIR}/encoder_kernels_generic.cpp"
  "${QUENLOW_KERNEL_DIR}/encoder_kernels_avx2.cpp"
  "${QUENLOW_KERNEL_DIR}/encoder_kernels_avx512.cpp")
set_source_files_properties(${QUENLOW_KERNEL_SOURCES} PROPERTIES COMPILE_OPTIONS "-O3;-ffp-contract=off")
set_source_files_properties("${QUENLOW_KERNEL_DIR}/encoder_kernels_avx2.cpp"
  PROPERTIES COMPILE_OPTIONS "-O3;-ffp-contract=off;-mavx2;-mfma")
# (GCC 12's AVX-512 shuffle intrinsics pass an "undefined" vector to their
# builtins, which -Wmaybe-uninitialized reports as a false positive.)
set_source_files_properties("${QUENLOW_KERNEL_DIR}/encoder_kernels_avx512.cpp"
  PROPERTIES COMPILE_OPTIONS "-O3;-ffp-contract=off;-mavx512f;-mavx2;-mfma;-Wno-maybe-uninitialized")

# The model library: the encoder's forward passes (its own kernels on the
# CPU, libtorch on CUDA devices)
# (src/seo_analyzer/keyword_analyzer/bert_encoder.h). The programs load it
# from lib/ beside them when they first build a model, so that a run that
# builds none never loads libtorch and its couple of hundred libraries
# (about 140 MB resident and half a CPU-second at every start). Built with
# everything that may build a model, into build/lib/.
add_library(quenlow_model MODULE "${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer/bert_encoder.cpp"
                                 ${QUENLOW_KERNEL_SOURCES}
                                 "${CMAKE_SOURCE_DIR}/src/seo_analyzer/utils/platform/memory_pages.cpp")
target_include_directories(quenlow_model PRIVATE "${CMAKE_SOURCE_DIR}/src")
# The encoder's loops want the vectoriser.
target_compile_options(quenlow_model PRIVATE -Wall -Wextra -O3)
target_link_libraries(quenlow_model PRIVATE ${TORCH_LIBRARIES})
set_target_properties(quenlow_model PROPERTIES
  PREFIX "lib" OUTPUT_NAME "quenlow_model"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Whatever links the model's files builds models: it gets the library too.
add_dependencies(quenlow_model_data quenlow_model)
