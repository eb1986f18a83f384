// What start-up needs of the keyword worker: whether it was started during
// the run, the shutdown hand-off at the end, and whether it failed to build
// its model (a run whose model could not be built must end with status 1).
#pragma once

#include <optional>

#include "seo_analyzer/error.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// True once the worker's queue exists (read with acquire ordering).
bool worker_started();

// Sends ActorMessage::Shutdown, waiting for room when the queue is full.
// Does nothing when the worker has already ended. Does not wait for the
// worker to act on it.
void send_shutdown();

// The worker's model-build failure ("Failed to create
// KeywordExtractionModel: ..." with the cause), or none when the worker was
// never started or built its model.
std::optional<Error> model_failure();

}  // namespace quenlow::seo_analyzer::keyword_analyzer
