/*
 * Describes the chat-completions review service named DeepSeek as one ReviewService value. It
 * holds the environment variable names, the default model, the message keys, the document cut of
 * 50,000 and the error prefixes.
 */
#include "seo_analyzer/analyzers/deepseek.h"

#include "seo_analyzer/analyzers/chat_completions.h"

namespace quenlow::seo_analyzer::analyzers {

// The endpoint, request body, headers and reply reader all come from chat_completions, and
// send_chat_request sends the request.
const ReviewService kDeepSeekService = {
    .name = "DeepSeek",
    .key_variable = "DEEPSEEK_API_KEY",
    .model_variable = "DEEPSEEK_MODEL",
    .default_model = "deepseek-chat",
    .prompt_variable = "DEEPSEEK_PROMPT",
    .prompt_key = "deepseek.seo_analysis_prompt",
    .raw_reply_key = "deepseek.raw_api_response",
    .document_cut = 50'000,
    .default_base_url = "https://api.deepseek.com",
    .test_base_url_variable = "QUENLOW_TEST_DEEPSEEK_BASE_URL",
    .send_failed_warning = "HTTP request failed: ",
    .send_failed_error = "Failed to execute HTTP request: ",
    .endpoint = chat_completions::endpoint,
    .request_record = chat_completions::request_record,
    .headers = chat_completions::headers,
    .send_request = send_chat_request,
    .reply_record = "DeepSeekResponse",
    .read_chat_reply = chat_completions::read_reply,
};

}  // namespace quenlow::seo_analyzer::analyzers
