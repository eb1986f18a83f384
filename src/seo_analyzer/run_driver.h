// The run driver: settles the start URL and the output, builds the crawler
// and runs the crawl.
#pragma once

#include <ctime>
#include <string>

#include "seo_analyzer/error.h"
#include "seo_analyzer/types.h"

namespace quenlow::seo_analyzer {

// The entry called once by start-up. May replace args.output_file.
Status run_with_prompts(Args& args);

// Names the report, builds the crawler and runs the crawl. The crawl's
// error, or the keyword model's build failure, fails the run; only a run
// that succeeds logs the completion line.
Status run_crawl_logic(Args args, const std::string& start_url);

// "<slug of host>_<YYYYmmddHHMMSS>.<extension>", or
// "invalid-url_<stamp>.jsonl" when the URL does not parse.
std::string create_timestamped_slug(const std::string& url, const std::string& extension, const std::tm& now);

// The folder prompt: the answer, or the default shown in brackets.
Result<std::string> prompt_output_directory(const std::string& start_url, OutputType type);

// Text made safe for a file name: ASCII letters lower-cased, digits kept,
// every run of other characters one "-", no "-" at either end; characters
// outside ASCII are transliterated first ("Ab.Cd_9" -> "ab-cd-9").
std::string slugify(const std::string& text);

// True when the last path component has a dot that is not its first character.
bool has_extension(const std::string& path);

}  // namespace quenlow::seo_analyzer
