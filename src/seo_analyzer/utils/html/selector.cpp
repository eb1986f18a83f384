// The CSS selector engine: a small parser into compound selectors joined by
// descendant and child combinators, and right-to-left matching over the
// flat node tree of dom_internal.h.
#include "seo_analyzer/utils/html/selector.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "seo_analyzer/utils/html/dom_internal.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

namespace quenlow::seo_analyzer::html {

namespace {

enum class AttrOp { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
enum class Combinator { Descendant, Child };

struct AttrSelector {
  std::string name;  // lower case
  AttrOp op = AttrOp::Exists;
  std::string value;
  // The value compares ignoring ASCII case on HTML elements (see
  // CASE_INSENSITIVE_ATTRIBUTES).
  bool html_case_insensitive = false;
};

struct Complex;

struct Compound {
  std::string type;  // lower case; empty matches any element
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttrSelector> attrs;
  std::vector<Complex> nots;  // the element must match none of these
};

struct Complex {
  std::vector<Compound> compounds;    // left to right
  std::vector<Combinator> combinators;  // combinators[i] joins compounds[i] and compounds[i + 1]
};

}  // namespace

struct SubjectKey {
  bool is_type = true;  // an element type, else an attribute name
  std::string name;
  bool operator==(const SubjectKey&) const = default;
};

struct SelectorImpl {
  std::string text;
  std::vector<Complex> list;
  // What every element that the alternatives can match has: for each
  // alternative its element type, else an attribute its subject requires
  // (id for #x, class for .x, or the first attribute selector), lower case.
  // Empty when some alternative can match any element.
  std::vector<SubjectKey> subject_keys;
  // Whether some alternative's subject is of a type of the document's
  // metadata (title, meta, link, base): the matches come in tree order.
  bool names_metadata = false;
};

namespace {

constexpr int MAX_NESTING = 32;
// Matching recurses once per compound of a complex selector.
constexpr size_t MAX_COMPOUNDS = 64;

// The attributes whose values selectors compare ignoring ASCII case on HTML
// elements of an HTML document, as browsers do (rel="StyleSheet" is a
// stylesheet link, http-equiv="content-type" a Content-Type declaration).
// Sorted, for binary search.
constexpr std::array<std::string_view, 46> CASE_INSENSITIVE_ATTRIBUTES = {
    "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear", "codetype",
    "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype", "face", "frame", "hreflang",
    "http-equiv", "lang", "language", "link", "media", "method", "multiple", "nohref", "noresize", "noshade",
    "nowrap", "readonly", "rel", "rev", "rules", "scope", "scrolling", "selected", "shape", "target", "text", "type",
    "valign", "valuetype", "vlink"};
static_assert(std::is_sorted(CASE_INSENSITIVE_ATTRIBUTES.begin(), CASE_INSENSITIVE_ATTRIBUTES.end()));

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// CSS reads an escaped NUL as U+FFFD.
void append_utf8(std::string& out, uint32_t cp) { text::append_utf8(out, cp == 0 ? 0xFFFD : cp); }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<std::vector<Complex>> parse() {
    std::vector<Complex> list;
    if (!parse_list(list, 0)) return Error(error_);
    if (i_ < s_.size()) return Error(unexpected());
    return list;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  char peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  bool skip_space() {
    size_t start = i_;
    while (!at_end() && text::is_ascii_whitespace(s_[i_])) ++i_;
    return i_ != start;
  }

  // The selector text in double quotes, always valid UTF-8.
  std::string quoted() const {
    std::string q = "\"";
    for (char c : text::to_valid_utf8(s_)) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }

  std::string unexpected() const {
    if (at_end()) return "unexpected end of selector " + quoted();
    // Show a whole UTF-8 sequence, not a lone byte.
    size_t len = 1;
    while (i_ + len < s_.size() && text::is_continuation_byte(s_[i_ + len])) ++len;
    return "unexpected character '" + text::to_valid_utf8(s_.substr(i_, len)) + "' at position " + std::to_string(i_) +
           " in selector " + quoted();
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool fail_unexpected() { return fail(unexpected()); }

  bool starts_ident() const {
    char c = peek();
    if (is_name_start(c)) return true;
    if (c == '\\') return peek(1) != '\n' && peek(1) != '\0';
    if (c == '-') {
      char d = peek(1);
      return is_name_start(d) || d == '-' || (d == '\\' && peek(2) != '\n' && peek(2) != '\0');
    }
    return false;
  }

  // A backslash escape at i_ (pointing at the backslash).
  void escape(std::string& out) {
    ++i_;
    if (at_end()) {
      append_utf8(out, 0xFFFD);
      return;
    }
    if (text::hex_digit_value(s_[i_]) >= 0) {
      uint32_t cp = 0;
      int n = 0;
      while (n < 6 && !at_end() && text::hex_digit_value(s_[i_]) >= 0) {
        cp = cp * 16 + static_cast<uint32_t>(text::hex_digit_value(s_[i_]));
        ++i_;
        ++n;
      }
      if (!at_end() && text::is_ascii_whitespace(s_[i_])) ++i_;
      append_utf8(out, cp);
      return;
    }
    out += s_[i_++];
  }

  bool ident(std::string& out) {
    if (!starts_ident()) return fail_unexpected();
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\\') {
        if (peek(1) == '\n') break;
        escape(out);
      } else if (is_name_char(c)) {
        out += c;
        ++i_;
      } else {
        break;
      }
    }
    return true;
  }

  bool string_value(std::string& out) {
    char quote = s_[i_++];
    while (true) {
      if (at_end()) return fail_unexpected();
      char c = s_[i_];
      if (c == quote) {
        ++i_;
        return true;
      }
      if (c == '\n') return fail_unexpected();
      if (c == '\\') {
        if (peek(1) == '\n') {
          i_ += 2;
          continue;
        }
        escape(out);
        continue;
      }
      out += c;
      ++i_;
    }
  }

  bool parse_list(std::vector<Complex>& list, int depth) {
    skip_space();
    while (true) {
      Complex c;
      if (!parse_complex(c, depth)) return false;
      list.push_back(std::move(c));
      skip_space();
      if (peek() != ',' || at_end()) return true;
      ++i_;
      skip_space();
    }
  }

  bool parse_complex(Complex& out, int depth) {
    Compound first;
    if (!parse_compound(first, depth)) return false;
    out.compounds.push_back(std::move(first));
    while (true) {
      bool space = skip_space();
      char c = peek();
      if (at_end() || c == ',' || (depth > 0 && c == ')')) return true;
      Combinator comb;
      if (c == '>') {
        ++i_;
        skip_space();
        comb = Combinator::Child;
      } else if (c == '+' || c == '~') {
        return fail("unsupported combinator '" + std::string(1, c) + "' at position " + std::to_string(i_) +
                    " in selector " + quoted());
      } else if (space) {
        comb = Combinator::Descendant;
      } else {
        return fail_unexpected();
      }
      if (out.compounds.size() >= MAX_COMPOUNDS) {
        return fail("selector has more than " + std::to_string(MAX_COMPOUNDS) + " parts at position " +
                    std::to_string(i_) + " in selector " + quoted());
      }
      Compound next;
      if (!parse_compound(next, depth)) return false;
      out.combinators.push_back(comb);
      out.compounds.push_back(std::move(next));
    }
  }

  bool parse_compound(Compound& out, int depth) {
    size_t start = i_;
    if (peek() == '*' && !at_end()) {
      ++i_;
    } else if (starts_ident()) {
      std::string name;
      if (!ident(name)) return false;
      out.type = text::ascii_lower(name);
    }
    while (!at_end()) {
      char c = s_[i_];
      if (c == '#') {
        ++i_;
        std::string id;
        // An id may start with a digit ("#1" is not valid CSS, but "#\31" is).
        if (!ident(id)) return false;
        out.ids.push_back(std::move(id));
      } else if (c == '.') {
        ++i_;
        std::string cls;
        if (!ident(cls)) return false;
        out.classes.push_back(std::move(cls));
      } else if (c == '[') {
        if (!parse_attr(out)) return false;
      } else if (c == ':') {
        if (!parse_pseudo(out, depth)) return false;
      } else {
        break;
      }
    }
    if (i_ == start) return fail_unexpected();
    return true;
  }

  bool parse_attr(Compound& out) {
    ++i_;  // '['
    skip_space();
    AttrSelector a;
    std::string name;
    if (!ident(name)) return false;
    a.name = text::ascii_lower(name);
    a.html_case_insensitive =
        std::binary_search(CASE_INSENSITIVE_ATTRIBUTES.begin(), CASE_INSENSITIVE_ATTRIBUTES.end(), a.name);
    skip_space();
    char c = peek();
    if (c == ']' && !at_end()) {
      ++i_;
      out.attrs.push_back(std::move(a));
      return true;
    }
    if (c == '=') {
      a.op = AttrOp::Equals;
      ++i_;
    } else if ((c == '~' || c == '|' || c == '^' || c == '$' || c == '*') && peek(1) == '=') {
      a.op = c == '~' ? AttrOp::Includes
             : c == '|' ? AttrOp::DashMatch
             : c == '^' ? AttrOp::Prefix
             : c == '$' ? AttrOp::Suffix
                        : AttrOp::Substring;
      i_ += 2;
    } else {
      return fail_unexpected();
    }
    skip_space();
    c = peek();
    if (at_end()) return fail_unexpected();
    if (c == '"' || c == '\'') {
      if (!string_value(a.value)) return false;
    } else if (!ident(a.value)) {
      return false;
    }
    skip_space();
    if (peek() != ']' || at_end()) {
      if (starts_ident()) {
        return fail("unsupported attribute flag at position " + std::to_string(i_) + " in selector " + quoted());
      }
      return fail_unexpected();
    }
    ++i_;
    out.attrs.push_back(std::move(a));
    return true;
  }

  bool parse_pseudo(Compound& out, int depth) {
    size_t start = i_;
    ++i_;  // ':'
    if (peek() == ':') return fail("unsupported pseudo-element at position " + std::to_string(start) +
                                   " in selector " + quoted());
    std::string name;
    if (!ident(name)) return false;
    if (text::ascii_lower(name) != "not" || peek() != '(') {
      return fail("unsupported pseudo-class ':" + name + "' at position " + std::to_string(start) +
                  " in selector " + quoted());
    }
    if (depth + 1 > MAX_NESTING) {
      return fail("selector nested too deeply at position " + std::to_string(start) + " in selector " + quoted());
    }
    ++i_;  // '('
    std::vector<Complex> inner;
    if (!parse_list(inner, depth + 1)) return false;
    if (peek() != ')' || at_end()) return fail_unexpected();
    ++i_;
    for (Complex& c : inner) out.nots.push_back(std::move(c));
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string error_;
};

// ---- matching ----

const NodeRec* element_parent(const NodeRec* n) {
  const NodeRec* p = n->parent;
  return (p != nullptr && p->type == RecType::Element) ? p : nullptr;
}

const AttrRec* find_attr(const NodeRec* e, std::string_view name) { return e->doc->find_attr(*e, name); }

// Equal as written, or with Fold but for the case of ASCII letters.
template <bool Fold>
bool same(std::string_view a, std::string_view b) {
  if constexpr (Fold) return text::ascii_iequals(a, b);
  else return a == b;
}

template <bool Fold>
bool contains(std::string_view s, std::string_view part) {
  if constexpr (Fold) return text::ascii_ifind(s, part) != std::string_view::npos;
  else return s.find(part) != std::string_view::npos;
}

// Whether the value v matches the operand w of an attribute selector.
template <bool Fold>
bool value_matches(AttrOp op, std::string_view v, std::string_view w) {
  switch (op) {
    case AttrOp::Exists: return true;
    case AttrOp::Equals: return same<Fold>(v, w);
    case AttrOp::Includes:
      for (char c : w)
        if (text::is_ascii_whitespace(c)) return false;
      return contains_token<Fold>(v, w);
    case AttrOp::DashMatch:
      return same<Fold>(v, w) || (v.size() > w.size() && same<Fold>(v.substr(0, w.size()), w) && v[w.size()] == '-');
    case AttrOp::Prefix: return !w.empty() && v.size() >= w.size() && same<Fold>(v.substr(0, w.size()), w);
    case AttrOp::Suffix: return !w.empty() && v.size() >= w.size() && same<Fold>(v.substr(v.size() - w.size()), w);
    case AttrOp::Substring: return !w.empty() && contains<Fold>(v, w);
  }
  return false;
}

bool match_attr(const AttrSelector& sel, const NodeRec* e) {
  const AttrRec* a = find_attr(e, sel.name);
  if (a == nullptr) return false;
  // A src is a resource of HTML elements alone: <svg><script src> or an
  // SVG iframe loads nothing (SVG names its resources with href).
  if (e->ns != Ns::Html && text::ascii_iequals(sel.name, "src")) return false;
  // Only HTML elements fold: an SVG or MathML element keeps exact values.
  if (sel.html_case_insensitive && e->ns == Ns::Html) return value_matches<true>(sel.op, a->value, sel.value);
  return value_matches<false>(sel.op, a->value, sel.value);
}

// Results remembered during one selection, so that descendant combinators
// cost O(1) per element and level instead of a walk over all ancestors:
// `prefix` holds whether an element matches compounds[0..k] as their
// subject, `ancestor` whether some ancestor of an element does.
class Memo {
 public:
  using Table = std::unordered_map<uint32_t, bool>;
  Table& prefix(const Complex& c, size_t k) { return slot(c, k).first; }
  Table& ancestor(const Complex& c, size_t k) { return slot(c, k).second; }

 private:
  std::pair<Table, Table>& slot(const Complex& c, size_t k) {
    auto& levels = tables_[&c];
    if (levels.size() < c.compounds.size()) levels.resize(c.compounds.size());
    return levels[k];
  }
  std::unordered_map<const Complex*, std::vector<std::pair<Table, Table>>> tables_;
};

bool match_prefix(const Complex& c, size_t k, const NodeRec* e, Memo& memo);

bool match_compound(const Compound& sel, const NodeRec* e, Memo& memo) {
  // A type of the document's metadata is the HTML element's alone.
  if (!sel.type.empty() && (sel.type != e->name || (e->ns != Ns::Html && is_metadata_name(e->name)))) return false;
  if (!sel.ids.empty()) {
    const AttrRec* id = find_attr(e, "id");
    if (id == nullptr) return false;
    for (const std::string& want : sel.ids)
      if (id->value != want) return false;
  }
  if (!sel.classes.empty()) {
    const AttrRec* cls = find_attr(e, "class");
    if (cls == nullptr) return false;
    for (const std::string& want : sel.classes)
      if (!contains_token(cls->value, want)) return false;
  }
  for (const AttrSelector& a : sel.attrs)
    if (!match_attr(a, e)) return false;
  for (const Complex& n : sel.nots)
    if (match_prefix(n, n.compounds.size() - 1, e, memo)) return false;
  return true;
}

// Whether a proper ancestor of e matches compounds[0..k]. Iterative: the
// walk up stops at the first ancestor whose answer is known or matches, and
// every element passed on the way shares that answer.
bool has_matching_ancestor(const Complex& c, size_t k, const NodeRec* e, Memo& memo) {
  std::vector<uint32_t> path;
  bool result = false;
  for (const NodeRec* x = e;;) {
    Memo::Table& known = memo.ancestor(c, k);
    auto it = known.find(x->index);
    if (it != known.end()) {
      result = it->second;
      break;
    }
    path.push_back(x->index);
    const NodeRec* p = element_parent(x);
    if (p == nullptr) break;
    if (match_prefix(c, k, p, memo)) {
      result = true;
      break;
    }
    x = p;
  }
  Memo::Table& known = memo.ancestor(c, k);
  for (uint32_t i : path) known[i] = result;
  return result;
}

// Right-to-left matching of compounds[0..k] with compounds[k] as the
// subject. Recursion goes at most as deep as the selector is long.
bool match_prefix(const Complex& c, size_t k, const NodeRec* e, Memo& memo) {
  const bool remember = k + 1 < c.compounds.size();
  if (remember) {
    Memo::Table& known = memo.prefix(c, k);
    auto it = known.find(e->index);
    if (it != known.end()) return it->second;
  }
  bool r = match_compound(c.compounds[k], e, memo);
  if (r && k > 0) {
    if (c.combinators[k - 1] == Combinator::Child) {
      const NodeRec* p = element_parent(e);
      r = p != nullptr && match_prefix(c, k - 1, p, memo);
    } else {
      r = has_matching_ancestor(c, k - 1, e, memo);
    }
  }
  if (remember) memo.prefix(c, k)[e->index] = r;
  return r;
}

bool matches_impl(const SelectorImpl& sel, const NodeRec* e, Memo& memo) {
  if (e->type != RecType::Element) return false;
  for (const Complex& c : sel.list)
    if (match_prefix(c, c.compounds.size() - 1, e, memo)) return true;
  return false;
}

bool matches_impl(const SelectorImpl& sel, const NodeRec* e) {
  Memo memo;
  return matches_impl(sel, e, memo);
}

// The matches below `scope` in the order of the records; with
// `first_only`, at most the first one.
std::vector<Node> matches_in_range(const SelectorImpl& sel, const Document* doc, const NodeRec* scope,
                                   bool first_only) {
  std::vector<Node> out;
  Memo memo;
  const DocumentImpl& impl = *scope->doc;
  const NodeRec* nodes = impl.nodes.data();
  const uint32_t first = scope->index + 1, last = scope->end;
  if (sel.subject_keys.empty()) {
    for (uint32_t i = first; i < last; ++i) {
      const NodeRec* n = nodes + i;
      if (is_selectable(*n) && matches_impl(sel, n, memo)) {
        out.push_back(DocumentImpl::node(doc, n));
        if (first_only) break;
      }
    }
    return out;
  }
  // Only elements with a subject's type or required attribute can match:
  // take their positions in the scope, in document order, each once.
  auto in_scope = [&](const SubjectKey& key) -> std::pair<const uint32_t*, const uint32_t*> {
    const std::vector<uint32_t>* pos = nullptr;
    if (key.is_type) {
      const auto& by_name = impl.elements_by_name();
      if (auto it = by_name.find(key.name); it != by_name.end()) pos = &it->second;
    } else {
      const auto& by_attribute = impl.elements_by_attribute();
      if (auto it = by_attribute.find(key.name); it != by_attribute.end()) pos = &it->second;
    }
    if (pos == nullptr) return {nullptr, nullptr};
    const uint32_t* b = std::lower_bound(pos->data(), pos->data() + pos->size(), first);
    return {b, std::lower_bound(b, pos->data() + pos->size(), last)};
  };
  auto take = [&](const uint32_t* b, const uint32_t* e) {
    for (; b != e; ++b) {
      const NodeRec* n = nodes + *b;
      if (matches_impl(sel, n, memo)) {
        out.push_back(DocumentImpl::node(doc, n));
        if (first_only) return;
      }
    }
  };
  if (sel.subject_keys.size() == 1) {
    auto [b, e] = in_scope(sel.subject_keys.front());
    take(b, e);
    return out;
  }
  std::vector<uint32_t> candidates;
  for (const SubjectKey& key : sel.subject_keys) {
    auto [b, e] = in_scope(key);
    if (b != nullptr) candidates.insert(candidates.end(), b, e);
  }
  // An element may have several of the keys.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  take(candidates.data(), candidates.data() + candidates.size());
  return out;
}

// The matches below `scope` in document order; for a selection of the
// document's metadata (and what it names beside it), in the document's
// tree order, the order a browser meets them. With `first_only`, at most
// the first one.
std::vector<Node> select_range(const SelectorImpl& sel, const Document* doc, const NodeRec* scope,
                               bool first_only = false) {
  const DocumentImpl& impl = *scope->doc;
  if (impl.tree_order.empty() || !sel.names_metadata) return matches_in_range(sel, doc, scope, first_only);
  // The first shown need not be the first in tree order.
  std::vector<Node> found = matches_in_range(sel, doc, scope, false);
  std::sort(found.begin(), found.end(), [&](const Node& a, const Node& b) {
    return impl.tree_order[DocumentImpl::rec(a)->index] < impl.tree_order[DocumentImpl::rec(b)->index];
  });
  if (first_only && found.size() > 1) found.resize(1);
  return found;
}

// The key of one alternative, or none when it can match any element.
std::optional<SubjectKey> subject_key(const Complex& alternative) {
  const Compound& subject = alternative.compounds.back();
  if (!subject.type.empty()) return SubjectKey{true, subject.type};
  if (!subject.ids.empty()) return SubjectKey{false, "id"};
  if (!subject.classes.empty()) return SubjectKey{false, "class"};
  if (!subject.attrs.empty()) return SubjectKey{false, subject.attrs.front().name};
  return std::nullopt;
}

Node first_of(std::vector<Node> found) { return found.empty() ? Node() : found.front(); }

}  // namespace

Result<Selector> Selector::parse(std::string_view text) {
  Parser p(text);
  auto list = p.parse();
  if (!list.ok()) return list.take_error();
  auto impl = std::make_shared<SelectorImpl>();
  impl->text = std::string(text);
  impl->list = std::move(list.value());
  impl->names_metadata = std::any_of(impl->list.begin(), impl->list.end(),
                                     [](const Complex& c) { return is_metadata_name(c.compounds.back().type); });
  for (const Complex& c : impl->list) {
    std::optional<SubjectKey> key = subject_key(c);
    if (!key) {
      impl->subject_keys.clear();
      break;
    }
    if (std::find(impl->subject_keys.begin(), impl->subject_keys.end(), *key) == impl->subject_keys.end())
      impl->subject_keys.push_back(std::move(*key));
  }
  Selector s;
  s.impl_ = std::move(impl);
  return s;
}

Selector Selector::must(std::string_view text) {
  auto s = parse(text);
  if (!s.ok()) {
    std::fprintf(stderr, "fatal: built-in selector does not parse: %s\n", s.error().text().c_str());
    std::abort();
  }
  return std::move(s.value());
}

const std::string& Selector::text() const {
  static const std::string empty;
  return impl_ ? impl_->text : empty;
}

bool Selector::matches(const Node& element) const {
  return impl_ && element && matches_impl(*impl_, static_cast<const NodeRec*>(element.node_));
}

std::vector<Node> Node::select(const Selector& selector) const {
  if (node_ == nullptr || !selector.impl_) return {};
  return select_range(*selector.impl_, doc_, static_cast<const NodeRec*>(node_));
}

Node Node::select_first(const Selector& selector) const {
  if (node_ == nullptr || !selector.impl_) return Node();
  return first_of(select_range(*selector.impl_, doc_, static_cast<const NodeRec*>(node_), true));
}

bool Node::matches(const Selector& selector) const { return selector.matches(*this); }

std::vector<Node> Document::select(const Selector& selector) const {
  if (!selector.impl_) return {};
  return select_range(*selector.impl_, this, impl_->nodes.data());
}

Node Document::select_first(const Selector& selector) const {
  if (!selector.impl_) return Node();
  return first_of(select_range(*selector.impl_, this, impl_->nodes.data(), true));
}

}  // namespace quenlow::seo_analyzer::html
