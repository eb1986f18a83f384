#include "seo_analyzer/keyword_analyzer/worker_control.h"

#include "seo_analyzer/keyword_analyzer/worker.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

bool worker_started() { return model_tx_initialized(); }

void send_shutdown() {
  if (!model_tx_initialized()) return;
  // A refused send means the worker has already ended.
  (void)get_model_tx().send(Shutdown{});
}

std::optional<Error> model_failure() { return model_worker_failure(); }

}  // namespace quenlow::seo_analyzer::keyword_analyzer
