#include "seo_analyzer/keyword_analyzer/worker_control.h"

namespace quenlow::seo_analyzer::keyword_analyzer {

// The keyword worker is not built yet: it is never started.
bool worker_started() { return false; }
void send_shutdown() {}

}  // namespace quenlow::seo_analyzer::keyword_analyzer
