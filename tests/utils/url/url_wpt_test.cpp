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
