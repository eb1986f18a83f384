// The run driver: settles the start URL and the output, builds the crawler
// and runs the crawl.
#pragma once

#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

// The entry called once by start-up. May replace args.output_file.
Status run_with_prompts(Args& args);

}  // namespace quenlow::seo_analyzer
