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

# The encoder's hand-written attention loops want the vectoriser.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/seo_analyzer/keyword_analyzer/model.cpp"
  PROPERTIES COMPILE_OPTIONS "-O3")
