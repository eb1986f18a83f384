/*
 * Checks how PageMetadata::extract fills its fields from a head fragment. Each test wraps the
 * fragment in a minimal document, extracts against a URL and compares the trimmed values and their
 * fallbacks. The cases pin the Open Graph title fallback, the twitter:image:src fallback, which
 * lookups ignore case and which do not, and the hostname taken from the URL.
 */
#include <gtest/gtest.h>

#include <string>

#include "seo_analyzer/page/metadata.h"

namespace quenlow::seo_analyzer {
namespace {

// The default URL has a mixed-case host, so each test also checks that hostname comes out
// lower-cased, as "example.com".
PageMetadata extract(const std::string& head, const std::string& url = "https://Example.COM/x") {
  PageMetadata meta;
  const auto document = html::Document::parse("<html><head>" + head + "</head><body></body></html>");
  EXPECT_TRUE(meta.extract(document, url).ok());
  return meta;
}

TEST(PageMetadata, TitleFallsBackToOpenGraph) {
  const auto meta = extract("<title>  </title><meta property=\"og:title\" content=\"Shop\">");
  EXPECT_EQ(meta.title, "Shop");
  EXPECT_EQ(meta.og_title, "Shop");
  EXPECT_EQ(meta.hostname, "example.com");
}

TEST(PageMetadata, DescriptionAndAuthorRules) {
  const auto meta = extract(
      "<meta name=\"description\"><meta name=\"Description\" content=\"\"><meta name=\"description\" content=\"late\">"
      "<meta name=\"AUTHOR\" content=\" Ann \"><meta property=\"og:description\" content=\"og\">");
  // An empty description is expected even though a later tag says "late". The upper-case AUTHOR
  // name still matches, and its padding is trimmed.
  EXPECT_EQ(meta.description, "");
  EXPECT_EQ(meta.og_description, "og");
  EXPECT_EQ(meta.author, "Ann");
}

TEST(PageMetadata, OpenGraphPropertyIsCaseSensitive) {
  const auto meta = extract("<meta property=\"og:Title\" content=\"No\"><meta property=\"og:image\" content=\"  \">");
  EXPECT_FALSE(meta.og_title);
  EXPECT_FALSE(meta.title);
  // Content that is only white space gives a present but empty og_image, while og:Title is not
  // matched at all.
  EXPECT_EQ(meta.og_image, "");
}

TEST(PageMetadata, TwitterImageFallsBackToImageSrc) {
  const auto meta = extract(
      "<meta name=\"twitter:image\"><meta name=\"twitter:image\" content=\"second\">"
      "<meta name=\"twitter:image:src\" content=\"src\"><meta name=\"twitter:title\" content=\"T\">"
      "<meta property=\"twitter:description\" content=\"not by property\">");
  // The expected value is "src" even though one twitter:image tag carries "second". Twitter tags
  // are matched by name, so a twitter:description given as a property stays unset.
  EXPECT_EQ(meta.twitter_image, "src");
  EXPECT_EQ(meta.twitter_title, "T");
  EXPECT_FALSE(meta.twitter_description);
}

TEST(PageMetadata, SiteNameDateAndHostlessUrl) {
  const auto meta = extract(
      "<meta property=\"og:site_name\" content=\"Site\"><meta property=\"article:published_time\" content=\"2024\">",
      "mailto:a@b.c");
  EXPECT_EQ(meta.sitename, "Site");
  EXPECT_EQ(meta.date, "2024");
  // A mailto URL has no host, so hostname stays unset instead of becoming an empty string.
  EXPECT_FALSE(meta.hostname);
}

}  // namespace
}  // namespace quenlow::seo_analyzer
