// Runs the web-platform-tests URL conformance file through the parser and
// compares every component the file lists.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "seo_analyzer/utils/url/url.h"
#include "utils/url/wpt_data.h"

namespace quenlow::seo_analyzer::url {
namespace {

// Inputs whose expected result we knowingly do not reproduce, with the reason.
// Keep this the only list of such cases; a listed case that starts passing
// fails the test so that the list stays true.
const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> table = {};
  return table;
}

// Describes how `url` differs from `expected`; empty when it matches.
std::string compare(const nlohmann::json& expected, const Result<Url>& url) {
  if (expected.value("failure", false)) return url.ok() ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url.ok()) return "failed (" + url.error().text() + "), expected " + expected["href"].get<std::string>();
  const std::pair<const char*, std::string> fields[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host_and_port()}, {"hostname", url->hostname()},
      {"port", url->port_string()},  {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  std::string diff;
  for (const auto& [name, actual] : fields) {
    if (!expected.contains(name)) continue;
    const std::string want = expected[name].get<std::string>();
    if (want != actual) diff += std::string(name) + ": got \"" + actual + "\", expected \"" + want + "\"; ";
  }
  return diff;
}

TEST(UrlWpt, EveryEntryOfUrlTestData) {
  const nlohmann::json cases = load_wpt_url_cases();
  ASSERT_TRUE(cases.is_array());
  int total = 0, passed = 0, known = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object()) continue;  // comment lines
    ++total;
    const std::string input = entry["input"].get<std::string>();
    Result<Url> url = Error::message("unset");
    if (entry.contains("base") && !entry["base"].is_null()) {
      auto base = Url::parse(entry["base"].get<std::string>());
      url = base.ok() ? Url::parse(input, *base) : Result<Url>(base.error());
    } else {
      url = Url::parse(input);
    }
    const std::string diff = compare(entry, url);
    const auto exception = known_differences().find(input);
    if (exception != known_differences().end()) {
      ++known;
      EXPECT_FALSE(diff.empty()) << "listed as a known difference but now passes: " << input;
      continue;
    }
    if (diff.empty()) ++passed;
    else ADD_FAILURE() << "input \"" << input << "\" base " << entry.value("base", nlohmann::json()).dump() << ": " << diff;
  }
  std::cout << "[ url wpt  ] " << passed << " of " << total << " entries pass, " << known
            << " known differences\n";
  EXPECT_GT(total, 500);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::url

namespace quenlow::seo_analyzer::url {
namespace {

// Cutting a URL text at its first "#" gives the URL without its fragment,
// for the serialised URL and for the raw input alike.
TEST(UrlWpt, WithoutFragmentIsTheUrlWithoutItsFragment) {
  const nlohmann::json cases = load_wpt_url_cases();
  int checked = 0;
  for (const auto& c : cases) {
    if (!c.is_object() || c.value("failure", false)) continue;
    const std::string input = c["input"].get<std::string>();
    const bool has_base = c.contains("base") && c["base"].is_string();
    Result<Url> url = has_base ? [&]() -> Result<Url> {
      auto base = Url::parse(c["base"].get<std::string>());
      if (!base) return base.take_error();
      return Url::parse(input, *base);
    }() : Url::parse(input);
    if (!url.ok()) continue;
    Url plain = url.value();
    plain.set_fragment(std::nullopt);
    EXPECT_EQ(without_fragment(url->href()), plain.href()) << input;
    if (!has_base) {
      auto from_text = Url::parse(without_fragment(input));
      ASSERT_TRUE(from_text.ok()) << input;
      EXPECT_EQ(from_text->href(), plain.href()) << input;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);  // the data file was read
  EXPECT_EQ(without_fragment("/a#b#c"), "/a");
  EXPECT_EQ(without_fragment("no fragment"), "no fragment");
}

}  // namespace
}  // namespace quenlow::seo_analyzer::url
