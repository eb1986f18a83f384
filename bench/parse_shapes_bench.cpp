// What one parse costs for markup built to make the parser work hard,
// against flat pages of the same size: the time of Document::parse and the
// peak resident memory it adds, each shape parsed in a child process of
// its own (so that one shape's peak is not another's). Then, in the same
// child, what reading the parsed page costs as the page record reads it
// (metadata, heading and emphasis texts, links and resources, the page
// text and its word count; no keyword model): its time and the peak it
// adds above the parsed page.
//
//   parse_shapes_bench [--kb 64,256,1024,4096] [--limit-mb 12288] [--timeout 120] [--only TEXT]
//
// --kb: page sizes to build (KiB); --only: the shapes whose name holds
// TEXT (and the flat pages); --limit-mb: the address-space limit of
// each child (a shape that needs more fails instead of taking the
// machine; a flat page of inline elements of 48 MB takes 6 GB, the shapes
// beside it up to 8.4 GB with their reading); --timeout: seconds before a
// child is stopped. Figures only; it never fails.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "seo_analyzer/crawler_config.h"
#include "seo_analyzer/page/content.h"
#include "seo_analyzer/page/metadata.h"
#include "seo_analyzer/page/resources.h"
#include "seo_analyzer/utils/content_extraction.h"
#include "seo_analyzer/utils/html/dom.h"
#include "seo_analyzer/utils/html/parser_mends.h"
#include "seo_analyzer/utils/url/url.h"

using namespace quenlow::seo_analyzer;

namespace {

struct Shape {
  const char* name;
  std::string head;  // written once
  std::string unit;  // repeated until the page has the size asked for
  bool flat = false;  // an ordinary page, one the others are set against
  std::function<std::string(size_t bytes)> make = nullptr;  // a page that head and unit cannot describe
};

// `head`, then `unit` repeated until the page has `bytes`.
std::string fill(std::string head, const std::string& unit, size_t bytes) {
  head.reserve(bytes + unit.size());
  while (head.size() < bytes) head += unit;
  return head;
}

// A body of `unit` repeated until the page has `bytes`.
std::string body_of(const std::string& unit, size_t bytes) { return fill("<!DOCTYPE html><body>", unit, bytes); }

// "<html aN>" with N counting up: each tag a new attribute.
std::string html_start_tags(size_t bytes) {
  std::string page = "<!DOCTYPE html><body>";
  for (size_t n = 0; page.size() < bytes; ++n) page += "<html a" + std::to_string(n) + ">";
  return page;
}

// One tag of attributes that repeat a hundred names, filling the page.
std::string repeated_attribute_names(size_t bytes) {
  std::string page = "<!DOCTYPE html><p";
  for (size_t n = 0; page.size() < bytes; ++n) page += " a" + std::to_string(n % 100) + "=v";
  return page + ">x";
}

// One b with N attributes, then N paragraphs, which reopen it: N about a
// fourteenth of the page.
std::string reopened_attributes(size_t bytes) {
  const size_t n = bytes / 14;
  std::string page = "<!DOCTYPE html><p><b";
  for (size_t i = 0; i < n; ++i) page += " a" + std::to_string(i);
  page += ">x</p>";
  while (page.size() < bytes) page += "<p>x</p>";
  return page;
}

// One b whose title is a third of the page, then paragraphs that reopen
// it: every copy carries the whole value.
std::string reopened_long_value(size_t bytes) {
  std::string page = "<!DOCTYPE html><p><b title=\"" + std::string(bytes / 3, 'v') + "\">x</p>";
  while (page.size() < bytes) page += "<p>x</p>";
  return page;
}

// One select whose option holds half the page, and selectedcontents that
// fill the other half: each gets a copy of the option.
std::string selectedcontents_beside_an_option(size_t bytes) {
  std::string page = "<!DOCTYPE html><select><option>";
  while (page.size() < bytes / 2) page += "<b>x</b>";
  page += "</option>";
  while (page.size() < bytes) page += "<selectedcontent></selectedcontent>";
  return page;
}

// One select with one option that holds `payload(half the page)` and
// selectedcontents filling the other half, before or after the option:
// each would get a copy of the whole payload.
std::function<std::string(size_t)> selectedcontents_and_option(std::function<std::string(size_t)> payload,
                                                               bool contents_first) {
  return [payload, contents_first](size_t bytes) {
    const std::string option = "<option>" + payload(bytes / 2) + "</option>";
    std::string contents;
    while (contents.size() + option.size() + 32 < bytes) contents += "<selectedcontent></selectedcontent>";
    return "<!DOCTYPE html><select>" + (contents_first ? contents + option : option + contents) + "</select>";
  };
}

std::string words(size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "word ";
  return out;
}

// " title=" and a value of `title_per_mb` bytes for every MiB of a page of
// `bytes` (0: no title).
std::string title_of(size_t title_per_mb, size_t bytes) {
  return title_per_mb ? " title=" + std::string(title_per_mb * bytes >> 20, 't') : "";
}

// A text of `text_per_mb` bytes for every MiB of a page of `bytes` ("x"
// for 0).
std::string text_of(size_t text_per_mb, size_t bytes) {
  return std::string(std::max<size_t>(text_per_mb * bytes >> 20, 1), 'x');
}

std::string long_href(size_t bytes) { return "<a href=\"/" + std::string(bytes, 'h') + "\">x</a>"; }
std::string long_src(size_t bytes) { return "<img src=\"/" + std::string(bytes, 's') + ".png\">"; }

// Half the page reopens formatting elements, the other half copies an
// option into selectedcontents: both kinds of copies on one page.
std::string reopened_and_selectedcontents(size_t bytes) {
  std::string page = "<!DOCTYPE html><p><b id=k>x</p>";
  while (page.size() < bytes / 2) page += "<p>x</p>";
  page += "<select><option>";
  while (page.size() < 3 * bytes / 4) page += "<i>x</i>";
  page += "</option>";
  while (page.size() < bytes) page += "<selectedcontent></selectedcontent>";
  return page;
}

// NUL characters, which become U+FFFD, filling the page between `before`
// and `after`.
std::function<std::string(size_t)> nuls_in(std::string before, std::string after) {
  return [before, after](size_t bytes) {
    const size_t fixed = before.size() + after.size();
    return before + std::string(bytes > fixed ? bytes - fixed : 0, '\0') + after;
  };
}

// `open` repeated `times`, then one word and white space filling the page:
// every element nested in the one before holds the whole white space.
std::function<std::string(size_t)> nested_around_white_space(std::string open, int times) {
  return [open, times](size_t bytes) {
    std::string page = "<!DOCTYPE html><body>";
    for (int i = 0; i < times; ++i) page += open;
    page += "x";
    if (page.size() < bytes) page.append(bytes - page.size(), ' ');
    return page;
  };
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Tables that each close a marquee, filling half the page: each leaves a
// marker in the list of active formatting elements. Then `unit` repeated
// to the end of the page.
std::function<std::string(size_t)> after_markers(std::string unit) {
  return [unit](size_t bytes) {
    std::string page = "<!DOCTYPE html><body>";
    page.reserve(bytes + unit.size());
    while (page.size() < bytes / 2) page += "<table><marquee></table>";
    while (page.size() < bytes) page += unit;
    return page;
  };
}

// "<p><b id=I a0 ... a49>x</p>" with I counting up: each paragraph holds a
// new b (no two alike, so none drops an earlier one from the list of active
// formatting elements), whose fifty attributes the next paragraphs copy when
// they reopen it. With `value_per_mb` bytes of value for every MiB of the
// page on each of the fifty (0: names only).
std::function<std::string(size_t)> new_b_in_every_paragraph(size_t value_per_mb) {
  return [value_per_mb](size_t bytes) {
    const size_t value_length = value_per_mb * bytes >> 20;
    const std::string value = value_length ? "=" + std::string(value_length, 'v') : "";
    std::string attributes;
    for (int a = 0; a < 50; ++a) attributes += " a" + std::to_string(a) + value;
    std::string page = "<!DOCTYPE html>";
    page.reserve(bytes + attributes.size() + 32);
    for (size_t n = 0; page.size() < bytes; ++n) page += "<p><b id=" + std::to_string(n) + attributes + ">x</p>";
    return page;
  };
}

// One tag whose attributes fill the page, each of a new name (a0 a1 a2 ...,
// millions of them), with `value_per_mb` bytes of value for every MiB of the
// page on each (0: names only).
std::function<std::string(size_t)> distinct_attribute_names(size_t value_per_mb) {
  return [value_per_mb](size_t bytes) {
    const size_t value_length = value_per_mb * bytes >> 20;
    const std::string value = value_length ? "=" + std::string(value_length, 'v') : "";
    std::string page = "<!DOCTYPE html><p";
    page.reserve(bytes + value.size() + 32);
    for (size_t n = 0; page.size() < bytes; ++n) page += " a" + std::to_string(n) + value;
    return page + ">x";
  };
}

// `count` b elements of distinct ids (and a title of `title_per_mb` bytes for
// every MiB of the page on each, 0: none), then "<div>", a text of
// `text_per_mb` bytes for every MiB of the page (at least "x") and "</b>",
// repeated to the end of the page: each end tag is misnested, and the copies
// of the last b that it makes nest deeper and deeper in the stack of open
// elements, past the 1 024 entries it keeps at hand.
std::function<std::string(size_t)> distinct_b_then_misnested(int count, size_t title_per_mb, size_t text_per_mb) {
  return [=](size_t bytes) {
    const std::string title = title_of(title_per_mb, bytes);
    const std::string unit = "<div>" + text_of(text_per_mb, bytes) + "</b>";
    std::string page = "<!DOCTYPE html><body>";
    page.reserve(bytes + unit.size());
    for (int i = 0; i < count; ++i) page += "<b id=" + std::to_string(i) + title + ">";
    while (page.size() < bytes) page += unit;
    return page;
  };
}

// A start tag `tag` with `title` (title_of) before the id N. A new
// formatting element is compared with the like elements in the list of
// active formatting elements attribute by attribute, in order, so a title
// before the id is read whole by every comparison before the ids tell the
// two apart.
std::string with_id(const std::string& tag, size_t n, const std::string& title) {
  return "<" + tag + title + " id=" + std::to_string(n) + ">";
}

// How many times in a row a list of `count` b elements of distinct ids
// (0, 1, ...) can be reopened whole, one new b longer each time, before
// the copies, counted as the parse counts them, pass the copy budget of a
// page of `bytes`: the budget is checked before each token, so one
// reopening after these still runs.
size_t reopenings_within_budget(size_t count, size_t bytes) {
  const html::CopyBudget budget = html::copy_budget(bytes);
  size_t list_bytes = 0;  // of the entries' names and values ("id" and N)
  for (size_t n = 0; n < count; ++n) list_bytes += 2 + std::to_string(n).size();
  size_t nodes = 0, copied_bytes = 0, times = 0;
  for (size_t length = count;; ++length, ++times) {
    if (nodes + length > budget.nodes || nodes + length > budget.attributes ||
        copied_bytes + list_bytes > budget.bytes)
      return times;
    nodes += length;
    copied_bytes += list_bytes;
    list_bytes += 2 + std::to_string(length).size();
  }
}

// "<div>", 1 019 b elements of distinct ids (with a title of `title_per_mb`
// bytes for every MiB of the page before each id, 0: none), "</div>", which
// closes them and leaves them in the list of active formatting elements,
// and 1 000 search elements; then a text that reopens all the b elements
// above the search elements at once: 2 021 open elements (the stack sets
// those past 1 024 aside; held all at hand, they were walked for every
// later li and end tag). With `grow`, before the text,
// "<b id=N></search><search>" for a new N each time: the b reopens the
// whole list above the search element again, one entry longer each time,
// and the end tag closes it all; as many times as the copy budget of the
// page lets through, so that the text reopens the longest list the budget
// allows: 2 209 open elements at 1 MB, 3 694 at 16 MB. (Had the budget
// stopped an earlier reopening, the list would be emptied and the end tag
// after it would take the stack back down: one time more, and 1 MB of
// "</x-foo>" after it parsed at 1 002 entries.) Then `unit` repeated to the
// end of the page, each time after a text of `text_per_mb` bytes for every
// MiB of the page (0: none). A text in the unit comes before a stray
// "</p>", which makes and closes an empty p: both tokens touch the stack,
// and neither is a start tag (where a start tag past the cap closed the
// current element, "x<br>" took the stack back to 1 024 in 1 000 units).
std::function<std::string(size_t)> reopened_over_search(std::string unit, bool grow, size_t title_per_mb = 0,
                                                         size_t text_per_mb = 0) {
  return [=](size_t bytes) {
    const std::string title = title_of(title_per_mb, bytes);
    std::string page = "<!DOCTYPE html><body><div>";
    for (size_t n = 0; n < 1019; ++n) page += with_id("b", n, title);
    page += "</div>" + repeat("<search>", 1000);
    const size_t times = grow ? reopenings_within_budget(1019, bytes) : 0;
    for (size_t n = 0; n < times; ++n) page += with_id("b", 1019 + n, "") + "</search><search>";
    page += "x";
    return fill(page, (text_per_mb ? text_of(text_per_mb, bytes) : "") + unit, bytes);
  };
}

// After "<!DOCTYPE html><title>t</title>", a start tag `tag` of a new id
// each time (with a title of `title_per_mb` bytes for every MiB of the page
// before the id, 0: none), then, with `text`, a text of `text_per_mb` bytes
// for every MiB of the page ("x" for 0), then `after`, to the end of the
// page. The elements nest as deep as the page, each new one beside the
// others of its tag in the list of active formatting elements, a thousand
// and more, which the check for three alike compared attribute by attribute
// one after another.
std::function<std::string(size_t)> distinct_ids_past_the_cap(std::string tag, bool text, std::string after,
                                                              size_t title_per_mb = 0, size_t text_per_mb = 0) {
  return [=](size_t bytes) {
    const std::string title = title_of(title_per_mb, bytes);
    const std::string rest = (text ? text_of(text_per_mb, bytes) : "") + after;
    std::string page = "<!DOCTYPE html><title>t</title>";
    page.reserve(bytes + title.size() + rest.size() + 32);
    for (size_t n = 0; page.size() < bytes; ++n) page += with_id(tag, n, title) + rest;
    return page;
  };
}

// 1 020 b elements of distinct ids in the body (with a title of
// `title_per_mb` bytes for every MiB of the page before each id, 0: none),
// then "<nobr>" and a text of `text_per_mb` bytes for every MiB of the page
// ("x" for 0) repeated to the end of the page: each nobr closes the one
// before it, and looks for like elements past every b in the list of
// active formatting elements.
std::function<std::string(size_t)> distinct_b_then_nobr(size_t title_per_mb, size_t text_per_mb) {
  return [=](size_t bytes) {
    const std::string title = title_of(title_per_mb, bytes);
    std::string page = "<!DOCTYPE html><title>t</title><body>";
    for (size_t n = 0; n < 1020; ++n) page += with_id("b", n, title);
    return fill(page, "<nobr>" + text_of(text_per_mb, bytes), bytes);
  };
}

// One shadow host: slots named apart filling half the page, then light
// children naming them in turn filling the other half. `prefix` starts
// every name (long names that sort alike).
std::function<std::string(size_t)> slots_named_apart(std::string prefix) {
  return [prefix](size_t bytes) {
    std::string page = "<!DOCTYPE html><body><x-a><template shadowrootmode=\"open\">";
    size_t slots = 0;
    while (page.size() < bytes / 2) page += "<slot name=\"" + prefix + std::to_string(slots++) + "\"></slot>";
    page += "</template>";
    for (size_t i = 0; page.size() < bytes; ++i)
      page += "<i slot=\"" + prefix + std::to_string((i * 7919) % slots) + "\">x</i>";
    return page;
  };
}

// Shadow hosts whose templates stand between two long texts, which are
// one text each once the template is gone.
std::string long_texts_around_shadow_roots(size_t bytes) {
  std::string page = "<!DOCTYPE html><body>";
  const std::string text = words(bytes / 8);
  while (page.size() < bytes)
    page += "<div>" + text + "<template shadowrootmode=\"open\"><slot></slot></template>" + text + "</div>";
  return page;
}

// Shadow hosts in 1 to 7 formatting elements whose end tags come before
// the host's (misnested: each copies the formatting elements around the
// host's children), hosts of four kinds in turn, filling the page. The
// shadow root's text and the host's own text are `text_per_mb` bytes of
// words for every MiB of the page ("x" for 0), and every formatting element
// has a title of `title_per_mb` bytes for every MiB of the page (0: none).
std::function<std::string(size_t)> hosts_in_misnested_formatting(size_t text_per_mb, size_t title_per_mb) {
  return [=](size_t bytes) {
    const std::string text = text_per_mb ? words(text_per_mb * bytes >> 20) : "x";
    const std::string title = title_of(title_per_mb, bytes);
    const char* formatting[] = {"b", "i", "u", "s", "em", "strong", "small"};
    const char* hosts[] = {"div", "p", "section", "x-card"};
    std::string page = "<!DOCTYPE html><body>";
    for (size_t n = 0; page.size() < bytes; ++n) {
      std::string open, close;
      for (size_t f = 0; f <= n % 7; ++f) {
        open += "<" + std::string(formatting[f]) + title + ">";
        close = "</" + std::string(formatting[f]) + ">" + close;
      }
      const std::string host = hosts[n % 4];
      page += open + "<" + host + "><template shadowrootmode=\"open\">" + text + "<slot></slot></template>" + text +
              close + "</" + host + ">";
    }
    return page;
  };
}


// Shadow hosts nested `depth` deep, each in the shadow content of the one
// above (`in_shadow`) or among its light children, shown through a slot
// (`slotted`) or not; the nest repeated to fill the page. With no payload
// a text "x " on every level of shadow content, or one "x" at the bottom
// of light children; with one, every host has a title of `title_per_mb`
// bytes and every level a text of `text_per_mb` bytes for every MiB of the
// page (a few huge values instead of many tiny nodes).
std::function<std::string(size_t)> nested_hosts(int depth, bool in_shadow, bool slotted, size_t text_per_mb,
                                                size_t title_per_mb) {
  return [=](size_t bytes) {
    const std::string text = text_per_mb ? words(text_per_mb * bytes >> 20) : "";
    const std::string title = title_of(title_per_mb, bytes);
    const std::string open = "<div" + title + "><template shadowrootmode=\"open\">";
    std::string nest;
    if (in_shadow) {
      nest = repeat(open + (text.empty() ? "x " : text), depth) + repeat("</template></div>", depth);
    } else {
      nest = repeat(open + (slotted ? "<slot></slot>" : "") + "</template>" + text, depth) +
             (text.empty() ? "x" : "") + repeat("</div>", depth);
    }
    return body_of(nest, bytes);
  };
}

// A host whose slots show its light children in the other order, the
// page's title, description, base and canonical in the children: with a
// value of `value_per_mb` bytes for every MiB of the page in each (0: one
// letter), repeated to fill the page.
std::function<std::string(size_t)> metadata_slotted_in_reverse(size_t value_per_mb) {
  return [=](size_t bytes) {
    const auto value = [&](const char* letter) {
      return value_per_mb ? std::string(value_per_mb * bytes >> 20, letter[0]) : std::string(letter);
    };
    const std::string unit =
        "<x-a><template shadowrootmode=\"open\"><slot name=\"b\"></slot><slot name=\"a\"></slot></template>"
        "<div slot=\"a\"><title>" + value("a") + "</title><meta name=\"description\" content=\"" + value("a") +
        "\"><base href=\"/" + value("a") + "/\"><link rel=\"canonical\" href=\"/" + value("a") +
        "\"></div><div slot=\"b\"><title>" + value("b") + "</title><meta property=\"og:title\" content=\"" +
        value("b") + "\"><link rel=\"stylesheet\" href=\"/" + value("b") + ".css\"></div></x-a>\n";
    return body_of(unit, bytes);
  };
}

// Hosts whose shadow roots each hold a stylesheet link, with an address of
// `href_per_mb` bytes for every MiB of the page (0: "/s.css").
std::function<std::string(size_t)> shadow_stylesheets(size_t href_per_mb) {
  return [=](size_t bytes) {
    const std::string href = href_per_mb ? "/" + std::string(href_per_mb * bytes >> 20, 's') + ".css" : "/s.css";
    const std::string unit = "<x-a><template shadowrootmode=\"open\"><link rel=\"stylesheet\" href=\"" + href +
                             "\"><slot></slot></template>x</x-a>\n";
    return body_of(unit, bytes);
  };
}

// Elements opened and never closed, each with a text of `text_per_mb`
// bytes for every MiB of the page (0: one letter) and, with `title_per_mb`,
// a title of that many bytes for every MiB, filling the page: all but the
// first 512 levels go beside their parent, and the stack of open elements
// sets all but 1 024 of them aside.
std::function<std::string(size_t)> nested_past_the_cap(std::string open, size_t text_per_mb,
                                                        size_t title_per_mb = 0) {
  return [=](size_t bytes) {
    std::string tag = open;
    tag.insert(tag.size() - 1, title_of(title_per_mb, bytes));
    return body_of(tag + text_of(text_per_mb, bytes), bytes);
  };
}

std::vector<Shape> shapes() {
  std::string tables;
  for (int i = 0; i < 300; ++i) tables += "<table><tr><td>";
  std::string many_tables;
  for (int i = 0; i < 7000; ++i) many_tables += "<table><tr><td>";
  return {
      {"flat: text in one paragraph", "<!DOCTYPE html><title>t</title><p>", "word ", true},
      {"flat: short paragraphs", "<!DOCTYPE html><title>t</title>", "<p>a few words</p>\n", true},
      {"flat: inline elements", "<!DOCTYPE html><title>t</title><p>", "<b>x</b> ", true},
      {"text between comments", "<!DOCTYPE html><p>", "x<!---->"},
      {"text between ignored end tags", "<!DOCTYPE html><p>", "x</x>"},
      {"text between nameless end tags", "<!DOCTYPE html><p>", "x</>"},
      {"text between stray head tags", "<!DOCTYPE html><body>", "x<head>"},
      {"text between stray doctypes", "<!DOCTYPE html><body>", "x<!DOCTYPE html>"},
      {"CDATA sections in SVG", "<!DOCTYPE html><svg>", "<![CDATA[x]]>"},
      {"references to white space in a table", "<!DOCTYPE html><table>", "&#32;"},
      {"spans past the nesting cap", "<!DOCTYPE html>" + tables, "<span>x</span>"},
      {"divs past 7 000 nested tables", "<!DOCTYPE html>" + many_tables, "<div>text"},
      {"divs nested past the cap", "", "", false, nested_past_the_cap("<div>", 0)},
      {"divs nested past the cap, long texts", "", "", false, nested_past_the_cap("<div>", 4096)},
      {"divs nested past the cap, long titles", "", "", false, nested_past_the_cap("<div>", 0, 4096)},
      {"rb and divs nested past the cap", "", "", false, nested_past_the_cap("<rb><div>", 0)},
      {"custom elements past the cap, stray end tags", "<!DOCTYPE html><body>", "<x-a>x</x-b>"},
      {"html start tags with new attributes", "", "", false, html_start_tags},
      {"one tag repeating a hundred attribute names", "", "", false, repeated_attribute_names},
      {"a b of N attributes reopened in N paragraphs", "", "", false, reopened_attributes},
      {"a value of a third of the page reopened", "", "", false, reopened_long_value},
      {"unclosed selects and options", "<!DOCTYPE html><body>", "<select><option>x<optgroup><option>y"},
      {"selects nested in MathML", "<!DOCTYPE html><body>", "<select><option><math><mi>x"},
      {"options nested in formatting elements", "<!DOCTYPE html><select>", "<option><b>x<option><i>y</b>"},
      {"customizable selects", "<!DOCTYPE html><body>",
       "<select><button><selectedcontent></selectedcontent></button><option><b>x</b> y</option><option>z</option>"
       "</select>\n"},
      {"selectedcontents beside a large option", "", "", false, selectedcontents_beside_an_option},
      {"selectedcontents before an option of long text", "", "", false, selectedcontents_and_option(words, true)},
      {"selectedcontents after an option of long text", "", "", false, selectedcontents_and_option(words, false)},
      {"shadow roots, each with a slot and a light child", "<!DOCTYPE html><body>",
       "<x-a><template shadowrootmode=\"open\"><p>s</p><slot></slot></template><b>x</b> y</x-a>\n"},
      {"shadow hosts nested to the cap around slots", "<!DOCTYPE html><body>",
       "<x-a><template shadowrootmode=\"open\"><div><slot></slot></div></template>x"},
      {"shadow hosts with a second template", "<!DOCTYPE html><body>",
       "<x-a><template shadowrootmode=\"open\"><slot></slot></template><template shadowrootmode=\"open\">y"
       "</template>x</x-a>"},
      {"one shadow host's children named to many slots", "", "", false, slots_named_apart("s")},
      {"one shadow host's children named to long slot names", "", "", false,
       slots_named_apart(std::string(1000, 'n'))},
      {"long texts around shadow roots", "", "", false, long_texts_around_shadow_roots},
      {"shadow hosts in misnested formatting elements", "", "", false, hosts_in_misnested_formatting(0, 0)},
      {"shadow hosts in misnested formatting, long texts", "", "", false, hosts_in_misnested_formatting(65536, 0)},
      {"shadow hosts in misnested formatting, long titles", "", "", false, hosts_in_misnested_formatting(0, 1024)},
      {"shadow hosts 300 deep in shadow content", "", "", false, nested_hosts(300, true, false, 0, 0)},
      {"shadow hosts 300 deep in shadow content, long texts", "", "", false, nested_hosts(300, true, false, 512, 0)},
      {"shadow hosts 300 deep in shadow content, long titles", "", "", false, nested_hosts(300, true, false, 0, 512)},
      {"shadow hosts 600 deep in slotted light children", "", "", false, nested_hosts(600, false, true, 0, 0)},
      {"shadow hosts 600 deep in slotted light, long texts", "", "", false, nested_hosts(600, false, true, 256, 0)},
      {"shadow hosts 600 deep in slotted light, long titles", "", "", false, nested_hosts(600, false, true, 0, 256)},
      {"shadow hosts 600 deep in light children, no slots", "", "", false, nested_hosts(600, false, false, 0, 0)},
      {"shadow hosts 600 deep in unslotted light, long texts", "", "", false,
       nested_hosts(600, false, false, 256, 0)},
      {"metadata in light children slotted in reverse", "", "", false, metadata_slotted_in_reverse(0)},
      {"metadata slotted in reverse, long values", "", "", false, metadata_slotted_in_reverse(16384)},
      {"stylesheet links in shadow roots", "", "", false, shadow_stylesheets(0)},
      {"stylesheet links in shadow roots, long addresses", "", "", false, shadow_stylesheets(16384)},
      {"selectedcontents before an option of a long href", "", "", false,
       selectedcontents_and_option(long_href, true)},
      {"selectedcontents after an option of a long href", "", "", false,
       selectedcontents_and_option(long_href, false)},
      {"selectedcontents before an option of a long src", "", "", false, selectedcontents_and_option(long_src, true)},
      {"selectedcontents after an option of a long src", "", "", false, selectedcontents_and_option(long_src, false)},
      {"reopened elements beside selectedcontents", "", "", false, reopened_and_selectedcontents},
      {"NULs in an attribute value", "", "", false, nuls_in("<!DOCTYPE html><p title='", "'>x</p>")},
      {"NULs in an attribute name", "", "", false, nuls_in("<!DOCTYPE html><p a", ">x</p>")},
      {"NULs in a comment", "", "", false, nuls_in("<!DOCTYPE html><p>x<!--", "-->")},
      {"NULs in the doctype", "", "", false, nuls_in("<!DOCTYPE html", "><p>x")},
      {"NULs in the title", "", "", false, nuls_in("<!DOCTYPE html><title>", "</title><p>x")},
      {"NULs in a textarea", "", "", false, nuls_in("<!DOCTYPE html><textarea>", "</textarea>")},
      {"NULs in a style", "", "", false, nuls_in("<!DOCTYPE html><style>", "</style><p>x")},
      {"NULs in a script", "", "", false, nuls_in("<!DOCTYPE html><script>", "</script><p>x")},
      {"NULs in plaintext", "", "", false, nuls_in("<!DOCTYPE html><plaintext>", "")},
      {"NULs in SVG text", "", "", false, nuls_in("<!DOCTYPE html><svg><text>", "</text></svg>")},
      {"NULs in a CDATA section in SVG", "", "", false, nuls_in("<!DOCTYPE html><svg><![CDATA[", "]]></svg>")},
      {"510 marks closed, then a word and spaces", "", "", false, nested_around_white_space("<mark></mark>", 510)},
      {"510 nested marks around a word and spaces", "", "", false, nested_around_white_space("<mark>", 510)},
      {"255 nested strong, em around a word and spaces", "", "", false,
       nested_around_white_space("<strong><em>", 255)},
      {"255 nested h1, span around a word and spaces", "", "", false, nested_around_white_space("<h1><span>", 255)},
      {"marquees closed by tables, then 4 nested b", "", "", false, after_markers("<b><b><b><b></b></b></b></b>")},
      {"marquees closed by tables, then 50 nested b", "", "", false,
       after_markers(repeat("<b>", 50) + "x" + repeat("</b>", 50))},
      {"marquees closed by tables, then b around a div", "", "", false, after_markers("<b><span><div>x</b></div>")},
      {"a new b of 50 attributes in every paragraph", "", "", false, new_b_in_every_paragraph(0)},
      {"a new b of 50 long values in every paragraph", "", "", false, new_b_in_every_paragraph(1024)},
      {"one tag of distinct attribute names", "", "", false, distinct_attribute_names(0)},
      {"one tag of distinct attribute names, long values", "", "", false, distinct_attribute_names(16384)},
      {"100 distinct b, then <div>x</b> repeated", "", "", false, distinct_b_then_misnested(100, 0, 0)},
      {"500 distinct b, then <div>x</b> repeated", "", "", false, distinct_b_then_misnested(500, 0, 0)},
      {"100 distinct b of long titles, then <div>x</b>", "", "", false, distinct_b_then_misnested(100, 1024, 0)},
      {"100 distinct b, then <div>, long text, </b>", "", "", false, distinct_b_then_misnested(100, 0, 4096)},
      {"1 019 b reopened over 1 000 search, <li>", "", "", false, reopened_over_search("<li>", false)},
      {"1 019 b reopened over 1 000 search, <dd></dd>", "", "", false, reopened_over_search("<dd></dd>", false)},
      {"1 019 b reopened over 1 000 search, </table>", "", "", false, reopened_over_search("</table>", false)},
      {"1 019 b reopened over 1 000 search, </x-foo>", "", "", false, reopened_over_search("</x-foo>", false)},
      {"1 019 b reopened over 1 000 search, x</p>", "", "", false, reopened_over_search("x</p>", false)},
      {"1 019 b of long titles over search, x</p>", "", "", false, reopened_over_search("x</p>", false, 256)},
      {"1 019 b reopened over search, long texts, </p>", "", "", false,
       reopened_over_search("</p>", false, 0, 256)},
      {"b reopened over search to the budget, <li>", "", "", false, reopened_over_search("<li>", true)},
      {"b reopened over search to the budget, <dd></dd>", "", "", false, reopened_over_search("<dd></dd>", true)},
      {"b reopened over search to the budget, </table>", "", "", false, reopened_over_search("</table>", true)},
      {"b reopened over search to the budget, </x-foo>", "", "", false, reopened_over_search("</x-foo>", true)},
      {"b reopened over search to the budget, x</p>", "", "", false, reopened_over_search("x</p>", true)},
      {"b reopened over search to the budget, long texts", "", "", false,
       reopened_over_search("</p>", true, 0, 256)},
      {"<b id=N> nested past the cap", "", "", false, distinct_ids_past_the_cap("b", false, "")},
      {"<b id=N> nested past the cap, long titles", "", "", false, distinct_ids_past_the_cap("b", false, "", 256)},
      {"<i id=N>x nested past the cap", "", "", false, distinct_ids_past_the_cap("i", true, "")},
      {"<i id=N>x nested past the cap, long titles", "", "", false, distinct_ids_past_the_cap("i", true, "", 256)},
      {"<i id=N>x nested past the cap, long texts", "", "", false,
       distinct_ids_past_the_cap("i", true, "", 0, 256)},
      {"<i id=N>x</zz> nested past the cap", "", "", false, distinct_ids_past_the_cap("i", true, "</zz>")},
      {"<i id=N>x</zz> nested past the cap, long titles", "", "", false,
       distinct_ids_past_the_cap("i", true, "</zz>", 256)},
      {"<i id=N>x</zz> nested past the cap, long texts", "", "", false,
       distinct_ids_past_the_cap("i", true, "</zz>", 0, 256)},
      {"1 020 distinct b, then <nobr>x repeated", "", "", false, distinct_b_then_nobr(0, 0)},
      {"1 020 distinct b of long titles, then <nobr>x", "", "", false, distinct_b_then_nobr(256, 0)},
      {"1 020 distinct b, then <nobr> and a long text", "", "", false, distinct_b_then_nobr(0, 256)},
      {"1 020 divs, then <dd></dd> repeated", "<!DOCTYPE html><title>t</title><body>" + repeat("<div>", 1020),
       "<dd></dd>"},
      // The adoption agency algorithm takes one span out from under 500
      // blocks for each round of a misnested end tag, the entries above
      // moving down each time.
      {"b over spans and divs, misnested </b>", "<!DOCTYPE html><body>",
       "<b>" + repeat("<span><div>", 500) + repeat("</b>", 500)},
      {"b of a long title over spans and divs", "", "", false,
       [](size_t bytes) {
         return body_of("<b" + title_of(4096, bytes) + ">" + repeat("<span><div>", 500) + repeat("</b>", 500), bytes);
       }},
      // Each link's block goes into the one before it: the tree nests as
      // deep as the page, as in Chromium.
      {"links around blocks", "<!DOCTYPE html><body>", "<a href=/x><div>"},
      {"links of long addresses around blocks", "", "", false,
       [](size_t bytes) { return body_of("<a href=/" + text_of(4096, bytes) + "><div>", bytes); }},
      // Divs 1 100 deep, each closed with a text after it, over and over:
      // the entries past the 1 024 the stack keeps at hand go aside and
      // come back as the page closes down to them.
      {"divs 1 100 deep, text after each end tag", "<!DOCTYPE html><body>",
       repeat("<div>t ", 1100) + repeat("</div>u ", 1100)},
      {"divs 1 100 deep, long texts after end tags", "", "", false,
       [](size_t bytes) {
         return body_of(repeat("<div>t ", 1100) + repeat("</div>" + text_of(4096, bytes), 1100), bytes);
       }},
      // A b under 600 divs and 1 000 more, its end tag over and over: the
      // adoption agency algorithm brings the entries set aside above it
      // back, and the stack sets them aside again.
      {"b set aside under 1 000 divs, misnested </b>", "<!DOCTYPE html><body>" + repeat("<div>", 600) + "<b>" +
                                                           repeat("<div>", 1000),
       "</b><b>x"},
  };
}

std::string build(const Shape& shape, size_t bytes) {
  return shape.make ? shape.make(bytes) : fill(shape.head, shape.unit, bytes);
}

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

struct Figures {
  double ms = 0;
  double peak_mb = 0;  // peak resident memory during the parse, above the level before it
  bool ok = false;
  std::string failure;
  double read_ms = 0;
  double read_peak_mb = 0;  // peak during the reading, above the parsed page
};

// Resets the peak resident size to the present one.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Reads the parsed page as the page record does, without the keyword model.
void read_page(const html::Document& doc) {
  static const std::string url = "https://example.com/page.html";
  PageMetadata metadata;
  (void)metadata.extract(doc, url);
  CrawlerConfig no_text;  // headings and emphasis texts without a keyword request
  no_text.include_selectors = std::vector<std::string>{};
  ContentData content = ContentData::create(true, true);
  (void)content.process(doc, no_text);
  ResourceData resources(*url::Url::parse("https://example.com/"));
  (void)resources.extract(doc, *url::Url::parse(url));
  const auto text = content_extraction::extract_text_for_embedding(doc, CrawlerConfig{}.text_extraction());
  if (!text) _exit(5);
  (void)ContentData::count_words(*text);
}

// Parses the page in a child process and reports the time and the peak.
Figures measure(const std::string& page, size_t limit_mb, unsigned timeout_s) {
  int fds[2];
  if (pipe(fds) != 0) return {0, 0, false, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit limit{limit_mb << 20, limit_mb << 20};
    setrlimit(RLIMIT_AS, &limit);
    alarm(timeout_s);
    (void)html::Document::parse("<p>warm up</p>");  // the thread's parser exists before the figures start
    const long before = status_kb("VmRSS:");
    reset_peak();
    // The parse's time counts the document's destruction, as it did before
    // the reading was measured too; the reading runs between the two.
    auto start = std::chrono::steady_clock::now();
    std::optional<html::Document> doc = html::Document::parse(page);
    if (!doc->root()) _exit(3);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = status_kb("VmHWM:");
    const long parsed = status_kb("VmRSS:");
    reset_peak();
    start = std::chrono::steady_clock::now();
    read_page(*doc);
    const double read_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long read_peak = status_kb("VmHWM:");
    start = std::chrono::steady_clock::now();
    doc.reset();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char out[256];
    const int len = std::snprintf(out, sizeof out, "%.3f %.3f %.3f %.3f", ms,
                                  static_cast<double>(peak - before) / 1024.0, read_ms,
                                  static_cast<double>(read_peak - parsed) / 1024.0);
    if (write(fds[1], out, static_cast<size_t>(len)) != len) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  std::string reply;
  char buf[128];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  if (WIFSIGNALED(status)) {
    // Past the limit an allocation throws (nothing catches it: abort) or,
    // in the parser library, gives a null pointer that it uses.
    f.failure = WTERMSIG(status) == SIGALRM ? "over " + std::to_string(timeout_s) + " s"
                                            : std::string("killed by signal ") + strsignal(WTERMSIG(status)) +
                                                  " (out of the " + std::to_string(limit_mb) + " MB limit?)";
    return f;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty()) {
    f.failure = "failed (out of the " + std::to_string(limit_mb) + " MB limit?)";
    return f;
  }
  std::istringstream(reply) >> f.ms >> f.peak_mb >> f.read_ms >> f.read_peak_mb;
  f.ok = true;
  return f;
}

std::vector<size_t> parse_list(const char* text) {
  std::vector<size_t> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(std::strtoul(item.c_str(), nullptr, 10));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes_kb = {64, 256, 1024, 4096};
  size_t limit_mb = 12288;
  unsigned timeout_s = 120;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--kb") sizes_kb = parse_list(argv[i + 1]);
    else if (flag == "--limit-mb") limit_mb = std::strtoul(argv[i + 1], nullptr, 10);
    else if (flag == "--timeout") timeout_s = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (flag == "--only") only = argv[i + 1];
  }
  std::ifstream loadavg("/proc/loadavg");
  std::string l1, l5, l15;
  loadavg >> l1 >> l5 >> l15;
  std::printf("load (1/5/15 min): %s %s %s on %ld cores\n", l1.c_str(), l5.c_str(), l15.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("x time, x memory: against the most of any flat page of the same size\n");
  for (size_t kb : sizes_kb) {
    std::printf("\n%zu KiB pages%38s %10s %10s %8s %8s %10s %10s %8s %8s\n", kb, "", "parse ms", "peak MB", "x time",
                "x memory", "read ms", "read MB", "x time", "x memory");
    Figures flat;  // the most time and the most memory of the flat pages
    for (const Shape& shape : shapes()) {
      if (!shape.flat && std::string_view(shape.name).find(only) == std::string_view::npos) continue;
      const Figures f = measure(build(shape, kb * 1024), limit_mb, timeout_s);
      if (!f.ok) {
        std::printf("  %-48s %s\n", shape.name, f.failure.c_str());
        continue;
      }
      if (shape.flat) {
        flat.ms = std::max(flat.ms, f.ms);
        flat.peak_mb = std::max(flat.peak_mb, f.peak_mb);
        flat.read_ms = std::max(flat.read_ms, f.read_ms);
        flat.read_peak_mb = std::max(flat.read_peak_mb, f.read_peak_mb);
      }
      std::printf("  %-48s %10.1f %10.1f %8.1f %8.1f %10.1f %10.1f %8.1f %8.1f\n", shape.name, f.ms, f.peak_mb,
                  f.ms / flat.ms, f.peak_mb / flat.peak_mb, f.read_ms, f.read_peak_mb, f.read_ms / flat.read_ms,
                  f.read_peak_mb / flat.read_peak_mb);
    }
  }
  return 0;
}
