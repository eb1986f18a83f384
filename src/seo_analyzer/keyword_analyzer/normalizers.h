// Text shaping around keyword extraction: page texts are cleaned before they
// reach the extractor, and extracted keywords lose simple English plural and
// possessive endings before they reach the reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenlow::seo_analyzer::keyword_analyzer {

// Strips a final "'s", then a final "'", then one plural ending: "ies" -> "y"
// (texts over 3 bytes), else "es" (texts of 3 bytes or more), else "s"
// (texts of 2 bytes or more). Case-sensitive, ASCII apostrophe only.
std::string normalize_keyword(std::string_view keyword);

// Splits at runs of Unicode white space, drops each word that equals the
// word before it (byte for byte), and joins the rest with single spaces.
std::string normalize_text(std::string_view text);

std::vector<std::string> normalize_texts(const std::vector<std::string>& texts);

// Full Unicode lower-case mapping (one character may become several).
std::string lowercase_text(std::string_view text);
std::vector<std::string> lowercase_texts(const std::vector<std::string>& texts);

// True when the text holds nothing but Unicode white space (or nothing).
bool is_blank(std::string_view text);

}  // namespace quenlow::seo_analyzer::keyword_analyzer
