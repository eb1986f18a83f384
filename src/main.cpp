// quenlow: a command-line SEO audit tool.
#include <cstdio>
#include <cstdlib>

#include "seo_analyzer/app.h"
#include "seo_analyzer/log.h"

int main(int argc, char** argv) {
  const int status = quenlow::seo_analyzer::app::run_main(argc, argv);
  // End without running static destructors: worker threads (the keyword
  // worker, for one) may still be alive and must not race them.
  quenlow::seo_analyzer::logging::flush();
  std::fflush(nullptr);
  std::_Exit(status);
}
