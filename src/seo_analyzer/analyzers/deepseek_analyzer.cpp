/*
 * Builds the service record from chat_completions::service during constant initialization, so it
 * is ready before any dynamic initializer reads it.
 */
#include "seo_analyzer/analyzers/deepseek_analyzer.h"

#include "seo_analyzer/analyzers/chat_completions.h"

namespace quenlow::seo_analyzer {

constinit const ReviewService DEEPSEEK_SERVICE =
    chat_completions::service("DeepSeek", "DEEPSEEK", "deepseek", "deepseek-chat", "https://api.deepseek.com");

}  // namespace quenlow::seo_analyzer
