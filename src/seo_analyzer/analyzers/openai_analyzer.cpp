/*
 * Builds, at compile time, the service description the OpenAI review uses, from the shared
 * chat-completions helper.
 */
#include "seo_analyzer/analyzers/openai_analyzer.h"

#include "seo_analyzer/analyzers/chat_completions.h"

namespace quenlow::seo_analyzer {

constinit const ReviewService OPENAI_SERVICE =
    chat_completions::service("OpenAI", "OPENAI", "openai", "gpt-4o", "https://api.openai.com");

}  // namespace quenlow::seo_analyzer
