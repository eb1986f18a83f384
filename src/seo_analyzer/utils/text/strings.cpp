/*
 * Removes substrings by copying the text between successive matches.
 */
#include "seo_analyzer/utils/text/strings.h"

namespace quenlow::seo_analyzer::text {

std::string remove_all(std::string_view text, std::string_view part) {
  // An empty part would be found at the same position forever.
  if (part.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(part, pos)) != std::string_view::npos; pos = hit + part.size())
    out.append(text.substr(pos, hit - pos));
  out.append(text.substr(pos));
  return out;
}

}  // namespace quenlow::seo_analyzer::text
