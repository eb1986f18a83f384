// What start-up needs of the keyword worker: whether it was started during
// the run, and the shutdown hand-off at the end.
#pragma once

namespace quenlow::seo_analyzer::keyword_analyzer {

// True once the worker's queue exists (read with acquire ordering).
bool worker_started();

// Sends ActorMessage::Shutdown, waiting for room when the queue is full.
// Does nothing when the worker has already ended. Does not wait for the
// worker to act on it.
void send_shutdown();

}  // namespace quenlow::seo_analyzer::keyword_analyzer
