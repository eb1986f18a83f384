// A crude text of an HTML page for keyword tests: scripts and styles
// dropped, tags removed, a few entities decoded.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quenlow::seo_analyzer::keyword_analyzer::testing {

inline std::string crude_page_text(const std::string& html) {
  std::string out;
  std::size_t i = 0;
  auto skip_block = [&](const char* open, const char* close) {
    if (html.compare(i, std::char_traits<char>::length(open), open) != 0) return false;
    const auto end = html.find(close, i);
    i = end == std::string::npos ? html.size() : end + std::char_traits<char>::length(close);
    return true;
  };
  while (i < html.size()) {
    if (skip_block("<script", "</script>") || skip_block("<style", "</style>")) continue;
    if (html[i] == '<') {
      const auto end = html.find('>', i);
      i = end == std::string::npos ? html.size() : end + 1;
      out += ' ';
      continue;
    }
    out += html[i++];
  }
  const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#8217;", "'"}, {"&#39;", "'"}, {"&nbsp;", " "}};
  for (const auto& [from, to] : entities) {
    std::size_t pos = 0;
    while ((pos = out.find(from, pos)) != std::string::npos) {
      out.replace(pos, std::char_traits<char>::length(from), to);
      pos += std::char_traits<char>::length(to);
    }
  }
  return out;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The Python documentation page of the json module (installed by the
// python3-doc package), or a fixed paragraph on the same subject when the
// page is not there.
inline std::string json_docs_text() {
  const std::string html = read_file("/usr/share/doc/python3/html/library/json.html");
  if (!html.empty()) return crude_page_text(html);
  return "json — JSON encoder and decoder. JSON (JavaScript Object Notation) is a lightweight data interchange "
         "format inspired by JavaScript object literal syntax. The json module exposes an API familiar to users "
         "of the standard library marshal and pickle modules. Encoding basic Python object hierarchies with "
         "json.dumps; decoding JSON with json.loads. Serialize obj as a JSON formatted stream to fp. "
         "Deserialize a JSON document to a Python object. The JSON decoder and encoder classes support "
         "custom serialization of Python objects, indent, separators and sort_keys options.";
}

}  // namespace quenlow::seo_analyzer::keyword_analyzer::testing
