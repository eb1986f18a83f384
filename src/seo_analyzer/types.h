// The command line: the options record Args, the report format OutputType
// and the language-model reviews it can switch on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::seo_analyzer {

enum class OutputType { Json, Jsonl, Xml, Csv, CsvFlat, HtmlFolder, JsonFiles };

// The command-line value ("csv-flat"), the debug name ("CsvFlat") and the
// report file extension ("csv").
std::string_view output_type_value(OutputType type);
std::string_view output_type_debug(OutputType type);
std::string_view output_type_extension(OutputType type);
bool is_folder_format(OutputType type);
std::optional<OutputType> parse_output_type(std::string_view value);
const std::vector<OutputType>& all_output_types();

// The language-model services that can review a page, in the order their
// reviews run.
enum class ReviewProvider { Anthropic, DeepSeek, OpenAI, Gemini };
inline constexpr std::array<ReviewProvider, 4> REVIEW_PROVIDERS = {ReviewProvider::Anthropic, ReviewProvider::DeepSeek,
                                                                   ReviewProvider::OpenAI, ReviewProvider::Gemini};
// The option that switches a provider's review on: "use_anthropic_analyzer".
std::string_view review_switch_name(ReviewProvider provider);

// Which of the reviews are switched on; all off at first.
class ReviewSwitches {
 public:
  bool enabled(ReviewProvider provider) const { return on_[static_cast<std::size_t>(provider)]; }
  void enable(ReviewProvider provider, bool on = true) { on_[static_cast<std::size_t>(provider)] = on; }
  bool operator==(const ReviewSwitches&) const = default;

 private:
  std::array<bool, REVIEW_PROVIDERS.size()> on_{};
};

inline constexpr std::string_view PROGRAM_NAME = "quenlow";
inline constexpr std::string_view PROGRAM_VERSION = QUENLOW_VERSION;
// "quenlow v25.8.21"
const std::string& default_user_agent();

struct Args {
  std::optional<std::string> url_to_begin_crawl;
  std::optional<std::string> log_file;
  OutputType output_type = OutputType::HtmlFolder;
  std::size_t concurrent_requests = 20;
  std::uint64_t rate_limit = 50;
  std::optional<std::string> output_file;
  bool spa = false;
  bool is_sitemap = false;
  bool disable_external_links = false;
  std::string locale = "en";
  // The four use_*_analyzer switches, one per provider.
  ReviewSwitches reviews;
  std::optional<std::string> anthropic_api_key;
  std::string anthropic_model = "claude-3-haiku-20240307";
  std::optional<std::string> anthropic_prompt_file;
  std::optional<std::string> deepseek_api_key;
  std::string deepseek_model = "deepseek-chat";
  std::optional<std::string> deepseek_prompt_file;
  std::optional<std::string> openai_api_key;
  std::string openai_model = "gpt-4o";
  std::optional<std::string> openai_prompt_file;
  std::optional<std::string> gemini_api_key;
  std::string gemini_model = "gemini-1.5-flash-latest";
  std::optional<std::string> gemini_prompt_file;
  std::string user_agent = default_user_agent();
  std::optional<std::size_t> max_pages;
  std::optional<std::string> html_templates_dir;
  float semantic_similarity_threshold = 0.95f;
  float semantic_relevance_threshold = 0.7f;
  std::optional<std::string> semantic_report_path;
  std::string device = "auto";

  // Parses the process arguments. Returns only on success: usage errors end
  // the process with status 2 (message on standard error), help and version
  // with status 0 (text on standard output).
  static Args parse(int argc, char** argv);

  // The one-line debug form logged by "log.arguments". API keys are masked
  // as Some("***") so that they never reach a log.
  std::string debug() const;
};

// The outcome of parsing without ending the process: Args, or the text to
// print, where to print it and the exit status.
struct ParseOutcome {
  std::optional<Args> args;
  int exit_code = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};
ParseOutcome parse_args(const std::vector<std::string>& argv);

}  // namespace quenlow::seo_analyzer
