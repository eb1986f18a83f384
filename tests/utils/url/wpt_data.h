// Loads the web-platform-tests URL data file (shared by the URL tests).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace quenlow::seo_analyzer::url {

// JavaScript strings may hold lone surrogates, which a URL parser sees as
// U+FFFD; the JSON reader rejects them, so they are rewritten to \uFFFD.
inline std::string replace_lone_surrogates(const std::string& json) {
  auto hex4 = [&](std::size_t i, unsigned& v) {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return false;
    v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = json[k];
      unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (d > 15) return false;
      v = v * 16 + d;
    }
    return true;
  };
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] == '\\') {
      out.append(json, i, 2);
      i += 2;
      continue;
    }
    unsigned v, w;
    if (hex4(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      if (v <= 0xDBFF && hex4(i + 6, w) && w >= 0xDC00 && w <= 0xDFFF) {
        out.append(json, i, 12);
        i += 12;
      } else {
        out.append("\\uFFFD");
        i += 6;
      }
      continue;
    }
    out.push_back(json[i++]);
  }
  return out;
}

inline nlohmann::json load_wpt_url_cases() {
  std::ifstream file(QUENLOW_SHARED_DIR "/testdata/url/urltestdata.json", std::ios::binary);
  EXPECT_TRUE(file.good()) << "cannot open urltestdata.json";
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

}  // namespace quenlow::seo_analyzer::url
