/*
 * Turns the command line into an Args value, and names each output format. One table of 33 options
 * drives parsing: each row is registered with CLI11 along with a validator, and after parsing the
 * values are read back by position into Args fields. Before CLI11 sees the arguments, a pre-pass
 * rewrites them, so that negative numbers, empty "--name=" values and values given to flags behave
 * as described here. ParseOutcome carries either the Args or the text and exit code for help,
 * version or a usage error. Args::parse prints that text and exits. Args::debug prints every field
 * and masks the API keys.
 */
#include "seo_analyzer/types.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer {

namespace {

// One row per output type: its command-line value, its debug name and its file extension. Two rows
// may share an extension, as csv-flat writes ".csv" like csv does.
struct OutputTypeRow {
  OutputType type;
  std::string_view value, debug, extension;
};

// row() indexes this array by the enum's integer value, so the rows must stay in the enum's
// declaration order. parse_output_type and all_output_types walk it in that same order.
constexpr OutputTypeRow OUTPUT_TYPES[] = {
    {OutputType::Json, "json", "Json", "json"},
    {OutputType::Jsonl, "jsonl", "Jsonl", "jsonl"},
    {OutputType::Xml, "xml", "Xml", "xml"},
    {OutputType::Csv, "csv", "Csv", "csv"},
    {OutputType::CsvFlat, "csv-flat", "CsvFlat", "csv"},
    {OutputType::HtmlFolder, "html-folder", "HtmlFolder", "html"},
    {OutputType::JsonFiles, "json-files", "JsonFiles", "json"},
};

// Relies on the row at index N being the OutputType whose value is N.
const OutputTypeRow& row(OutputType t) { return OUTPUT_TYPES[static_cast<int>(t)]; }

// Unsigned decimal: an optional "+", then digits only, within range.
template <class U>
std::optional<U> parse_unsigned(std::string_view s) {
  // The "+" is dropped before the digit check, so "+5" reads as 5. A lone "+" leaves nothing and
  // fails, and "-5" fails on its "-".
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // The scan rejects spaces, signs and letters that from_chars would otherwise stop at or accept.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  U value{};
  auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too large for U gives result_out_of_range, so for uint64_t "18446744073709551616"
  // fails here.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Decimal floating point: sign, digits, point, exponent, inf, infinity, nan.
std::optional<float> parse_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // A second sign after the first ("+-1", "--1") is refused. The sign is removed here because
  // from_chars does not take a leading "+".
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  // Letters pass so that "inf", "infinity" and "nan" reach from_chars. Letters that form no
  // literal fail at the end check, because from_chars stops before the end.
  for (char c : body) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
              (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return std::nullopt;
  }
  float value{};
  auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (res.ptr != body.data() + body.size()) return std::nullopt;
  // from_chars gives no value on out-of-range input, so strtof supplies it: "1e50" becomes
  // infinity and "1e-50" becomes zero or a tiny value.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, like any decimal reader.
    value = std::strtof(std::string(body).c_str(), nullptr);
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  // The sign is applied after parsing, so "-inf" gives negative infinity and "-0" gives negative
  // zero.
  return negative ? -value : value;
}

// Option-style debug text: Some("...") through debug_quote, or None.
std::string opt_debug(const std::optional<std::string>& v) {
  return v ? "Some(" + debug_quote(*v) + ")" : "None";
}
// Shows only whether a key was given, never its text.
std::string key_debug(const std::optional<std::string>& v) { return v ? "Some(\"***\")" : "None"; }
std::string bool_debug(bool b) { return b ? "true" : "false"; }

// One command-line option. kind decides how it is registered (flag or valued option) and which
// check_value rules apply to its value.
struct OptionSpec {
  const char* name;        // field name
  const char* help;
  const char* default_value;  // nullptr: optional without default
  enum Kind { Text, OptText, Flag, Usize, OptUsize, U64, F32, Output } kind;
};

// parse_args reads results back by index in exactly this order, so adding, removing or reordering
// a row means changing the assignments there too. The static_assert catches only a change in
// count.
const OptionSpec OPTIONS[] = {
    {"url_to_begin_crawl", "URL of the sitemap to analyze", nullptr, OptionSpec::OptText},
    {"log_file", "Path to log file", nullptr, OptionSpec::OptText},
    {"output_type", "Output format type", "html-folder", OptionSpec::Output},
    {"concurrent_requests", "Optional Number of concurrent requests to make", "20", OptionSpec::Usize},
    {"rate_limit", "Optional Rate limit in milliseconds", "50", OptionSpec::U64},
    {"output_file", "Optional argument to specify the output file", nullptr, OptionSpec::OptText},
    {"spa", "Optional flag to indicate if the site is a Single-Page Application (SPA)", "false", OptionSpec::Flag},
    {"is_sitemap", "Optional flag to indicate if the initial page is a sitemap.xml", "false", OptionSpec::Flag},
    {"disable_external_links", "Optional flag to disable external link checking", "false", OptionSpec::Flag},
    {"locale", "Optional locale for internationalization", "en", OptionSpec::Text},
    {"use_anthropic_analyzer", "Optional flag to enable Anthropic Claude API for SEO analysis", "false", OptionSpec::Flag},
    {"anthropic_api_key", "Optional Anthropic API key (can also be set via ANTHROPIC_API_KEY environment variable)", nullptr, OptionSpec::OptText},
    {"anthropic_model", "Optional Anthropic model to use for analysis", "claude-3-haiku-20240307", OptionSpec::Text},
    {"anthropic_prompt_file", "Optional path to a file containing a custom Anthropic prompt", nullptr, OptionSpec::OptText},
    {"use_deepseek_analyzer", "Optional flag to enable DeepSeek API for SEO analysis", "false", OptionSpec::Flag},
    {"deepseek_api_key", "Optional DeepSeek API key (can also be set via DEEPSEEK_API_KEY environment variable)", nullptr, OptionSpec::OptText},
    {"deepseek_model", "Optional DeepSeek model to use for analysis", "deepseek-chat", OptionSpec::Text},
    {"deepseek_prompt_file", "Optional path to a file containing a custom DeepSeek prompt", nullptr, OptionSpec::OptText},
    {"use_openai_analyzer", "Optional flag to enable OpenAI API for SEO analysis", "false", OptionSpec::Flag},
    {"openai_api_key", "Optional OpenAI API key (can also be set via OPENAI_API_KEY environment variable)", nullptr, OptionSpec::OptText},
    {"openai_model", "Optional OpenAI model to use for analysis", "gpt-4o", OptionSpec::Text},
    {"openai_prompt_file", "Optional path to a file containing a custom OpenAI prompt", nullptr, OptionSpec::OptText},
    {"use_gemini_analyzer", "Optional flag to enable Google Gemini API for SEO analysis", "false", OptionSpec::Flag},
    {"gemini_api_key", "Optional Google Gemini API key (can also be set via GEMINI_API_KEY environment variable)", nullptr, OptionSpec::OptText},
    {"gemini_model", "Optional Google Gemini model to use for analysis", "gemini-1.5-flash-latest", OptionSpec::Text},
    {"gemini_prompt_file", "Optional path to a file containing a custom Google Gemini prompt", nullptr, OptionSpec::OptText},
    {"user_agent", "Optional User-Agent string for HTTP requests", nullptr /* built at run time */, OptionSpec::Text},
    {"max_pages", "Optional maximum number of pages to crawl", nullptr, OptionSpec::OptUsize},
    {"html_templates_dir", "Optional path to custom HTML templates directory", nullptr, OptionSpec::OptText},
    {"semantic_similarity_threshold", "Semantic similarity threshold", "0.95", OptionSpec::F32},
    {"semantic_relevance_threshold", "Semantic relevance threshold", "0.7", OptionSpec::F32},
    {"semantic_report_path", "Path to save the semantic analysis report", nullptr, OptionSpec::OptText},
    {"device", "Use GPU for model inference if available (default: auto-detect)", "auto", OptionSpec::Text},
};
constexpr size_t OPTION_COUNT = sizeof(OPTIONS) / sizeof(OPTIONS[0]);
static_assert(OPTION_COUNT == 33);

// Field name to long option name: "max_pages" becomes "max-pages".
std::string long_name(const char* field) {
  std::string s(field);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// Value placeholder for help and for the missing-value error: "max_pages" becomes "MAX_PAGES".
std::string value_name(const char* field) {
  std::string s(field);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Checks one value for its type; returns an error text or empty.
std::string check_value(OptionSpec::Kind kind, const std::string& name, const std::string& value) {
  // Runs for every valued option before any kind-specific rule. Flags have no validator.
  if (!text::is_valid_utf8(value)) return "invalid UTF-8 was detected in one or more arguments";
  switch (kind) {
    case OptionSpec::Usize:
    case OptionSpec::OptUsize:
      if (!parse_unsigned<std::size_t>(value)) return "invalid value '" + value + "' for '--" + name + "': invalid digit found in string or number too large";
      // Zero is refused only for concurrent-requests. max-pages accepts 0.
      if (name == "concurrent-requests" && *parse_unsigned<std::size_t>(value) == 0)
        return "invalid value '" + value + "' for '--" + name + "': at least one concurrent request is needed";
      break;
    case OptionSpec::U64:
      if (!parse_unsigned<std::uint64_t>(value)) return "invalid value '" + value + "' for '--" + name + "': invalid digit found in string or number too large";
      break;
    case OptionSpec::F32:
      if (!parse_float(value)) return "invalid value '" + value + "' for '--" + name + "': invalid float literal";
      break;
    case OptionSpec::Output:
      if (!parse_output_type(value))
        return "invalid value '" + value + "' for '--" + name +
               "'\n  [possible values: json, jsonl, xml, csv, csv-flat, html-folder, json-files]";
      break;
    case OptionSpec::Text:
      // The user agent becomes an HTTP header value, so bytes below 0x20 and 0x7f are refused.
      // Bytes of 0x80 and above pass.
      if (name == "user-agent") {
        for (unsigned char c : value)
          if (c < 0x20 || c == 0x7f)
            return "invalid value for '--user-agent': control characters are not allowed in a header value";
      }
      break;
    default: break;
  }
  return {};
}

// Same form for every usage error: "error: " prefix, usage line, help hint, exit code 2.
ParseOutcome usage_error(const std::string& text) {
  ParseOutcome outcome;
  outcome.err = "error: " + text + "\n\nUsage: quenlow [OPTIONS]\n\nFor more information, try '--help'.\n";
  outcome.exit_code = 2;
  return outcome;
}

// "-5" and "-.5" qualify, while "-", "-x" and "--5" do not.
bool looks_like_negative_number(const std::string& s) {
  return s.size() >= 2 && s[0] == '-' && (std::isdigit(static_cast<unsigned char>(s[1])) || s[1] == '.');
}

// The parser's own switches, which take no value.
bool is_help_or_version_name(std::string_view name) { return name == "help" || name == "version"; }

// The name in an argument of the form "--name" or "--name=value"; empty for
// any other argument.
std::string_view long_option_name(std::string_view arg) {
  // "--max-pages=3" gives "max-pages", "--spa" gives "spa", and "-h" gives empty.
  if (!arg.starts_with("--")) return {};
  arg.remove_prefix(2);
  return arg.substr(0, arg.find('='));
}

// The option an argument of the form "--name" or "--name=value" names, when
// `name` is one of the 33 options.
const OptionSpec* option_named_by(std::string_view arg) {
  const std::string_view name = long_option_name(arg);
  if (name.empty()) return nullptr;
  for (const auto& o : OPTIONS)
    if (name == long_name(o.name)) return &o;
  return nullptr;
}

// Whether an argument is one of the program's own options rather than a
// value: "--name" or "--name=value" of a known option (help and version
// included), or the short switches -h and -V. Any other text, even one that
// begins with "-" (a negative number, "-x"), can be a value.
bool is_own_option(std::string_view arg) {
  // Decides whether the word after a valued option is that option's value or a missing value.
  return arg == "-h" || arg == "-V" || option_named_by(arg) || is_help_or_version_name(long_option_name(arg));
}

}  // namespace

std::string_view output_type_value(OutputType t) { return row(t).value; }
std::string_view output_type_debug(OutputType t) { return row(t).debug; }
std::string_view output_type_extension(OutputType t) { return row(t).extension; }
bool is_folder_format(OutputType t) { return t == OutputType::HtmlFolder || t == OutputType::JsonFiles; }

std::optional<OutputType> parse_output_type(std::string_view value) {
  for (const auto& r : OUTPUT_TYPES)
    if (r.value == value) return r.type;
  return std::nullopt;
}

const std::vector<OutputType>& all_output_types() {
  static const std::vector<OutputType> all = [] {
    std::vector<OutputType> v;
    for (const auto& r : OUTPUT_TYPES) v.push_back(r.type);
    return v;
  }();
  return all;
}

std::string_view review_switch_name(ReviewProvider provider) {
  switch (provider) {
    case ReviewProvider::Anthropic: return "use_anthropic_analyzer";
    case ReviewProvider::DeepSeek: return "use_deepseek_analyzer";
    case ReviewProvider::OpenAI: return "use_openai_analyzer";
    case ReviewProvider::Gemini: return "use_gemini_analyzer";
  }
  return {};
}

const std::string& default_user_agent() {
  static const std::string ua = std::string(PROGRAM_NAME) + " v" + std::string(PROGRAM_VERSION);
  return ua;
}

ParseOutcome parse_args(const std::vector<std::string>& argv_in) {
  ParseOutcome outcome;
  CLI::App app{"A comprehensive SEO analysis tool", std::string(PROGRAM_NAME)};
  app.set_version_flag("-V,--version", std::string(PROGRAM_NAME) + " " + std::string(PROGRAM_VERSION));
  app.get_formatter()->column_width(40);

  // Parallel to OPTIONS by index: CLI11 writes valued options into values, flags into flags, and
  // opts keeps each option's handle for count().
  std::string values[OPTION_COUNT];
  bool flags[OPTION_COUNT] = {};
  CLI::Option* opts[OPTION_COUNT] = {};
  std::string value_error;
  for (size_t i = 0; i < OPTION_COUNT; ++i) {
    const auto& spec = OPTIONS[i];
    const std::string name = long_name(spec.name);
    if (spec.kind == OptionSpec::Flag) {
      // A flag can't take "--spa=false". The pre-pass below already reports that case with its own
      // message.
      opts[i] = app.add_flag("--" + name, flags[i], spec.help)->disable_flag_override();
      continue;
    }
    auto* o = app.add_option("--" + name, values[i], spec.help);
    o->type_name(value_name(spec.name));
    // A repeated option keeps its last value: "--rate-limit 10 --rate-limit 20" gives 20.
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    o->allow_extra_args(false);
    const char* def = spec.default_value;
    // Only user_agent has its default built at run time. Options with no default show none in
    // help.
    std::string def_text = def ? def : (std::string(spec.name) == "user_agent" ? default_user_agent() : "");
    if (!def_text.empty()) o->default_str(def_text);
    if (spec.kind == OptionSpec::Output)
      o->description(std::string(spec.help) + "\n[possible values: json, jsonl, xml, csv, csv-flat, html-folder, json-files]");
    const OptionSpec::Kind kind = spec.kind;
    // The validator returns the check_value text; a non-empty text makes CLI11 fail the parse,
    // which becomes a usage error below.
    o->check(CLI::Validator(
        [kind, name](std::string& v) { return check_value(kind, name, v); }, "", ""));
    opts[i] = o;
  }

  // "--name -0.5" becomes "--name=-0.5" for options that take a value, so a
  // negative number is read as the value rather than as an option; an option
  // followed by another of the program's options has no value. A flag (help
  // and version too) takes no value: "--flag=anything" (even "--flag=") is a
  // usage error.
  std::vector<std::string> args;
  for (size_t i = 1; i < argv_in.size(); ++i) {
    const std::string& a = argv_in[i];
    // "--" and everything after it are passed on unchanged.
    if (a == "--") {  // the rest is positional: the parser refuses it
      args.insert(args.end(), argv_in.begin() + static_cast<std::ptrdiff_t>(i), argv_in.end());
      break;
    }
    const OptionSpec* spec = option_named_by(a);
    const size_t eq = a.find('=');
    const bool takes_no_value =
        (spec && spec->kind == OptionSpec::Flag) || is_help_or_version_name(long_option_name(a));
    // "--spa=yes" fails with "unexpected value 'yes' for '--spa' found", and "--help=" fails the
    // same way with an empty value.
    if (takes_no_value && eq != std::string::npos) {
      return usage_error("unexpected value '" + a.substr(eq + 1) + "' for '" + a.substr(0, eq) +
                         "' found; no more were expected");
    }
    // "--log-file=" becomes the pair "--log-file" and "", so CLI11 stores an empty text rather
    // than taking the next argument.
    if (spec && eq != std::string::npos && eq + 1 == a.size()) {
      // "--name=" gives the empty value; the parser would take the next
      // argument instead.
      args.push_back(a.substr(0, eq));
      args.emplace_back();
      continue;
    }
    args.push_back(a);
    // A valued option that is the last argument gets nothing added here. CLI11 then reports the
    // missing value.
    if (spec && spec->kind != OptionSpec::Flag && eq == std::string::npos && i + 1 < argv_in.size()) {
      // The next argument is this option's value unless it is itself one of
      // the program's options: then the value is missing.
      if (is_own_option(argv_in[i + 1])) {
        // "--rate-limit --spa" gives "--rate-limit: 1 required RATE_LIMIT missing".
        return usage_error(a + ": 1 required " + value_name(spec->name) + " missing");
      }
      const std::string& value = argv_in[++i];
      // "--semantic-relevance-threshold -0.5" becomes "--semantic-relevance-threshold=-0.5", so
      // CLI11 can't take "-0.5" for an option.
      if (looks_like_negative_number(value)) {
        args.back() += "=" + value;
      } else {
        args.push_back(value);
      }
    }
  }
  std::vector<const char*> cargv;
  // The program name CLI11 expects first; "quenlow" stands in when argv is empty.
  cargv.push_back(argv_in.empty() ? "quenlow" : argv_in[0].c_str());
  for (const auto& a : args) cargv.push_back(a.c_str());

  try {
    app.parse(static_cast<int>(cargv.size()), cargv.data());
  } catch (const CLI::CallForHelp&) {
    // Help and version text go to out with exit code 0, not to err.
    outcome.out = app.help();
    outcome.exit_code = 0;
    return outcome;
  } catch (const CLI::CallForAllHelp&) {
    outcome.out = app.help("", CLI::AppFormatMode::All);
    outcome.exit_code = 0;
    return outcome;
  } catch (const CLI::CallForVersion& e) {
    outcome.out = std::string(e.what()) + "\n";
    outcome.exit_code = 0;
    return outcome;
  } catch (const CLI::ParseError& e) {
    // Unknown options, extra arguments and every check_value failure arrive here as ParseError.
    return usage_error(e.what());
  }

  Args a;
  // True when the option appeared at least once on the command line.
  auto given = [&](size_t i) { return opts[i]->count() > 0; };
  auto opt_text = [&](size_t i) -> std::optional<std::string> {
    if (!given(i)) return std::nullopt;
    return values[i];
  };
  // Falls back to the table default. Only user_agent is a Text option without one, so the last
  // fallback serves it alone.
  auto text = [&](size_t i) -> std::string {
    if (given(i)) return values[i];
    if (OPTIONS[i].default_value) return OPTIONS[i].default_value;
    return default_user_agent();
  };
  size_t i = 0;
  a.url_to_begin_crawl = opt_text(i++);
  a.log_file = opt_text(i++);
  // The validators have accepted every given value, and the table defaults "html-folder", "20",
  // "50", "0.95" and "0.7" all parse, so these dereferences have values.
  a.output_type = *parse_output_type(text(i++));
  a.concurrent_requests = *parse_unsigned<std::size_t>(text(i++));
  a.rate_limit = *parse_unsigned<std::uint64_t>(text(i++));
  a.output_file = opt_text(i++);
  a.spa = flags[i++];
  a.is_sitemap = flags[i++];
  a.disable_external_links = flags[i++];
  a.locale = text(i++);
  a.reviews.enable(ReviewProvider::Anthropic, flags[i++]);
  a.anthropic_api_key = opt_text(i++);
  a.anthropic_model = text(i++);
  a.anthropic_prompt_file = opt_text(i++);
  a.reviews.enable(ReviewProvider::DeepSeek, flags[i++]);
  a.deepseek_api_key = opt_text(i++);
  a.deepseek_model = text(i++);
  a.deepseek_prompt_file = opt_text(i++);
  a.reviews.enable(ReviewProvider::OpenAI, flags[i++]);
  a.openai_api_key = opt_text(i++);
  a.openai_model = text(i++);
  a.openai_prompt_file = opt_text(i++);
  a.reviews.enable(ReviewProvider::Gemini, flags[i++]);
  a.gemini_api_key = opt_text(i++);
  a.gemini_model = text(i++);
  a.gemini_prompt_file = opt_text(i++);
  a.user_agent = text(i++);
  // max_pages stays empty when the option is absent, but the index still advances to keep the rows
  // aligned.
  if (given(i)) a.max_pages = *parse_unsigned<std::size_t>(values[i]);
  ++i;
  a.html_templates_dir = opt_text(i++);
  a.semantic_similarity_threshold = *parse_float(text(i++));
  a.semantic_relevance_threshold = *parse_float(text(i++));
  a.semantic_report_path = opt_text(i++);
  a.device = text(i++);
  outcome.args = std::move(a);
  return outcome;
}

// Returns the Args, or prints help, version or the error and ends the process.
Args Args::parse(int argc, char** argv) {
  std::vector<std::string> v(argv, argv + argc);
  ParseOutcome o = parse_args(v);
  if (o.args) return std::move(*o.args);
  // std::_Exit skips stream flushing and exit handlers, so both streams are flushed first.
  std::fputs(o.out.c_str(), stdout);
  std::fputs(o.err.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(o.exit_code);
}

// One line per Args, with fields in table order. Keys show only as Some("***") or None, and
// thresholds go through format_debug.
std::string Args::debug() const {
  std::ostringstream s;
  s << "Args { "
    << "url_to_begin_crawl: " << opt_debug(url_to_begin_crawl)
    << ", log_file: " << opt_debug(log_file)
    << ", output_type: " << output_type_debug(output_type)
    << ", concurrent_requests: " << concurrent_requests
    << ", rate_limit: " << rate_limit
    << ", output_file: " << opt_debug(output_file)
    << ", spa: " << bool_debug(spa)
    << ", is_sitemap: " << bool_debug(is_sitemap)
    << ", disable_external_links: " << bool_debug(disable_external_links)
    << ", locale: " << debug_quote(locale)
    << ", use_anthropic_analyzer: " << bool_debug(reviews.enabled(ReviewProvider::Anthropic))
    << ", anthropic_api_key: " << key_debug(anthropic_api_key)
    << ", anthropic_model: " << debug_quote(anthropic_model)
    << ", anthropic_prompt_file: " << opt_debug(anthropic_prompt_file)
    << ", use_deepseek_analyzer: " << bool_debug(reviews.enabled(ReviewProvider::DeepSeek))
    << ", deepseek_api_key: " << key_debug(deepseek_api_key)
    << ", deepseek_model: " << debug_quote(deepseek_model)
    << ", deepseek_prompt_file: " << opt_debug(deepseek_prompt_file)
    << ", use_openai_analyzer: " << bool_debug(reviews.enabled(ReviewProvider::OpenAI))
    << ", openai_api_key: " << key_debug(openai_api_key)
    << ", openai_model: " << debug_quote(openai_model)
    << ", openai_prompt_file: " << opt_debug(openai_prompt_file)
    << ", use_gemini_analyzer: " << bool_debug(reviews.enabled(ReviewProvider::Gemini))
    << ", gemini_api_key: " << key_debug(gemini_api_key)
    << ", gemini_model: " << debug_quote(gemini_model)
    << ", gemini_prompt_file: " << opt_debug(gemini_prompt_file)
    << ", user_agent: " << debug_quote(user_agent)
    << ", max_pages: " << (max_pages ? "Some(" + std::to_string(*max_pages) + ")" : std::string("None"))
    << ", html_templates_dir: " << opt_debug(html_templates_dir)
    << ", semantic_similarity_threshold: " << text::format_debug(semantic_similarity_threshold)
    << ", semantic_relevance_threshold: " << text::format_debug(semantic_relevance_threshold)
    << ", semantic_report_path: " << opt_debug(semantic_report_path)
    << ", device: " << debug_quote(device)
    << " }";
  return s.str();
}

}  // namespace quenlow::seo_analyzer
