// The JSON values of a report: pretty-printed objects back to back (json)
// or one per line (jsonl).
#pragma once

#include <nlohmann/json.hpp>

#include <istream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quenlow::testing {

inline std::vector<nlohmann::json> json_values(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  while (true) {
    in >> std::ws;
    if (in.peek() == std::char_traits<char>::eof()) break;
    nlohmann::json j;
    in >> j;
    out.push_back(std::move(j));
  }
  return out;
}

// The pages of a report (json or jsonl) by their URL.
inline std::map<std::string, nlohmann::json> pages_by_url(const std::string& text) {
  std::map<std::string, nlohmann::json> out;
  for (auto& page : json_values(text)) {
    std::string url = page.at("url").get<std::string>();
    out[std::move(url)] = std::move(page);
  }
  return out;
}

}  // namespace quenlow::testing
