/*
 * Drives parse_args with command lines prefixed by the program name and checks the resulting
 * ParseOutcome. An accepted line gives args with exit code 0, and a usage error gives no args,
 * exit code 2 and a message in err. Help and version give text in out with exit code 0. Tables
 * cover defaults, number and enum syntax, which arguments count as values of a preceding option,
 * the debug text of Args and the review switches. The last test checks each OutputType's value,
 * debug name, extension and folder flag, and parses each value back.
 */
#include "seo_analyzer/types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qs = quenlow::seo_analyzer;

namespace {

// Takes the arguments by value so it can insert the program name at the front.
qs::ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quenlow");
  return qs::parse_args(args);
}

}  // namespace

TEST(Args, DefaultsWithoutArguments) {
  auto o = parse({});
  ASSERT_TRUE(o.args);
  const qs::Args& a = *o.args;
  // There is no start URL unless one is given, and max_pages below likewise stays unset.
  EXPECT_FALSE(a.url_to_begin_crawl);
  EXPECT_EQ(a.output_type, qs::OutputType::HtmlFolder);
  EXPECT_EQ(a.concurrent_requests, 20u);
  EXPECT_EQ(a.rate_limit, 50u);
  EXPECT_EQ(a.locale, "en");
  EXPECT_EQ(a.user_agent, "quenlow v25.8.21");
  EXPECT_FLOAT_EQ(a.semantic_similarity_threshold, 0.95f);
  EXPECT_FLOAT_EQ(a.semantic_relevance_threshold, 0.7f);
  EXPECT_EQ(a.device, "auto");
  EXPECT_FALSE(a.spa || a.is_sitemap || a.disable_external_links);
  // The review switches compare equal to a value-initialised ReviewSwitches.
  EXPECT_EQ(a.reviews, qs::ReviewSwitches{});
  EXPECT_FALSE(a.max_pages);
}

// Which command lines are accepted (status 0 with Args) and which are usage errors (status 2).
TEST(Args, AcceptRejectTable) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  // Enum values must match exactly in lowercase with hyphens. Integers accept a leading "+" but
  // reject padding, empty text, signs below zero, fractions and overflow; rate-limit takes 0 up to
  // 18446744073709551615, while concurrent-requests rejects 0. Thresholds have no range check, so
  // 2, -0.5, NaN and inf pass, but hex and words do not. Flags take no value, an empty start URL
  // is accepted, unknown locales and devices pass, and a user agent containing CR LF is rejected.
  const Case cases[] = {
      {{"--output-type", "csv-flat"}, true},
      {{"--output-type", "XML"}, false},
      {{"--output-type", "csv_flat"}, false},
      {{"--output-type", "Json"}, false},
      {{"--concurrent-requests", "0"}, false},  // zero workers would never finish a crawl
      {{"--concurrent-requests", "+7"}, true},
      {{"--concurrent-requests", "7 "}, false},
      {{"--concurrent-requests", ""}, false},
      {{"--concurrent-requests", "99999999999999999999999"}, false},
      {{"--rate-limit", "0"}, true},
      {{"--rate-limit", "-1"}, false},
      {{"--rate-limit", "18446744073709551615"}, true},
      {{"--rate-limit", "18446744073709551616"}, false},
      {{"--max-pages", "1.5"}, false},
      {{"--max-pages", "3"}, true},
      {{"--semantic-similarity-threshold", "2"}, true},
      {{"--semantic-relevance-threshold", "-0.5"}, true},
      {{"--semantic-relevance-threshold", "1e-2"}, true},
      {{"--semantic-relevance-threshold", "NaN"}, true},
      {{"--semantic-relevance-threshold", "inf"}, true},
      {{"--semantic-relevance-threshold", "abc"}, false},
      {{"--semantic-relevance-threshold", "0x10"}, false},
      {{"--spa", "true"}, false},
      {{"--spa"}, true},
      {{"--url-to-begin-crawl", ""}, true},
      {{"--url-to-begin-crawl"}, false},
      {{"--locale", "fr"}, true},
      {{"--device", "GPU"}, true},
      {{"--no-such-option"}, false},
      {{"positional"}, false},
      {{"--user-agent", "bot/1.0 (+https://example.com)"}, true},
      {{"--user-agent", "bad\r\nX-Injected: 1"}, false},
      {{"--locale", "\xff\xfe"}, false},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    // The arguments are shown in brackets so that empty and space-padded values stay visible in
    // failure messages.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    EXPECT_EQ(o.args.has_value(), c.accepted) << shown << o.err;
    EXPECT_EQ(o.exit_code, c.accepted ? 0 : 2) << shown;
    if (!c.accepted) {
      EXPECT_FALSE(o.err.empty()) << shown;
    }
  }
}

TEST(Args, ValuesReachTheirFields) {
  // "+5" becomes 5, and the negative threshold is stored as given.
  auto o = parse({"--max-pages", "+5", "--semantic-relevance-threshold", "-0.5", "--output-type", "jsonl",
                  "--url-to-begin-crawl", "  http://x/  ", "--rate-limit", "1500", "--anthropic-api-key", "k1"});
  ASSERT_TRUE(o.args);
  EXPECT_EQ(o.args->max_pages, 5u);
  EXPECT_FLOAT_EQ(o.args->semantic_relevance_threshold, -0.5f);
  EXPECT_EQ(o.args->output_type, qs::OutputType::Jsonl);
  EXPECT_EQ(o.args->url_to_begin_crawl, "  http://x/  ");  // not trimmed
  EXPECT_EQ(o.args->rate_limit, 1500u);
  EXPECT_EQ(o.args->anthropic_api_key, "k1");
}

TEST(Args, UnknownOutputTypeListsPossibleValues) {
  auto o = parse({"--output-type", "pdf"});
  // The error for an unknown value lists all seven accepted values in this order.
  EXPECT_NE(o.err.find("json, jsonl, xml, csv, csv-flat, html-folder, json-files"), std::string::npos) << o.err;
}

TEST(Args, HelpAndVersion) {
  // Help and version end parsing with exit code 0 and no Args, and their text goes to out rather
  // than err.
  auto help = parse({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_FALSE(help.args);
  EXPECT_NE(help.out.find("A comprehensive SEO analysis tool"), std::string::npos);
  EXPECT_NE(help.out.find("URL of the sitemap to analyze"), std::string::npos);
  EXPECT_NE(help.out.find("--semantic-report-path SEMANTIC_REPORT_PATH"), std::string::npos);
  auto version = parse({"-V"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "quenlow 25.8.21\n");
}

TEST(Args, DebugFormGolden) {
  // Fields appear in declaration order, optional ones as Some(...) or None, quotes are escaped, a
  // given API key is masked as "***", and the threshold 1 prints as 1.0 through the float debug
  // form.
  auto o = parse({"--url-to-begin-crawl", "https://example.com/\"q\"", "--openai-api-key", "sk-secret",
                  "--max-pages", "3", "--semantic-similarity-threshold", "1"});
  ASSERT_TRUE(o.args);
  EXPECT_EQ(o.args->debug(),
            "Args { url_to_begin_crawl: Some(\"https://example.com/\\\"q\\\"\"), log_file: None, output_type: "
            "HtmlFolder, concurrent_requests: 20, rate_limit: 50, output_file: None, spa: false, is_sitemap: "
            "false, disable_external_links: false, locale: \"en\", use_anthropic_analyzer: false, "
            "anthropic_api_key: None, anthropic_model: \"claude-3-haiku-20240307\", anthropic_prompt_file: None, "
            "use_deepseek_analyzer: false, deepseek_api_key: None, deepseek_model: \"deepseek-chat\", "
            "deepseek_prompt_file: None, use_openai_analyzer: false, openai_api_key: Some(\"***\"), "
            "openai_model: \"gpt-4o\", openai_prompt_file: None, use_gemini_analyzer: false, gemini_api_key: "
            "None, gemini_model: \"gemini-1.5-flash-latest\", gemini_prompt_file: None, user_agent: \"quenlow "
            "v25.8.21\", max_pages: Some(3), html_templates_dir: None, semantic_similarity_threshold: 1.0, "
            "semantic_relevance_threshold: 0.7, semantic_report_path: None, device: \"auto\" }");
}

// An option that takes a value never takes one of the program's own options
// as its value ("--name", "--name=value", -h, -V): its value is missing. Any
// other text is the value, also one that begins with "-". Help and version
// take no "=value".
TEST(Args, AnOptionIsNeverTheValueOfAnother) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // part of the usage error; nullptr when accepted
  };
  // "-3" is taken as the value of --max-pages and then fails as a number instead of being read as
  // an option, while "--no-such-option" becomes a file name because it is not one of the program's
  // options.
  const Case cases[] = {
      {{"--output-file", "--spa"}, "--output-file: 1 required OUTPUT_FILE missing"},
      {{"--spa", "--output-file", "--max-pages", "3"}, "--output-file: 1 required OUTPUT_FILE missing"},
      {{"--max-pages", "--spa"}, "--max-pages: 1 required MAX_PAGES missing"},
      {{"--url-to-begin-crawl", "--max-pages", "3"}, "--url-to-begin-crawl: 1 required URL_TO_BEGIN_CRAWL missing"},
      {{"--max-pages", "3", "--url-to-begin-crawl", "--max-pages"}, "1 required URL_TO_BEGIN_CRAWL missing"},
      {{"--locale", "--output-type=json"}, "--locale: 1 required LOCALE missing"},
      {{"--user-agent", "--spa=true"}, "--user-agent: 1 required USER_AGENT missing"},
      {{"--output-file", "-h"}, "--output-file: 1 required OUTPUT_FILE missing"},
      {{"--locale", "-V"}, "--locale: 1 required LOCALE missing"},
      {{"--output-file", "--help"}, "--output-file: 1 required OUTPUT_FILE missing"},
      {{"--log-file", "--version=1"}, "--log-file: 1 required LOG_FILE missing"},
      {{"--spa", "--output-file"}, "1 required OUTPUT_FILE missing"},
      {{"--help=x"}, "unexpected value 'x' for '--help'"},
      {{"--version=1"}, "unexpected value '1' for '--version'"},
      {{"--help="}, "unexpected value '' for '--help'"},
      {{"--url-to-begin-crawl", "http://x/", "--version=1"}, "unexpected value '1' for '--version'"},
      {{"--max-pages=-3"}, "invalid value '-3' for '--max-pages'"},
      {{"--max-pages", "-3"}, "invalid value '-3' for '--max-pages'"},
      {{"--locale", "-5"}, nullptr},
      {{"--locale", "-x"}, nullptr},
      {{"--output-file", "-report"}, nullptr},
      {{"--output-file", "--no-such-option"}, nullptr},
      {{"--output-file", "out", "--spa", "--max-pages", "3"}, nullptr},
      {{"--max-pages", "3", "--spa", "--output-file", "out"}, nullptr},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    if (c.error) {
      EXPECT_FALSE(o.args) << shown;
      EXPECT_EQ(o.exit_code, 2) << shown;
      EXPECT_NE(o.err.find(c.error), std::string::npos) << shown << o.err;
      // Usage errors write nothing to out.
      EXPECT_EQ(o.out, "") << shown;
    } else {
      EXPECT_TRUE(o.args) << shown << o.err;
      EXPECT_EQ(o.exit_code, 0) << shown;
    }
  }
  // The accepted texts reach their fields unchanged.
  auto o = parse({"--locale", "-5", "--output-file", "--no-such-option", "--max-pages", "3", "--spa"});
  ASSERT_TRUE(o.args) << o.err;
  EXPECT_EQ(o.args->locale, "-5");
  EXPECT_EQ(o.args->output_file, "--no-such-option");
  EXPECT_EQ(o.args->max_pages, 3u);
  EXPECT_TRUE(o.args->spa);
}

// Each review option switches on its own provider's review and no other.
TEST(Args, EachReviewOptionSwitchesOnItsProvider) {
  // Each option is built from the provider's switch name with underscores turned into hyphens;
  // then only that provider may be enabled.
  for (qs::ReviewProvider provider : qs::REVIEW_PROVIDERS) {
    std::string option = "--" + std::string(qs::review_switch_name(provider));
    for (char& c : option)
      if (c == '_') c = '-';
    auto o = parse({option});
    ASSERT_TRUE(o.args) << option << o.err;
    for (qs::ReviewProvider other : qs::REVIEW_PROVIDERS)
      EXPECT_EQ(o.args->reviews.enabled(other), other == provider) << option << " / " << qs::review_switch_name(other);
  }
}

TEST(OutputType, ValuesNamesAndExtensions) {
  struct Row {
    qs::OutputType type;
    const char *value, *debug, *ext;
    bool folder;
  };
  // CsvFlat shares the csv extension and JsonFiles the json one, and only the two folder formats
  // set the folder flag.
  const Row rows[] = {
      {qs::OutputType::Json, "json", "Json", "json", false},
      {qs::OutputType::Jsonl, "jsonl", "Jsonl", "jsonl", false},
      {qs::OutputType::Xml, "xml", "Xml", "xml", false},
      {qs::OutputType::Csv, "csv", "Csv", "csv", false},
      {qs::OutputType::CsvFlat, "csv-flat", "CsvFlat", "csv", false},
      {qs::OutputType::HtmlFolder, "html-folder", "HtmlFolder", "html", true},
      {qs::OutputType::JsonFiles, "json-files", "JsonFiles", "json", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(qs::output_type_value(r.type), r.value);
    EXPECT_EQ(qs::output_type_debug(r.type), r.debug);
    EXPECT_EQ(qs::output_type_extension(r.type), r.ext);
    EXPECT_EQ(qs::is_folder_format(r.type), r.folder);
    // Parsing the value text must give back the same type.
    EXPECT_EQ(qs::parse_output_type(r.value), r.type);
  }
}
