// What the page record reads from the parse of each HTML file below the
// folders given, as text, for comparing two builds of the program: run it
// on both and diff the outputs. Per page: the metadata, the headings and
// emphasis texts, the links and resource addresses, the word count and
// page text, then the document's text and its serialization.
//
//   parse_dump DIR... > dump.txt      (files in sorted order, by path)
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/page/content.h"
#include "seo_analyzer/page/metadata.h"
#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/utils/content_extraction.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/url/url.h"

namespace fs = std::filesystem;
using namespace quenlow::seo_analyzer;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void field(const char* name, const std::optional<std::string>& value) {
  std::cout << name << ": " << (value ? "\"" + *value + "\"" : "none") << "\n";
}

void list(const char* name, const std::vector<std::string>& values) {
  std::cout << name << ": " << values.size() << "\n";
  for (const auto& v : values) std::cout << "  " << v << "\n";
}

void groups(const char* name, const std::optional<TextGroups>& values) {
  std::cout << name << ":\n";
  if (!values) return;
  for (const auto& [key, texts] : *values)
    for (const auto& text : texts) std::cout << "  " << key << ": " << text << "\n";
}

void dump(const fs::path& file) {
  const std::string body = read_file(file);
  const std::string url = "https://example.com/" + file.filename().string();
  const html::Document document = html::Document::parse(body);
  std::cout << "== " << file.string() << "\n";

  PageMetadata metadata;
  (void)metadata.extract(document, url);
  field("title", metadata.title);
  field("description", metadata.description);
  field("author", metadata.author);
  field("og_title", metadata.og_title);
  field("twitter_title", metadata.twitter_title);

  // Headings and emphasis texts without a keyword request: an empty list of
  // text roots gives no page text.
  CrawlerConfig no_text;
  no_text.include_selectors = std::vector<std::string>{};
  ContentData content = ContentData::create(true, true);
  if (!content.process(document, no_text).ok()) std::cout << "content: failed\n";
  groups("headings", content.headings);
  groups("additional_info", content.additional_info);

  const auto page_url = url::Url::parse(url);
  const auto base = url::Url::parse("https://example.com/");
  if (page_url && base) {
    ResourceData resources(*base);
    (void)resources.extract(document, *page_url);
    list("internal_links", resources.internal_links);
    list("external_links", resources.external_links);
    list("stylesheets", resources.stylesheets);
    list("scripts", resources.scripts);
    list("images", resources.images);
  }

  const auto text = content_extraction::extract_text_for_embedding(document, CrawlerConfig{}.text_extraction());
  std::cout << "words: " << (text ? ContentData::count_words(*text) : 0) << "\n";
  std::cout << "page_text: " << (text ? *text : "failed: " + text.error().text()) << "\n";
  std::cout << "document_text: " << document.root().text() << "\n";
  std::cout << "html: " << document.html() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i)
    for (const auto& e : fs::recursive_directory_iterator(argv[i], fs::directory_options::follow_directory_symlink))
      if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) dump(f);
  return 0;
}
