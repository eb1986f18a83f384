/*
 * Describes the OpenAI review to the shared review frame: the environment variables it reads, its
 * default model and address, its message keys, its error wording, and the chat-completions
 * functions that build the endpoint, request and headers and read the reply.
 */
#include "seo_analyzer/analyzers/openai.h"

#include "seo_analyzer/analyzers/chat_completions.h"

namespace quenlow::seo_analyzer::analyzers {

// Only the first 50,000 bytes of the page's HTML go into the prompt, and each attempt is sent by
// send_chat_request.
const ReviewService kOpenAIService = {
    .name = "OpenAI",
    .key_variable = "OPENAI_API_KEY",
    .model_variable = "OPENAI_MODEL",
    .default_model = "gpt-4o",
    .prompt_variable = "OPENAI_PROMPT",
    .prompt_key = "openai.seo_analysis_prompt",
    .raw_reply_key = "openai.raw_api_response",
    .document_cut = 50'000,
    .default_base_url = "https://api.openai.com",
    .test_base_url_variable = "QUENLOW_TEST_OPENAI_BASE_URL",
    .send_failed_warning = "HTTP request failed: ",
    .send_failed_error = "Failed to execute HTTP request: ",
    .endpoint = chat_completions::endpoint,
    .request_record = chat_completions::request_record,
    .headers = chat_completions::headers,
    .send_request = send_chat_request,
    .reply_record = "OpenAIResponse",
    .read_chat_reply = chat_completions::read_reply,
};

}  // namespace quenlow::seo_analyzer::analyzers
