// CPU time of the calling thread. Header-only: the model library, which
// links nothing of the program, uses it too.
#pragma once

#include <time.h>

namespace quenlow::seo_analyzer::platform {

// Seconds of CPU time the calling thread has used; 0 when the clock fails.
inline double thread_cpu_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace quenlow::seo_analyzer::platform
