/*
 * Serializes a page's output record to XML text through XmlWriter, which appends tags and escaped
 * text to an in-memory string and keeps a stack of open element names. That stack lets end() close
 * the innermost element and lets finish() refuse an unbalanced document. Text is decoded code
 * point by code point, so the five markup characters become entities and code points outside the
 * XML 1.0 range become U+FFFD. The write_* helpers each emit one section, and to_xml calls them in
 * a fixed order under a single page element.
 */
#include "seo_analyzer/page/formatters/xml.h"

#include <cstdint>

#include "seo_analyzer/utils/text/number_format.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::formatters::xml {

namespace {

// The UTF-8 encoding of U+FFFD, written in place of any code point that is_xml_char rejects.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Decodes one code point of well-formed UTF-8 at text[i]; returns its length.
std::size_t decode(std::string_view text, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte alone sets the length; for example, 0xC3 0xA9 gives len 2 and cp = ((0xC3 &
  // 0x1F) << 6) | (0xA9 & 0x3F) = 0xE9.
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return len;
}

// This rejects C0 controls other than tab, LF and CR, the surrogates D800-DFFF, and FFFE/FFFF; a
// vertical tab (0x0B), for example, is replaced.
bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

void append_escaped(std::string& out, std::string_view valid) {
  for (std::size_t i = 0; i < valid.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode(valid, i, cp);
    // The five escaped characters are all ASCII, so len is 1 in those cases and each one-byte
    // character becomes a full entity.
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Accepted code points are copied as their original bytes rather than re-encoded from cp.
        if (is_xml_char(cp))
          out.append(valid.substr(i, len));
        else
          out += REPLACEMENT;
    }
    i += len;
  }
}

std::string float_text(double value) { return text::format_shortest(value); }

// The wrapper element is written even when findings is empty, and only each finding's message is
// output.
void write_findings(XmlWriter& w, std::string_view wrapper, std::string_view item,
                    const std::vector<WarningOutput>& findings) {
  w.start(wrapper);
  for (const auto& f : findings) w.element(item, f.message);
  w.end();
}

// An absent value writes no element at all, whereas an empty string writes an empty element.
void write_optional(XmlWriter& w, std::string_view name, const std::optional<std::string>& value) {
  if (value) w.element(name, *value);
}

void write_text_groups(XmlWriter& w, std::string_view wrapper, std::string_view group,
                       const std::optional<TextGroups>& groups) {
  // Absent groups omit the wrapper, while present but empty groups yield an empty wrapper; each
  // group holds its tag as type followed by its texts as items.
  if (!groups) return;
  w.start(wrapper);
  for (const auto& [tag, texts] : *groups) {
    w.start(group);
    w.element("type", tag);
    write_string_list(w, "items", "item", texts);
    w.end();
  }
  w.end();
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  // Input size is only a lower bound, because entities and replacement characters make the output
  // longer.
  out.reserve(text.size());
  if (text::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, text::to_valid_utf8(text));
  }
  return out;
}

// The name is written unescaped and pushed onto open_, so that end() can repeat it in the closing
// tag.
void XmlWriter::start(std::string_view name) {
  out_ += '<';
  out_ += name;
  out_ += '>';
  open_.emplace_back(name);
}

void XmlWriter::text(std::string_view text) {
  if (text::is_valid_utf8(text)) {
    append_escaped(out_, text);
  } else {
    append_escaped(out_, text::to_valid_utf8(text));
  }
}

void XmlWriter::end() {
  // When no element is open, the call does nothing and writes no stray closing tag.
  if (open_.empty()) return;
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
}

void XmlWriter::element(std::string_view name, std::string_view text) {
  start(name);
  // The member call is qualified with this because the parameter named text hides text().
  this->text(text);
  end();
}

Result<std::string> XmlWriter::finish() {
  // On failure, the error names only the innermost element still open; on success out_ is moved
  // out, so finish is meant to be called once.
  if (!open_.empty()) return Error("XML element <" + open_.back() + "> is not closed");
  return std::move(out_);
}

void write_element(XmlWriter& writer, std::string_view name, std::string_view text) { writer.element(name, text); }

void write_string_list(XmlWriter& writer, std::string_view wrapper, std::string_view item,
                       const std::vector<std::string>& items) {
  writer.start(wrapper);
  for (const auto& text : items) writer.element(item, text);
  writer.end();
}

// Items are written in the set's own iteration order.
void write_hashset(XmlWriter& writer, std::string_view wrapper, std::string_view item, const TextSet& items) {
  writer.start(wrapper);
  for (const auto& text : items) writer.element(item, text);
  writer.end();
}

void write_web_vitals_xml(XmlWriter& w, const PageOutput& o) {
  w.start("web_vitals");
  w.element("score", float_text(o.web_vitals_score));
  w.start("metrics");
  // Each metric becomes a metric element holding its name, value and rating name, in the map's
  // iteration order.
  for (const auto& [name, metric] : o.web_vitals_metrics) {
    w.start("metric");
    w.element("name", name);
    w.element("value", float_text(metric.value));
    w.element("rating", metric_rating_name(metric.rating));
    w.end();
  }
  w.end();
  write_string_list(w, "recommendations", "recommendation", o.web_vitals_recommendations);
  w.end();
}

void write_headings_xml(XmlWriter& writer, const std::optional<TextGroups>& headings) {
  write_text_groups(writer, "headings", "heading_group", headings);
}

void write_additional_info_xml(XmlWriter& writer, const std::optional<TextGroups>& additional_info) {
  write_text_groups(writer, "additional_info", "info_group", additional_info);
}

void write_css_analysis_xml(XmlWriter& w, const std::optional<CssAnalysisResult>& css) {
  if (!css) return;
  w.start("css_analysis");
  w.start("stylesheets");
  for (const auto& sheet : css->stylesheets) {
    w.start("stylesheet");
    write_optional(w, "url", sheet.url);
    write_optional(w, "media_query", sheet.media_query);
    w.element("inline", sheet.is_inline ? "true" : "false");
    // The size element appears only when the size is known, and inline is always written as true
    // or false.
    if (sheet.size) w.element("size", std::to_string(*sheet.size));
    write_findings(w, "issues", "issue", sheet.issues);
    w.end();
  }
  w.end();
  w.element("inline_styles_count", std::to_string(css->inline_styles_count));
  write_hashset(w, "unique_colors", "color", css->unique_colors);
  write_hashset(w, "used_units", "unit", css->used_units);
  write_hashset(w, "vendor_prefixes", "prefix", css->vendor_prefixes);
  write_hashset(w, "media_queries", "query", css->media_queries);
  write_findings(w, "important_declarations", "declaration", css->important_declarations);
  write_findings(w, "potential_duplicates", "duplicate", css->potential_duplicates);
  write_findings(w, "accessibility_issues", "issue", css->accessibility_issues);
  write_findings(w, "performance_issues", "issue", css->performance_issues);
  w.end();
}

void write_anthropic_analysis_xml(XmlWriter& w, const std::optional<AnthropicAnalysisResult>& review) {
  if (!review) return;
  w.start("anthropic_analysis");
  write_string_list(w, "recommendations", "recommendation", review->recommendations);
  w.element("raw_response", review->raw_response);
  w.end();
}

// Every start in this function is matched by an end, so finish() succeeds unless a helper leaves
// an element open.
Result<std::string> to_xml(const PageOutput& o) {
  XmlWriter w;
  w.start("page");
  w.element("url", o.url);
  w.element("base_domain", o.base_domain);
  w.element("encoding", o.encoding);
  write_optional(w, "title", o.title);
  write_optional(w, "description", o.description);
  write_optional(w, "author", o.author);
  write_optional(w, "hostname", o.hostname);
  write_optional(w, "sitename", o.sitename);
  write_optional(w, "date", o.date);
  write_optional(w, "og_title", o.og_title);
  write_optional(w, "og_description", o.og_description);
  write_optional(w, "og_image", o.og_image);
  write_optional(w, "twitter_title", o.twitter_title);
  write_optional(w, "twitter_description", o.twitter_description);
  write_optional(w, "twitter_image", o.twitter_image);
  // The timing elements are written only when a measurement exists.
  if (o.ttfb_millis) w.element("ttfb_millis", std::to_string(*o.ttfb_millis));
  if (o.total_load_time_millis) w.element("total_load_time_millis", std::to_string(*o.total_load_time_millis));
  write_optional(w, "ssl_expiration_date", o.ssl_expiration_date);
  write_optional(w, "ssl_issuer_name", o.ssl_issuer_name);

  w.start("statistics");
  w.element("total_word_count", std::to_string(o.total_word_count));
  write_optional(w, "content_hash", o.content_hash);
  w.start("keyword_analysis");
  for (const auto& k : o.keyword_analysis) {
    w.start("keyword");
    w.element("text", k.keyword);
    w.element("score", float_text(k.score));
    // The keyword type is always written as an empty element.
    w.element("type", "");
    w.end();
  }
  w.end();
  w.end();

  w.start("resources");
  write_string_list(w, "internal_links", "link", o.internal_links);
  write_string_list(w, "external_links", "link", o.external_links);
  write_string_list(w, "stylesheets", "item", o.stylesheets);
  write_string_list(w, "scripts", "item", o.scripts);
  write_string_list(w, "images", "item", o.images);
  w.end();

  write_findings(w, "warnings", "warning", o.warnings);

  write_web_vitals_xml(w, o);
  write_headings_xml(w, o.headings);
  write_additional_info_xml(w, o.additional_info);
  write_css_analysis_xml(w, o.css_analysis);
  write_anthropic_analysis_xml(w, o.anthropic_analysis);
  // This closes the page element, emptying the open stack before finish() checks it.
  w.end();
  return w.finish();
}

}  // namespace quenlow::seo_analyzer::formatters::xml
