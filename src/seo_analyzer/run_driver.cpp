#include "seo_analyzer/run_driver.h"

#include "seo_analyzer/log.h"

namespace quenlow::seo_analyzer {

Status run_with_prompts(Args& args) {
  // The crawl engine is not wired in yet: announce the crawl and end cleanly.
  log::info_with_params("log.starting_crawl", {{"url", args.url_to_begin_crawl.value_or("")}});
  return {};
}

}  // namespace quenlow::seo_analyzer
