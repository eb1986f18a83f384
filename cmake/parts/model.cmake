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

# The model library: the encoder's forward passes on libtorch
# (src/seo_analyzer/keyword_analyzer/bert_encoder.h). The programs load it
# from lib/ beside them when they first build a model, so that a run that
# builds none never loads libtorch and its couple of hundred libraries
# (about 140 MB resident and half a CPU-second at every start). Built with
# everything that may build a model, into build/lib/.
add_library(quenlow_model MODULE "${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer/bert_encoder.cpp"
                                 "${CMAKE_SOURCE_DIR}/src/seo_analyzer/utils/platform/memory_pages.cpp")
target_include_directories(quenlow_model PRIVATE "${CMAKE_SOURCE_DIR}/src")
# The encoder's hand-written attention loops want the vectoriser.
target_compile_options(quenlow_model PRIVATE -Wall -Wextra -O3)
target_link_libraries(quenlow_model PRIVATE ${TORCH_LIBRARIES})
set_target_properties(quenlow_model PROPERTIES
  PREFIX "lib" OUTPUT_NAME "quenlow_model"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# Whatever links the model's files builds models: it gets the library too.
add_dependencies(quenlow_model_data quenlow_model)
