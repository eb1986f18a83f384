// Shadow roots, read where a browser shows them.
//
// A navigated page's template element with a shadowrootmode of "open" or
// "closed" (ASCII case-insensitive) becomes the shadow root of the element
// it stands in, its host ("a start tag whose tag name is template" with
// declarative shadow roots allowed): the template is no element of the
// page, and its content is the shadow root's. That holds when the host is
// an HTML element that may have a shadow root (a valid custom element
// name, or article, aside, blockquote, body, div, footer, h1 to h6,
// header, main, nav, p, section or span) and has none yet; any other
// template stays a template, whose content is no part of the page (though
// shadow roots are attached in that content too, as Chromium attaches
// them, for its serialization). A fragment parse has no shadow roots.
// Shadow roots nest: a template in one may be the shadow root of an
// element in it.
//
// Where a root stands. Its host is the element the template's start tag
// was opened in, whatever the parse does to the template later: the parse
// tells the templates that are shadow roots, and their hosts, when it
// inserts them (keep_shadow_root_in_host in parser_mends.cpp), and keeps
// each inside its host, at any depth. Misnested end tags may wrap the
// template in copies of formatting elements, any number deep, but those
// may have no shadow root: so the nearest host above a shadow root is its
// own.
//
// A browser shows a shadow root's content in place of its host's children,
// and each slot element of it in place of its host's children assigned to
// it: the element children whose slot attribute equals the slot's name
// attribute (none for either is the empty name) and, to the unnamed slot,
// the text children, each to the first slot of that name in the shadow tree,
// in tree order; a root whose template has a shadowrootslotassignment of
// "manual" (ASCII case-insensitive) assigns nothing by name, only what
// scripts assign, and a crawl runs none. A slot that nothing is assigned to
// shows its own content. Search engines read a page the same way, so the
// records are put in that order: the host holds the shadow root's content,
// each slot the nodes assigned to it (their own content is then not shown,
// and is left out, but for the links in it that load something for the
// page, which a browser loads all the same: they follow the assigned
// nodes), and after the shadow root's content, the light children
// that no shown slot takes (unassigned ones, and those assigned to a slot
// inside another slot's unshown content), in their order: nothing of the
// page that is shown or read without shadow roots is lost. Text that the
// page had on both sides of the template element is one text, as it is in a
// browser, where the template was never inserted. The records stay in
// document order for their new tree, so every walk, text and selection reads
// the page as shown (the document's metadata aside, below); serialization
// writes that tree (no template element, slots holding their nodes).
//
// What stays a shadow tree's own: a title, meta or base element in one,
// and a link that loads nothing for the page, is none of the document's
// metadata (is_selectable in dom_internal.h); the document's metadata is
// found in the tree order the records had before this rebuild
// (DocumentImpl::tree_order).
//
// Bounds: each record is visited once to find the slots of its shadow
// tree and once to be placed; the assigned nodes are moved, never copied.
// A slot takes its nodes at its own depth, so nested hosts could nest the
// page deeper than the parse does: past MAX_COMPOSED_DEPTH, records are
// attached as siblings at that depth, as the parse attaches elements past
// its depth cap (parser_mends.cpp).
#include "seo_analyzer/utils/html/shadow_roots.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::html {

namespace {

constexpr uint32_t NONE = UINT32_MAX;

// Past 512 open elements the parse attaches an element beside its parent,
// but two things nest its records deeper, as in Chromium: a template that
// declares a shadow root goes into its host at any depth, its content in
// it, so hosts nested in shadow content nest as deep as the page nests
// them; and the adoption agency algorithm moves a block into the one
// before it at any depth (links around blocks, over and over). Slots take
// their nodes at their own depth. A page with shadow roots is rebuilt no
// deeper than twice the 1 024 open elements the parse keeps at hand.
constexpr uint32_t MAX_COMPOSED_DEPTH = 2048;

// The HTML elements that may have a shadow root besides custom elements.
constexpr std::array<std::string_view, 17> SHADOW_HOST_ELEMENTS = {
    "article", "aside", "blockquote", "body", "div", "footer", "h1", "h2", "h3",
    "h4",      "h5",    "h6",         "header", "main", "nav",  "p",  "section",
};

// Names that look like custom element names but are SVG's and MathML's.
constexpr std::array<std::string_view, 8> RESERVED_NAMES = {
    "annotation-xml", "color-profile", "font-face",      "font-face-src",
    "font-face-uri",  "font-face-format", "font-face-name", "missing-glyph",
};

// A valid custom element name, for a tag name as the tokenizer gives it
// (ASCII lower case, no white space, "/" or ">"): it begins with an ASCII
// lower-case letter and holds a hyphen, and is none of the reserved names.
// Other characters are free ("x-a.b", "x-é"), as in Chromium.
bool is_custom_element_name(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  if (name.find('-') == std::string_view::npos) return false;
  return std::find(RESERVED_NAMES.begin(), RESERVED_NAMES.end(), name) == RESERVED_NAMES.end();
}

}  // namespace

bool may_host_shadow_root(std::string_view html_element_name) {
  if (html_element_name == "span") return true;
  return std::find(SHADOW_HOST_ELEMENTS.begin(), SHADOW_HOST_ELEMENTS.end(), html_element_name) !=
             SHADOW_HOST_ELEMENTS.end() ||
         is_custom_element_name(html_element_name);
}

namespace {

std::string_view attr_or_empty(const DocumentImpl& doc, const NodeRec& n, std::string_view name) {
  const AttrRec* a = doc.find_attr(n, name);
  return a != nullptr ? a->value : std::string_view();
}

bool is_slot(const NodeRec& n) { return is_html_element(n, "slot"); }

// Where each host's light children go: for every slot that is assigned
// some, the first and the last of them, and each one's next.
struct Assignment {
  std::vector<uint32_t> root_of;  // by host: its shadow root (the template's record)
  std::vector<uint32_t> first, last, next;
  // By a text right after a shadow root's template: the text right before
  // it, which is one text with it in a browser.
  std::vector<uint32_t> joins_text_before;
};

// The slots of one shadow tree, the first of each name, sorted by name:
// its records, less those of shadow trees in it and of templates'
// contents. Names are the page's, so they are sorted, not hashed: no choice
// of names makes a lookup walk the others.
std::vector<std::pair<std::string_view, uint32_t>> slots_of(const DocumentImpl& doc, uint32_t root) {
  std::vector<std::pair<std::string_view, uint32_t>> slots;
  const std::vector<NodeRec>& nodes = doc.nodes;
  for (uint32_t i = root + 1; i < nodes[root].end;) {
    const NodeRec& n = nodes[i];
    if (is_html_element(n, "template")) {
      i = std::max(i + 1, n.end);  // another tree, or contents of no tree
      continue;
    }
    if (is_slot(n)) slots.emplace_back(attr_or_empty(doc, n, "name"), i);
    ++i;
  }
  std::stable_sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  slots.erase(std::unique(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              slots.end());
  return slots;
}

uint32_t find_slot(const std::vector<std::pair<std::string_view, uint32_t>>& slots, std::string_view name) {
  const auto it = std::lower_bound(slots.begin(), slots.end(), name,
                                   [](const auto& slot, std::string_view n) { return slot.first < n; });
  return it != slots.end() && it->first == name ? it->second : NONE;
}

Assignment assign(const DocumentImpl& doc) {
  const std::vector<NodeRec>& nodes = doc.nodes;
  Assignment a;
  a.root_of.assign(nodes.size(), NONE);
  a.first.assign(nodes.size(), NONE);
  a.last.assign(nodes.size(), NONE);
  a.next.assign(nodes.size(), NONE);
  a.joins_text_before.assign(nodes.size(), NONE);
  std::vector<uint32_t> hosts;  // the hosts above the record, innermost last
  for (uint32_t r = 0; r < nodes.size(); ++r) {
    while (!hosts.empty() && nodes[hosts.back()].end <= r) hosts.pop_back();
    if (nodes[r].hosts_shadow_root) hosts.push_back(r);
    if (!nodes[r].shadow_root) continue;
    if (hosts.empty()) continue;  // none without a host (attach_shadow_roots)
    const NodeRec& host = nodes[hosts.back()];  // its own: see "Where a root stands" above
    a.root_of[host.index] = r;
    // The texts on both sides of the template, which a browser never
    // inserted, are one.
    const NodeRec* before = nullptr;
    for (const NodeRec* c = nodes[r].parent->first_child; c != &nodes[r]; c = c->next_sibling) before = c;
    const NodeRec* after = nodes[r].next_sibling;
    if (before != nullptr && after != nullptr && before->type == RecType::Text && after->type == RecType::Text)
      a.joins_text_before[after->index] = before->index;
    // A root that assigns its slots by hand takes no light child by name:
    // its slots show their own content, the light children come after it.
    if (text::ascii_iequals(attr_or_empty(doc, nodes[r], "shadowrootslotassignment"), "manual")) continue;
    const auto slots = slots_of(doc, r);
    for (const NodeRec* c = host.first_child; c != nullptr; c = c->next_sibling) {
      std::string_view name;
      if (c->type == RecType::Element) {
        if (c->shadow_root) continue;
        name = attr_or_empty(doc, *c, "slot");
      } else if (c->type != RecType::Text) {
        continue;
      }
      const uint32_t s = find_slot(slots, name);
      if (s == NONE) continue;
      if (a.first[s] == NONE) a.first[s] = c->index;
      else a.next[a.last[s]] = c->index;
      a.last[s] = c->index;
    }
  }
  return a;
}

}  // namespace

bool attach_shadow_roots(DocumentImpl& doc, const std::vector<std::pair<uint32_t, uint32_t>>& declared) {
  std::vector<NodeRec>& nodes = doc.nodes;
  for (const auto& [t, h] : declared) nodes[t].shadow_root = nodes[h].hosts_shadow_root = true;
  if (declared.empty()) return false;
  // Below a template, records are its contents, no part of the page; below
  // a shadow root, they are part of it, in a tree of their own.
  for (size_t i = 1; i < nodes.size(); ++i) {
    NodeRec& n = nodes[i];
    const NodeRec& parent = *n.parent;
    n.inert = parent.inert || (is_html_element(parent, "template") && !parent.shadow_root);
    n.in_shadow_tree = parent.in_shadow_tree || parent.shadow_root;
  }
  return true;
}

void compose_shadow_trees(DocumentImpl& doc) {
  const Assignment a = assign(doc);
  const std::vector<NodeRec>& old = doc.nodes;

  std::vector<NodeRec> nodes;
  nodes.reserve(old.size());  // never more than before, and never moves: the records point at each other
  std::vector<NodeRec*> last_child(old.size(), nullptr);
  std::vector<uint32_t> placed(old.size(), NONE);  // by old record: its new index
  std::vector<uint32_t> depth;                      // by new record
  depth.reserve(old.size());
  std::vector<uint32_t> tree_order;  // by new record: its old index
  tree_order.reserve(old.size());
  std::vector<NodeRec*> at_depth;  // the last record placed at each depth: the ancestors of the next

  auto place = [&](uint32_t i, NodeRec* parent) {
    uint32_t d = parent == nullptr ? 0 : depth[parent->index] + 1;
    if (d > MAX_COMPOSED_DEPTH) {
      d = MAX_COMPOSED_DEPTH;
      parent = at_depth[d - 1];
    }
    NodeRec& r = append_record(nodes, old[i], parent, last_child);
    r.shadow_root = r.hosts_shadow_root = false;
    depth.push_back(d);
    tree_order.push_back(i);
    if (at_depth.size() <= d) at_depth.resize(d + 1);
    at_depth[d] = &r;
    placed[i] = r.index;
    return &r;
  };

  // What is placed below a new record, in order: an old record's children,
  // a slot's assigned nodes, the links that load something in the content a
  // slot does not show (up to `end`), or a host's light children that no
  // shown slot took (known only once its shadow root's content is placed).
  enum class Items { Children, Assigned, UnshownLinks, LightLeft };
  struct Frame {
    NodeRec* parent;
    Items items;
    uint32_t next;  // the old record placed next, NONE at the end
    uint32_t end = NONE;
  };
  std::vector<Frame> frames;
  auto first_child = [&](uint32_t i) { return old[i].first_child ? old[i].first_child->index : NONE; };
  auto next_sibling = [&](uint32_t i) { return old[i].next_sibling ? old[i].next_sibling->index : NONE; };
  auto next_loading_link = [&](uint32_t i, uint32_t end) {
    for (; i < end; ++i)
      if (is_html_element(old[i], "link") && is_selectable(old[i])) return i;
    return NONE;
  };
  auto open = [&](uint32_t i, NodeRec* r) {
    if (const uint32_t root = a.root_of[i]; root != NONE) {
      frames.push_back({r, Items::LightLeft, first_child(i)});
      frames.push_back({r, Items::Children, first_child(root)});
    } else if (is_slot(old[i]) && a.first[i] != NONE) {
      frames.push_back({r, Items::UnshownLinks, next_loading_link(i + 1, old[i].end), old[i].end});
      frames.push_back({r, Items::Assigned, a.first[i]});
    } else if (old[i].first_child != nullptr) {
      frames.push_back({r, Items::Children, first_child(i)});
    }
  };

  open(0, place(0, nullptr));
  while (!frames.empty()) {
    Frame& f = frames.back();
    const uint32_t i = f.next;
    if (i == NONE) {
      frames.pop_back();
      continue;
    }
    f.next = f.items == Items::Assigned       ? a.next[i]
             : f.items == Items::UnshownLinks ? next_loading_link(i + 1, f.end)
                                              : next_sibling(i);
    // A shadow root is placed as its host's content, wherever its template
    // stands; a light child that a shown slot took is placed already.
    if (old[i].shadow_root || (f.items == Items::LightLeft && placed[i] != NONE)) continue;
    NodeRec* parent = f.parent;
    if (const uint32_t before = a.joins_text_before[i]; before != NONE && placed[before] != NONE) {
      NodeRec& text = nodes[placed[before]];
      if (last_child[parent->index] == &text) {
        append_text(doc, text, old[i].data);
        placed[i] = text.index;
        continue;
      }
    }
    open(i, place(i, parent));
  }
  doc.nodes.swap(nodes);
  doc.tree_order.swap(tree_order);
  finish_records(doc);
}

}  // namespace quenlow::seo_analyzer::html
