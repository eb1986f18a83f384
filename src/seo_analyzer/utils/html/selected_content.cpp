// A customizable select shows its selected option in a selectedcontent
// element ("<select><button><selectedcontent></selectedcontent></button>
// <option>..."): the tree builder copies the selected option's children
// into it ("clone an option into a selectedcontent") when that option is
// popped off the stack of open elements, and a selectedcontent inserted
// after that gets the copy as it is inserted, before its own content. The
// parser library predates customizable select and leaves every
// selectedcontent as the page wrote it. So, once the records are built,
// each selectedcontent gets the copy that the parse would have given it,
// as Chromium gives it:
// - The options of a select are its HTML option descendants that have it
//   as their nearest select, with no option, datalist or template between
//   and at most one optgroup (in an optgroup, a div, a span, a table cell
//   or MathML text, they count; in an optgroup in another, not).
// - The selected option is the last one marked selected; otherwise, where
//   the select shows one option (no multiple, a size of at most 1), the
//   first one that is not disabled, by its own disabled attribute or that
//   of an optgroup between it and the select.
// - Every selectedcontent that has the select as its nearest select gets
//   the copy, unless the select is multiple or the selectedcontent lies in
//   an option or in another selectedcontent: a copy of an option holds
//   those as the option does, unfilled. So no copy holds another copy, and
//   no copy changes an option.
// - A selectedcontent after its selected option keeps its own content
//   after the copy, the copy's last text and its own first text one text
//   as the parse joins them; one before it holds the copy alone.
// - The parse fills a selectedcontent anew when it moves, or an element
//   around it moves (the adoption agency algorithm moves elements for a
//   misnested end tag): one that moved after it was inserted holds the
//   copy alone, or nothing where the select has no selected option.
// - Options in a filled selectedcontent go with the rest of its content.
//   Where one of them would be the selected option, the copy takes it out
//   of the select, which then selects again among the options left: every
//   selectedcontent of the select holds that option's copy alone, or
//   nothing.
// - A selectedcontent in the content that a filled one no longer holds is
//   gone with it.
// - In a template's contents, which are no part of the document, a
//   selectedcontent gets the copy only from the option's end tag: one
//   before its selected option holds the copy alone, one after it keeps
//   its own content, and a move changes nothing. A shadow root is part of
//   the document (see shadow_roots.cpp), and its selectedcontents are
//   filled as any.
// The copies are bounded by what the parse's copies left of the page's
// budget (copy_budget_left): a page may hold many selectedcontents beside
// one large option. Each copy counts its nodes, its attributes and the
// bytes of its texts and attributes. Past the budget, the selectedcontents
// left stay as the page wrote them.

#include "seo_analyzer/utils/html/selected_content.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::html {

namespace {

constexpr uint32_t NO_NODE = UINT32_MAX;

bool has_attr(const DocumentImpl& doc, const NodeRec& n, std::string_view name) {
  return doc.find_attr(n, name) != nullptr;
}

// Whether a select shows one option at a time: no multiple attribute, and
// a size that is no number above 1 (by the rules for parsing non-negative
// integers: white space, a "+", then the digits up to any other
// character; a number beyond 32 bits is none, as in Chromium).
bool shows_one_option(const DocumentImpl& doc, const NodeRec& select) {
  if (has_attr(doc, select, "multiple")) return false;
  const AttrRec* size_attr = doc.find_attr(select, "size");
  if (size_attr == nullptr) return true;
  const std::string_view size = size_attr->value;
  size_t i = 0;
  while (i < size.size() && text::is_ascii_whitespace(size[i])) ++i;
  if (i < size.size() && size[i] == '+') ++i;
  uint64_t value = 0;
  const size_t digits = i;
  for (; i < size.size() && size[i] >= '0' && size[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(size[i] - '0');
    if (value > UINT32_MAX) return true;
  }
  return i == digits || value <= 1;
}

// What the parse of a select's options gives its selectedcontents.
struct SelectState {
  bool shows_one = true;
  bool multiple = false;
  // The last option marked selected and the first one not disabled, of
  // all its options and of those outside its selectedcontents.
  uint32_t last_marked = NO_NODE, first_enabled = NO_NODE;
  uint32_t last_marked_outside = NO_NODE, first_enabled_outside = NO_NODE;
  struct Content {
    uint32_t index;
    bool moved;  // since it was inserted
    bool inert;  // in a template's contents
  };
  std::vector<Content> contents;  // its selectedcontents, in document order

  uint32_t selected() const { return last_marked != NO_NODE ? last_marked : shows_one ? first_enabled : NO_NODE; }
  uint32_t selected_outside() const {
    return last_marked_outside != NO_NODE ? last_marked_outside : shows_one ? first_enabled_outside : NO_NODE;
  }
};

// What a node's ancestors make of the nodes below it.
struct Context {
  uint32_t select = NO_NODE;   // the nearest select, by its place in the list of selects
  uint32_t content = NO_NODE;  // a selectedcontent of that select above, by its index
  bool in_option = false;      // an option between the node and that select
  bool in_datalist = false;    // a datalist there
  uint8_t groups = 0;          // the optgroups there: 0, 1 or 2 for more
  bool in_disabled_group = false;  // an optgroup with the disabled attribute there
  bool below_option = false;       // an option above, this select's or not
  bool below_content = false;      // a selectedcontent above
  size_t last_move = 0;            // when the node or an element above it last moved (ParseMoves)
};

// A selectedcontent's new content: a copy of the option's children (none
// for NO_NODE), then its own children where it keeps them.
struct Fill {
  uint32_t content;
  uint32_t option;
  bool keeps_own;
};

// The new content of each selectedcontent that the parse fills, in
// document order. One walk: each node's context comes from its parent's.
std::vector<Fill> plan_fills(const DocumentImpl& doc, const ParseMoves& moves) {
  const std::vector<NodeRec>& nodes = doc.nodes;
  std::vector<Context> below(nodes.size());
  std::vector<SelectState> selects;
  for (uint32_t i = 1; i < nodes.size(); ++i) {
    const NodeRec& n = nodes[i];
    Context c = below[n.parent->index];
    if (!moves.last_moved.empty()) {
      const auto moved = moves.last_moved.find(i);
      if (moved != moves.last_moved.end()) c.last_move = std::max(c.last_move, moved->second);
    }
    if (n.type == RecType::Element && n.ns == Ns::Html) {
      if (n.name == "template") {
        // Its contents are a fragment of their own, or a shadow root: no
        // select above owns their options, and nothing above moves them.
        c = Context{};
      } else if (n.name == "select") {
        SelectState& s = selects.emplace_back();
        s.multiple = has_attr(doc, n, "multiple");
        s.shows_one = shows_one_option(doc, n);
        c.select = static_cast<uint32_t>(selects.size() - 1);
        c.content = NO_NODE;
        c.in_option = c.in_datalist = c.in_disabled_group = false;
        c.groups = 0;
      } else if (n.name == "option") {
        if (c.select != NO_NODE && !c.in_option && !c.in_datalist && c.groups <= 1) {
          SelectState& s = selects[c.select];
          const bool outside = c.content == NO_NODE;
          if (has_attr(doc, n, "selected")) {
            s.last_marked = i;
            if (outside) s.last_marked_outside = i;
          }
          if (!c.in_disabled_group && !has_attr(doc, n, "disabled")) {
            if (s.first_enabled == NO_NODE) s.first_enabled = i;
            if (outside && s.first_enabled_outside == NO_NODE) s.first_enabled_outside = i;
          }
        }
        c.in_option = c.below_option = true;
      } else if (n.name == "datalist") {
        c.in_datalist = true;
      } else if (n.name == "optgroup") {
        c.groups = static_cast<uint8_t>(std::min(c.groups + 1, 2));
        c.in_disabled_group = c.in_disabled_group || has_attr(doc, n, "disabled");
      } else if (n.name == "selectedcontent") {
        if (c.select != NO_NODE && !c.below_option && !c.below_content && !selects[c.select].multiple) {
          const auto inserted = moves.content_inserted.find(i);
          const bool moved = inserted != moves.content_inserted.end() && c.last_move > inserted->second;
          selects[c.select].contents.push_back({i, moved, n.inert});
          c.content = i;
        }
        c.below_content = true;
      }
    }
    below[i] = c;
  }

  std::vector<Fill> fills;
  for (const SelectState& s : selects) {
    const uint32_t selected = s.selected();
    const bool taken_out = selected != NO_NODE && below[nodes[selected].parent->index].content != NO_NODE;
    for (const auto [content, moved, inert] : s.contents) {
      if (inert) {
        // Only the selected option's end tag fills it, as it fills any
        // selectedcontent before the option: nothing fills one inserted
        // later, or one that moves.
        if (selected != NO_NODE && selected >= nodes[content].end &&
            (nodes[selected].end > selected + 1 || nodes[content].end > content + 1))
          fills.push_back({content, selected, false});
        continue;
      }
      // Without a selected option nothing is copied: a selectedcontent
      // stays as written, unless a move emptied it.
      if (selected == NO_NODE && !moved) continue;
      const uint32_t option = selected == NO_NODE ? NO_NODE : taken_out ? s.selected_outside() : selected;
      const bool keeps_own = !moved && !taken_out && nodes[selected].end <= content;
      const bool copies = option != NO_NODE && nodes[option].end > option + 1;
      if (copies || (!keeps_own && nodes[content].end > content + 1)) fills.push_back({content, option, keeps_own});
    }
  }
  std::sort(fills.begin(), fills.end(), [](const Fill& a, const Fill& b) { return a.content < b.content; });
  // A selectedcontent in the content that a fill replaces is gone with it.
  uint32_t replaced_end = 0;
  std::erase_if(fills, [&](const Fill& fill) {
    if (fill.content < replaced_end) return true;
    if (!fill.keeps_own) replaced_end = nodes[fill.content].end;
    return false;
  });
  return fills;
}

// What a copy of a run of records costs: its records, and their
// attributes and bytes (of texts, comments and attributes), which are
// counted for every position (and one past the last) over the records
// before it.
struct CopyCosts {
  std::vector<size_t> attributes, bytes;

  explicit CopyCosts(const DocumentImpl& doc) {
    attributes.reserve(doc.nodes.size() + 1);
    bytes.reserve(doc.nodes.size() + 1);
    size_t attribute_count = 0, byte_count = 0;
    for (const NodeRec& n : doc.nodes) {
      attributes.push_back(attribute_count);
      bytes.push_back(byte_count);
      attribute_count += n.attr_count;
      byte_count += n.data.size();
      for (const AttrRec* a = doc.attr_begin(n); a != doc.attr_end(n); ++a)
        byte_count += a->name.size() + a->value.size();
    }
    attributes.push_back(attribute_count);
    bytes.push_back(byte_count);
  }

  // Whether the records [first, last) fit in what is left of `budget`,
  // which they then take.
  bool take(uint32_t first, uint32_t last, CopyBudget& budget) const {
    const size_t nodes = last - first, attrs = attributes[last] - attributes[first], size = bytes[last] - bytes[first];
    if (nodes > budget.nodes || attrs > budget.attributes || size > budget.bytes) return false;
    budget.nodes -= nodes;
    budget.attributes -= attrs;
    budget.bytes -= size;
    return true;
  }
};

}  // namespace

// Gives each selectedcontent the content the parse would have given it
// (see above), within `budget`. The records are built anew when one
// changes; a copy shares its original's strings and attributes.
void fill_selected_content(DocumentImpl& doc, const ParseMoves& moves, CopyBudget budget) {
  std::vector<Fill> fills = plan_fills(doc, moves);
  const std::vector<NodeRec>& old = doc.nodes;
  const CopyCosts costs(doc);
  size_t copies = 0, within = 0;
  for (; within < fills.size(); ++within) {
    const uint32_t option = fills[within].option;
    if (option == NO_NODE) continue;
    if (!costs.take(option + 1, old[option].end, budget)) break;
    copies += old[option].end - option - 1;
  }
  fills.resize(within);
  if (fills.empty()) return;

  std::vector<NodeRec> nodes;
  nodes.reserve(old.size() + copies);  // never moves: the records point at each other
  std::vector<NodeRec*> last_child(old.size() + copies, nullptr);
  auto emit = [&](const NodeRec& from, NodeRec* parent) { return &append_record(nodes, from, parent, last_child); };
  // The records from `first` to `last` (whole subtrees, in document
  // order) below `parent`, each with the new record of its parent.
  std::vector<std::pair<uint32_t, NodeRec*>> open;  // an old record's end, its new record
  // A copy of a shadow host has its shadow root only where the root is
  // clonable (shadowrootclonable), as a clone of the host has.
  auto copy_below = [&](uint32_t first, uint32_t last, NodeRec* parent) {
    open.clear();
    for (uint32_t i = first; i < last; ++i) {
      while (!open.empty() && open.back().first <= i) open.pop_back();
      if (old[i].shadow_root && !has_attr(doc, old[i], "shadowrootclonable")) {
        for (auto o = open.rbegin(); o != open.rend(); ++o)
          if (o->second->hosts_shadow_root) {
            o->second->hosts_shadow_root = false;
            break;
          }
        i = old[i].end - 1;
        continue;
      }
      NodeRec* r = emit(old[i], open.empty() ? parent : open.back().second);
      if (old[i].end > i + 1) open.emplace_back(old[i].end, r);
    }
  };

  std::vector<std::pair<uint32_t, NodeRec*>> page_open;
  page_open.emplace_back(old[0].end, emit(old[0], nullptr));
  size_t next = 0;
  for (uint32_t i = 1; i < old.size();) {
    while (page_open.back().first <= i) page_open.pop_back();
    NodeRec* r = emit(old[i], page_open.back().second);
    if (next < fills.size() && fills[next].content == i) {
      const Fill& fill = fills[next++];
      if (fill.option != NO_NODE) copy_below(fill.option + 1, old[fill.option].end, r);
      if (!fill.keeps_own) {
        i = old[i].end;
        continue;
      }
      // The selectedcontent's own first text goes on the copy's last.
      NodeRec* copied_last = last_child[r->index];
      if (copied_last != nullptr && copied_last->type == RecType::Text && i + 1 < old[i].end &&
          old[i + 1].type == RecType::Text) {
        append_text(doc, *copied_last, old[i + 1].data);
        page_open.emplace_back(old[i].end, r);
        i += 2;
        continue;
      }
    }
    if (old[i].end > i + 1) page_open.emplace_back(old[i].end, r);
    ++i;
  }
  doc.nodes.swap(nodes);
  finish_records(doc);
}


}  // namespace quenlow::seo_analyzer::html
