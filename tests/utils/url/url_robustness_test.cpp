// Random and mutated inputs never crash or hang the parser, and every URL it
// produces is ASCII and reads back as itself.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <string>
#include <vector>

#include "seo_analyzer/utils/url/url.h"
#include "utils/url/wpt_data.h"

namespace quenlow::seo_analyzer::url {
namespace {

// Gathers each input and each string base from the shared conformance data as seeds for mutation;
// entries that are not objects are skipped.
std::vector<std::string> seed_inputs() {
  std::vector<std::string> seeds;
  for (const auto& entry : load_wpt_url_cases()) {
    if (!entry.is_object()) continue;
    seeds.push_back(entry["input"].get<std::string>());
    if (entry.contains("base") && entry["base"].is_string()) seeds.push_back(entry["base"].get<std::string>());
  }
  return seeds;
}

// Checks that the href is pure ASCII and that reparsing it succeeds and gives the same href.
// ASSERT failures return only from this helper, so the caller must check HasFatalFailure.
void check_url(const Url& url, const std::string& input) {
  for (unsigned char c : url.href()) ASSERT_LT(c, 0x80) << "non-ASCII href from " << input;
  auto again = Url::parse(url.href());
  ASSERT_TRUE(again.ok()) << "href " << url.href() << " from " << input << " does not reparse";
  ASSERT_EQ(again->href(), url.href()) << "from " << input;
  // Every getter works on the offsets.
  std::string all = url.scheme() + url.username() + url.password() + url.hostname() + url.host_and_port() +
                    url.port_string() + url.path() + url.search() + url.hash() + url.origin();
  (void)url.query_pairs();
  (void)url.domain();
  (void)all;
}

TEST(UrlRobustness, MutatedAndRandomInputs) {
  const std::vector<std::string> seeds = seed_inputs();
  ASSERT_FALSE(seeds.empty());
  // Edit characters are mostly URL delimiters, hex digits, white space and control bytes, plus a
  // few non-ASCII bytes.
  const std::string alphabet = ":/\\?#@[]%.-+xX0123456789aAfF \t\n\x01\x7f\xc3\xa9\xe2\x80\x8d\xff";
  const Url base = *Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#f");
  const Url opaque_base = *Url::parse("mailto:x@y");
  // A fixed seed makes every run try the same 200 000 inputs, so a failure can be reproduced.
  std::mt19937 rng(20240917);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 200000; ++round) {
    std::string s;
    // One round in ten uses up to 39 random bytes; the other rounds apply one to four edits to a
    // seed.
    if (round % 10 == 0) {
      // Pure random bytes.
      std::size_t len = pick(40);
      for (std::size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(rng() & 0xFF));
    } else {
      s = seeds[pick(seeds.size())];
      int edits = 1 + static_cast<int>(pick(4));
      for (int e = 0; e < edits; ++e) {
        // at may equal the size, so an insert can append; erase and overwrite first check that at
        // is inside the string.
        std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
        switch (pick(4)) {
          case 0: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), alphabet[pick(alphabet.size())]); break;
          case 1: if (at < s.size()) s.erase(at, 1 + pick(3)); break;
          case 2: if (at < s.size()) s[at] = alphabet[pick(alphabet.size())]; break;
          // Splicing in the first 12 bytes of another seed mixes schemes, hosts and delimiters
          // from different cases.
          case 3: s.insert(at, seeds[pick(seeds.size())].substr(0, 12)); break;
        }
      }
    }
    auto absolute = Url::parse(s);
    if (absolute.ok()) check_url(*absolute, s);
    else ASSERT_FALSE(absolute.error().text().empty());
    // Every seventh round joins against a mailto base, whose opaque path rejects relative
    // references; the other rounds join against a base with credentials, port, query and fragment.
    auto joined = Url::parse(s, round % 7 == 0 ? opaque_base : base);
    if (joined.ok()) check_url(*joined, s);
    // Stops after the first fatal failure instead of reporting it again for later rounds.
    if (HasFatalFailure()) return;
  }
}

TEST(UrlRobustness, HugeAndDeepInputs) {
  // A megabyte-long segment followed by 100 000 slashes and a final .. must still parse.
  const std::string long_path = "http://h/" + std::string(1 << 20, 'a') + std::string(100000, '/') + "..";
  auto url = Url::parse(long_path);
  ASSERT_TRUE(url.ok());
  std::string dots = "http://h";
  for (int i = 0; i < 100000; ++i) dots += "/..";
  EXPECT_EQ(Url::parse(dots)->href(), "http://h/");
  // A host made of 100 000 [ characters must fail, while a 70 000-letter label is accepted.
  EXPECT_FALSE(Url::parse("http://" + std::string(100000, '[') + "/").ok());
  EXPECT_TRUE(Url::parse("http://" + std::string(70000, 'a') + ".com/").ok());
}

TEST(UrlRobustness, ThreadsParseIndependently) {
  // Each thread has its own scratch space; the host-name mapper is shared.
  const std::vector<std::string> inputs = {
      "https://b\xC3\xBC" "cher.de/a/../b?x=1#y", "http://fa\xC3\x9F.de:8080/%7e", "../up?q", "//[::1]:81/p",
      "http://0x7f.1/", "mailto:a@b", "https://user:pw@h\xC3\xA9.com/\xC3\xA9",
  };
  // Expected results, including error texts, are computed on one thread before any other thread
  // starts.
  const Url base = *Url::parse("https://example.com/a/b/c");
  std::vector<std::string> expected;
  for (const auto& in : inputs) {
    auto url = Url::parse(in, base);
    expected.push_back(url.ok() ? url->href() : "error: " + url.error().text());
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        std::size_t i = static_cast<std::size_t>(round + t) % inputs.size();
        auto url = Url::parse(inputs[i], base);
        if ((url.ok() ? url->href() : "error: " + url.error().text()) != expected[i]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quenlow::seo_analyzer::url
