// Where a parse parts from the parser library, mended from outside it: the
// end of the page inside markup, NULs in text, the first newline of a pre,
// self-closing tags, "</p>" in foreign content, shadow roots nested past
// the depth cap, and the bounds that keep hostile markup within a small
// multiple of a flat page's time and memory (reopened formatting elements
// and their copied attributes, attributes of html and body tags, text
// beside text; the parser library bounds its stack of open elements). Each
// piece says which rule it mends. See parser_mends.h.
#include "seo_analyzer/utils/html/parser_mends.h"

#include <myhtml/tokenizer_end.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "seo_analyzer/utils/html/shadow_roots.h"
#include "seo_analyzer/utils/text/unicode.h"

namespace quenlow::seo_analyzer::html {

namespace {

// ---- The end of the page inside markup ----
//
// The parser library's tokenizer ends a page through one handler per
// tokenizer state, taken from a table that each parser holds. Where those
// handlers part from the HTML Standard's tokenizer, ours take their place
// (the library's own handlers serve every other state):
// - "<" as the last character ("tag open" state): it is text, and so is
//   the text before it; the library took both for a tag name ("<h1>alpha
//   beta <" gave no heading text at all);
// - inside a tag's name or attributes: the unfinished tag is dropped; the
//   library glued its name to the text before it ("<h1>alpha<h2" gave
//   "alphah2") or opened the element ("<a href=/x " made a link);
// - inside what may be the end tag of a title, textarea, style or the
//   like: it is text, and so is the element's text before it;
// - inside a comment: the comment ends with the data it holds so far (the
//   library made an element of "<!--" and kept the dashes of "<!--x-");
// - right after "<!" with fewer characters left than "DOCTYPE": a bogus
//   comment, and the page goes on after its ">" (the library read the rest
//   of the page as text: "<!>a<p>b" had no p);
// - inside a doctype: the doctype so far puts the page in quirks mode (the
//   library left "<!DOCTYPE html" in no-quirks mode), and right after
//   "<!DOCTYPE" it is a doctype without a name (the library made none).

// "Tag open" state, end of file: "Emit a U+003C LESS-THAN SIGN character
// token and an end-of-file token". The pending text token runs on to the
// end of the page, "<" included, and ends as text does at the end.
size_t end_in_tag_open(myhtml_tree_t* tree, myhtml_token_node_t* token, const char* html, size_t offset, size_t size) {
  token->type = static_cast<myhtml_token_type>((token->type & ~MyHTML_TOKEN_TYPE_WHITESPACE) | MyHTML_TOKEN_TYPE_DATA);
  return tree->myhtml->parse_state_func[MyHTML_TOKENIZER_STATE_DATA + MyHTML_TOKENIZER_STATE_LAST_ENTRY](
      tree, token, html, offset, size);
}

// Tag name, attribute and self-closing start tag states, end of file:
// "eof-in-tag parse error. Emit an end-of-file token." The text before the
// tag went out when its name began; the tag itself is dropped.
size_t end_in_tag(myhtml_tree_t* tree, myhtml_token_node_t* token, const char*, size_t offset, size_t) {
  myhtml_token_node_clean(token);
  token->raw_begin = token->element_begin = tree->global_offset + offset;
  return offset;
}

// RCDATA and RAWTEXT (title, textarea, style, ...) "less-than sign", "end
// tag open" and "end tag name" states, end of file: the "<", "</" or "</"
// and the name so far are text ("emit ... and reconsume in the RCDATA
// state"), as is the element's text before them. The library lost that
// text whenever an end tag of another name ("</p>") had come before.
template <myhtml_token_type TEXT_TYPE>
size_t end_in_text_end_tag(myhtml_tree_t* tree, myhtml_token_node_t* token, const char*, size_t offset, size_t) {
  const size_t end = tree->global_offset + offset;
  if (end <= token->raw_begin) return offset;
  token->tag_id = MyHTML_TAG__TEXT;
  token->type = static_cast<myhtml_token_type>((token->type & ~MyHTML_TOKEN_TYPE_WHITESPACE) | TEXT_TYPE);
  token->element_begin = token->raw_begin;
  token->raw_length = token->element_length = end - token->raw_begin;
  if (myhtml_queue_add(tree, offset, token) != MyHTML_STATUS_OK) {
    tree->state = MyHTML_TOKENIZER_STATE_PARSE_ERROR_STOP;
    return 0;
  }
  return offset;
}

// Comment states, end of file: "eof-in-comment parse error. Emit the
// comment token." Its data runs from after "<!--" to the end of the page,
// less what the state has seen of a comment's end and not yet added to
// the data: "-" in "comment end dash" (and the "-" of "<!---", "comment
// start dash"), "--" in "comment end", "--!" in "comment end bang".
template <size_t PENDING>
size_t end_in_comment(myhtml_tree_t* tree, myhtml_token_node_t* token, const char*, size_t offset, size_t) {
  const size_t end = tree->global_offset + offset;
  const size_t length = end > token->raw_begin ? end - token->raw_begin : 0;
  token->tag_id = MyHTML_TAG__COMMENT;
  token->raw_length = length > PENDING ? length - PENDING : 0;
  token->element_length = end - token->element_begin;
  if (myhtml_queue_add(tree, offset, token) != MyHTML_STATUS_OK) {
    tree->state = MyHTML_TOKENIZER_STATE_PARSE_ERROR_STOP;
    return 0;
  }
  return offset;
}

// "Markup declaration open" state, end of file. The library waits for the
// seven characters of "DOCTYPE" or "[CDATA[" (the two of "--") before it
// compares; at the end of the page, with fewer left, it took all after "<!"
// up to a ">" for a comment and all after that for one text ("<!>a<p>b"
// gave the text "a<p>b", "<!>a\0" kept the NUL). Nothing left can match:
// "anything else", a bogus comment from after "<!", and the tokenizer goes
// on from there as anywhere else (the page is one chunk). A "<!" in what
// follows ends here again, a few characters later each time.
size_t end_in_markup_declaration_open(myhtml_tree_t* tree, myhtml_token_node_t* token, const char* html, size_t,
                                      size_t size) {
  myhtml_tokenizer_state_f* const states = tree->myhtml->parse_state_func;
  token->tag_id = MyHTML_TAG__COMMENT;
  token->type = static_cast<myhtml_token_type>(token->type | MyHTML_TOKEN_TYPE_COMMENT);
  token->raw_length = 0;
  tree->state = MyHTML_TOKENIZER_STATE_BOGUS_COMMENT;
  size_t offset = token->raw_begin - tree->global_offset;
  while (offset < size) offset = states[tree->state](tree, tree->current_token_node, html, offset, size);
  return states[tree->state + MyHTML_TOKENIZER_STATE_LAST_ENTRY](tree, tree->current_token_node, html, offset, size);
}

// Doctype states, end of file: "eof-in-doctype parse error. Set the
// current DOCTYPE token's force-quirks flag to on. Emit the current DOCTYPE
// token." Right after "<!DOCTYPE" ("DOCTYPE" state) the token is a new one,
// with no name. The library's handlers emit the token, but left the flag
// off inside the doctype's name and after it, after its identifiers and
// between them ("<!DOCTYPE html" as the last bytes gave no-quirks mode),
// and right after "<!DOCTYPE" emitted nothing: the page had no doctype. So
// the flag is set before the library's handler runs; after "<!DOCTYPE" the
// handler is the one of the state that comes next, "before DOCTYPE name"
// (where the page ends after "<!DOCTYPE "). The bogus doctype state keeps
// the flag as it came ("<!DOCTYPE html SYSTEM "x" y" is no quirks page).
template <myhtml_tokenizer_state_f LIBRARY_END>
size_t end_in_doctype(myhtml_tree_t* tree, myhtml_token_node_t* token, const char* html, size_t offset, size_t size) {
  token->type = static_cast<myhtml_token_type>(token->type | MyHTML_TOKEN_TYPE_FORCE_QUIRKS);
  return LIBRARY_END(tree, token, html, offset, size);
}

void mend_end_of_file_handlers(myhtml_t* myhtml) {
  myhtml_tokenizer_state_f* at_end = myhtml->parse_state_func + MyHTML_TOKENIZER_STATE_LAST_ENTRY;
  at_end[MyHTML_TOKENIZER_STATE_TAG_OPEN] = end_in_tag_open;
  for (auto state : {MyHTML_TOKENIZER_STATE_TAG_NAME,
                     MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_NAME,
                     MyHTML_TOKENIZER_STATE_ATTRIBUTE_NAME,
                     MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_NAME,
                     MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_VALUE,
                     MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_DOUBLE_QUOTED,
                     MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_SINGLE_QUOTED,
                     MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_UNQUOTED,
                     MyHTML_TOKENIZER_STATE_CHARACTER_REFERENCE_IN_ATTRIBUTE_VALUE,
                     MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_VALUE_QUOTED,
                     MyHTML_TOKENIZER_STATE_SELF_CLOSING_START_TAG})
    at_end[state] = end_in_tag;
  for (auto state : {MyHTML_TOKENIZER_STATE_RCDATA_LESS_THAN_SIGN, MyHTML_TOKENIZER_STATE_RCDATA_END_TAG_OPEN,
                     MyHTML_TOKENIZER_STATE_RCDATA_END_TAG_NAME})
    at_end[state] = end_in_text_end_tag<MyHTML_TOKEN_TYPE_RCDATA>;
  for (auto state : {MyHTML_TOKENIZER_STATE_RAWTEXT_LESS_THAN_SIGN, MyHTML_TOKENIZER_STATE_RAWTEXT_END_TAG_OPEN,
                     MyHTML_TOKENIZER_STATE_RAWTEXT_END_TAG_NAME})
    at_end[state] = end_in_text_end_tag<MyHTML_TOKEN_TYPE_RAWTEXT>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT_START] = end_in_comment<0>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT] = end_in_comment<0>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT_START_DASH] = end_in_comment<1>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT_END_DASH] = end_in_comment<1>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT_END] = end_in_comment<2>;
  at_end[MyHTML_TOKENIZER_STATE_COMMENT_END_BANG] = end_in_comment<3>;
  at_end[MyHTML_TOKENIZER_STATE_MARKUP_DECLARATION_OPEN] = end_in_markup_declaration_open;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE] = end_in_doctype<myhtml_tokenizer_end_state_before_doctype_name>;
  at_end[MyHTML_TOKENIZER_STATE_BEFORE_DOCTYPE_NAME] = end_in_doctype<myhtml_tokenizer_end_state_before_doctype_name>;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE_NAME] = end_in_doctype<myhtml_tokenizer_end_state_doctype_name>;
  at_end[MyHTML_TOKENIZER_STATE_AFTER_DOCTYPE_NAME] = end_in_doctype<myhtml_tokenizer_end_state_after_doctype_name>;
  at_end[MyHTML_TOKENIZER_STATE_CUSTOM_AFTER_DOCTYPE_NAME_A_Z] =
      end_in_doctype<myhtml_tokenizer_end_state_custom_after_doctype_name_a_z>;
  at_end[MyHTML_TOKENIZER_STATE_BEFORE_DOCTYPE_PUBLIC_IDENTIFIER] =
      end_in_doctype<myhtml_tokenizer_end_state_before_doctype_public_identifier>;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE_PUBLIC_IDENTIFIER_DOUBLE_QUOTED] =
      end_in_doctype<myhtml_tokenizer_end_state_doctype_public_identifier_double_quoted>;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE_PUBLIC_IDENTIFIER_SINGLE_QUOTED] =
      end_in_doctype<myhtml_tokenizer_end_state_doctype_public_identifier_single_quoted>;
  at_end[MyHTML_TOKENIZER_STATE_AFTER_DOCTYPE_PUBLIC_IDENTIFIER] =
      end_in_doctype<myhtml_tokenizer_end_state_after_doctype_public_identifier>;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE_SYSTEM_IDENTIFIER_DOUBLE_QUOTED] =
      end_in_doctype<myhtml_tokenizer_end_state_doctype_system_identifier_double_quoted>;
  at_end[MyHTML_TOKENIZER_STATE_DOCTYPE_SYSTEM_IDENTIFIER_SINGLE_QUOTED] =
      end_in_doctype<myhtml_tokenizer_end_state_doctype_system_identifier_single_quoted>;
  at_end[MyHTML_TOKENIZER_STATE_AFTER_DOCTYPE_SYSTEM_IDENTIFIER] =
      end_in_doctype<myhtml_tokenizer_end_state_after_doctype_system_identifier>;
}

// ---- NUL characters in text ----
//
// A NUL in the page's text (the tokenizer's data state) is a character of
// its own, which every insertion mode drops ("in body": "Parse error.
// Ignore the token"); only foreign content, text in SVG or MathML outside
// their integration points, turns it into U+FFFD. The parser library marks
// a text token that holds a NUL and drops them in the insertion modes, but
// moves the text after a run of NULs by one byte per run rather than by
// the run's length: "ab\0\0\0cd\0ef\0gh" read "abcd\0cef", and the bytes
// of a multi-byte character came apart. So the NULs of a marked token are
// dropped here, as any insertion mode takes it, and the library finds none
// left; foreign content takes its tokens by another way and keeps its
// U+FFFD. As in Chromium, which skips these NULs before the tree builder
// sees them, a token that held nothing but NULs is no token at all ("\0"
// before the doctype leaves the page in no-quirks mode, "\0" in the head
// does not open the body), and one left with only white space is white
// space.
void drop_null_characters(myhtml_token_node_t* token) {
  mycore_string_t& str = token->str;
  char* const begin = str.data;
  char* const end = begin + str.length;
  char* out = begin == nullptr ? nullptr : static_cast<char*>(std::memchr(begin, '\0', str.length));
  if (out == nullptr) return;
  for (const char* in = out; in != end; ++in)
    if (*in != '\0') *out++ = *in;
  *out = '\0';
  str.length = static_cast<size_t>(out - begin);
  const bool blank = std::all_of(begin, out, text::is_ascii_whitespace);
  token->type = static_cast<myhtml_token_type>(blank ? token->type | MyHTML_TOKEN_TYPE_WHITESPACE
                                                     : token->type & ~MyHTML_TOKEN_TYPE_WHITESPACE);
}

// The library's own insertion mode functions, the same for every parser.
myhtml_insertion_f library_insertion_modes[MyHTML_INSERTION_MODE_LAST_ENTRY];
std::once_flag library_insertion_modes_taken;

// The text right after a <pre> or <listing> start tag loses its first
// newline ("in body": "If the next token is a U+000A LINE FEED (LF)
// character token, then ignore that token"). The tree builder looks for
// that newline before any insertion mode takes the text, NULs and all;
// Chromium skips the NULs first, so "<pre>\0\nx" reads "x", as "<pre>\nx"
// does. For such text with NULs the tree builder's look is put off until
// its NULs are dropped. A text of nothing but NULs is no text at all, and
// the look passes on to the next token: "</>" is nothing either, so
// "<pre>\0</>\nx" reads "x" too (a comment or a tag between them is a
// token, and the newline stays). Runs before the tree builder takes each
// token.
void put_off_first_newline_after_nulls(myhtml_tree_t* tree, myhtml_token_node_t* token, ParseWatch& watch) {
  watch.first_text_in_pre = nullptr;
  if ((tree->flags & MyHTML_TREE_FLAGS_PARSE_FLAG) == 0 || token->tag_id != MyHTML_TAG__TEXT ||
      (token->type & MyHTML_TOKEN_TYPE_NULL) == 0)
    return;
  const myhtml_tree_node_t* current = myhtml_tree_current_node(tree);
  if (current == nullptr || current->ns != MyHTML_NAMESPACE_HTML ||
      (current->tag_id != MyHTML_TAG_PRE && current->tag_id != MyHTML_TAG_LISTING))
    return;
  tree->flags = static_cast<myhtml_tree_flags>(tree->flags & ~MyHTML_TREE_FLAGS_PARSE_FLAG);
  watch.first_text_in_pre = token;
}

void drop_first_newline(myhtml_token_node_t* token) {
  mycore_string_t& str = token->str;
  if (str.length == 0 || str.data[0] != '\n') return;
  std::memmove(str.data, str.data + 1, --str.length);
  str.data[str.length] = '\0';
}

template <size_t MODE>
bool insert_without_null_characters(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  if (token->tag_id == MyHTML_TAG__TEXT && (token->type & MyHTML_TOKEN_TYPE_NULL) != 0) {
    drop_null_characters(token);
    auto* watch = static_cast<ParseWatch*>(tree->callback_before_token_ctx);  // set by every parse
    if (watch != nullptr && token == watch->first_text_in_pre) {
      watch->first_text_in_pre = nullptr;
      if (token->str.length == 0)  // NULs alone: the look passes on to the next token
        tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_PARSE_FLAG);
      else
        drop_first_newline(token);
    }
    if (token->str.length == 0) return false;  // taken, nothing to insert
  }
  return library_insertion_modes[MODE](tree, token);
}

template <size_t... MODE>
void mend_insertion_modes(myhtml_t* myhtml, std::index_sequence<MODE...>) {
  std::call_once(library_insertion_modes_taken,
                 [&] { ((library_insertion_modes[MODE] = myhtml->insertion_func[MODE]), ...); });
  ((myhtml->insertion_func[MODE] = insert_without_null_characters<MODE>), ...);
}

void mend_insertion_modes(myhtml_t* myhtml) {
  mend_insertion_modes(myhtml, std::make_index_sequence<MyHTML_INSERTION_MODE_LAST_ENTRY>());
}

// ---- Nesting ----
//
// Depth. Browsers build a page nested deeper than 512 levels with the
// stack of open elements that the HTML Standard gives, but attach what the
// tree builder opens past 512 open elements beside the node it would go
// in, so that the tree nests no deeper; the parser library does the same
// (its patch for the depth cap). A template that declares a shadow root is
// never inserted in a browser, and its host is the element it was opened
// in: at any depth, the template goes into that element, marked for the
// library to keep its content in it (below, in keep_shadow_root_in_host).
//
// The stack itself. The tree builder asks the stack of open elements many
// questions ("is there a p element in button scope" for every div, "which
// open element has this name" for every end tag that closes nothing): the
// parser library answers them from an index beside the stack, and keeps no
// more than MyHTML_TREE_OPEN_ELEMENTS_CAP entries in it at once, setting
// the entries past that aside and bringing them back as the page closes
// them (its patch for the questions to the stack), so that a page is built
// as Chromium builds it at any depth, and no token costs more than a walk
// of about twice the cap.
//
// Where the adoption agency algorithm (a misnested end tag) or a form's end
// tag takes an element out from among the entries set aside, or from below
// them, those entries come back into the stack first, and go aside again
// after: a walk of the cap's size. A page can make every such end tag do it
// (500 b elements under 1 500 divs, then their end tags: three times what
// the page took with the stack cut at the cap). So the entries brought back
// this way, and those above them indexed again, count against a budget
// sized to the page: its size, and 256 K at least (a few hundred such end
// tags, where pages nested a thousand deep have a few). Past the budget the
// element is taken as out of scope, and the end tag is ignored.
constexpr size_t MIN_OPEN_ELEMENTS_ASIDE_BUDGET = 256u << 10;

size_t open_elements_aside_budget(size_t page_bytes) {
  return std::max(MIN_OPEN_ELEMENTS_ASIDE_BUDGET, page_bytes);
}

// ---- Tags and foreign content ----
//
// The parser library marks a start tag as self-closing whenever a "/"
// stands among its attributes ("<svg / >", "<g a='1' / >"); in HTML only a
// tag that ends with "/>" is. The flag matters for SVG and MathML elements,
// which it closes at once. The tag's source decides.
void fix_self_closing(myhtml_token_node_t* token, std::string_view input) {
  if ((token->type & MyHTML_TOKEN_TYPE_CLOSE_SELF) == 0) return;
  const size_t end = token->element_begin + token->element_length;
  if (token->element_length < 2 || end > input.size()) return;
  bool self_closing = input[end - 1] == '>' && input[end - 2] == '/';
  // "<path d=a/>": the "/" belongs to the unquoted value.
  const myhtml_token_attr_t* last = token->attr_last;
  if (self_closing && last != nullptr && last->raw_value_length > 0 &&
      last->raw_value_begin + last->raw_value_length == end - 1)
    self_closing = false;
  if (!self_closing) token->type = static_cast<myhtml_token_type>(token->type & ~MyHTML_TOKEN_TYPE_CLOSE_SELF);
}

bool is_integration_point(myhtml_tree_node_t* node) {
  if (node->ns == MyHTML_NAMESPACE_MATHML) {
    switch (node->tag_id) {
      case MyHTML_TAG_MI: case MyHTML_TAG_MO: case MyHTML_TAG_MN: case MyHTML_TAG_MS: case MyHTML_TAG_MTEXT:
        return true;
      case MyHTML_TAG_ANNOTATION_XML:
        for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a; a = myhtml_attribute_next(a)) {
          if (attr_key(a) != "encoding") continue;
          std::string_view v = attr_value(a);
          return text::ascii_iequals(v, "text/html") || text::ascii_iequals(v, "application/xhtml+xml");
        }
        return false;
      default: return false;
    }
  }
  if (node->ns == MyHTML_NAMESPACE_SVG)
    return node->tag_id == MyHTML_TAG_FOREIGNOBJECT || node->tag_id == MyHTML_TAG_DESC ||
           node->tag_id == MyHTML_TAG_TITLE;
  return false;
}

// An end tag "p" or "br" inside SVG or MathML content closes that content
// first (a rule of HTML's foreign-content parsing that the parser library
// predates): "<p><svg><path></p>after" keeps "after" out of the SVG.
void break_out_of_foreign_content(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  if ((token->type & MyHTML_TOKEN_TYPE_CLOSE) == 0) return;
  if (token->tag_id != MyHTML_TAG_P && token->tag_id != MyHTML_TAG_BR) return;
  while (myhtml_tree_node_t* current = myhtml_tree_current_node(tree)) {
    if (current->ns == MyHTML_NAMESPACE_HTML || is_integration_point(current)) break;
    myhtml_tree_open_elements_pop(tree);
  }
}

// ---- Copies that the tree builder makes ----
//
// Bound on reopened formatting elements. The tree builder reopens every
// formatting element that was closed by another element's end tag but is
// still in the list of active formatting elements ("reconstruct the active
// formatting elements") before text and most start tags. On a page such as
// 5 000 times "<p><b id=k>x</p>" (90 KB) each paragraph reopens all the b
// elements before it: 12.5 million elements, tens of seconds and gigabytes.
// A reopened element (and one that the adoption agency algorithm makes for
// a misnested end tag) is a copy of another: one inserted for a token other
// than the one the tree builder takes (the implied html, head and body
// elements have no token). Once a page has copied more than its budget, the
// list is emptied back to its last marker before every token: elements
// still open stay open and close as any element does, and nothing closed is
// reopened any more. Ordinary pages reopen a handful of elements and parse
// exactly as the HTML Standard says; an old page that opens
// "<p><font size=2>" in each of 40 000 short paragraphs (960 KB) reopens
// three fonts in each, 120 000 in all, as a browser does (one for every
// eight of its bytes). So the budget grows with the page: one node for
// every four of its bytes, and at least what a page of 64 KB gets. A copy
// costs about twice a flat page's node (a token, its attributes, the
// records), more where the misnested end tags that make it stand at the
// nesting cap: with a floor of 25 000, 100 distinct "<b id=k>" and then
// "<div>x</b>" to 64 KB copied them all and took three to five times a
// flat page's time (a floor of 100 000 let a page of 64 KB copy five times
// the nodes it has, and reading it took four times a flat page's time).
// (A token reopens at most the list's entries, which come from the page's
// own start tags, so the nodes stay linear in the page.)
// The same budget bounds the number of copied attributes (below), and
// the nodes copied into a select's selectedcontents (selected_content.cpp):
// one budget for all the copies of a page, which the copies made after the
// parse get what the parse's copies left of.
constexpr size_t PAGE_BYTES_PER_COPY = 4;
constexpr size_t MIN_COPIES = (64u << 10) / PAGE_BYTES_PER_COPY;

// Bounds on the attributes of those copies. A reopened element (and one
// that the adoption agency algorithm makes for a misnested end tag) is a
// copy of an earlier element with all its attributes, names and values
// whole, in the parser library's memory pool, and the document copies them
// once more. Once the copies of a page carry more attributes than the
// first bound, or more bytes of names and values than the second, nothing
// closed is reopened any more, as above.
//
// The number: one "<b a0 ... a999>" and then 1 000 paragraphs (13 KB)
// copied a million attributes, 64 KB 22 million (18 s, 4.6 GB). Like the
// reopened nodes, the copied attributes may number one for every four
// bytes of the page, with the same floor: the old page of fonts above
// copies 120 000 "size" attributes. An attribute costs the pool and the
// records some 200 bytes however short it is, so this bound is kept beside
// the one on bytes rather than folded into it as a charge on each
// attribute: by that charge that old page copies some thirty times its
// size, and a budget that large would let long values take as much memory
// as a flat page's nodes.

// The bytes: one "<b title=...>" with a value of 64 KB and then 1 000
// paragraphs copied 64 MB; with a value of a third of a 512 KB page, more
// than the parser library could allocate (it crashed). The same bytes
// bound the texts and attributes copied into selectedcontents, which every
// reading of the page then reads again: 3 000 selectedcontents beside an
// option of 158 KB of text copied 470 MB of text. The budget grows with
// the page: its size, and 256 KB at least. An ordinary page reopens a few
// formatting elements with short attributes in paragraphs of their own,
// and copies less than its size (the old page of fonts above, 600 KB); a
// small one that reopens many fits in the floor. The copies take about
// twice their bytes in memory (the pool and the records), little beside
// what a flat page of the same size takes for its nodes (60 to 125 times
// its size), and the page's text, copies and all, stays within twice the
// page. Reading the text takes memory for each of its words (a vector of
// them, whose room doubles, beside the text itself): with a budget of
// twice the page, 16 MB of selectedcontents beside an option of long text
// held 2.5 times a flat page's text, and reading it took 3.3 times a flat
// page's memory (the vector's room was four times as large). Within twice a
// flat page's text, what doubles its room stays within twice a flat page's.
//
// The bytes copied stay linear in the page, past the budget too. It is
// checked before each token, so it is passed by the copies made for one
// token at most. Each entry in the list of active formatting elements comes
// from one start tag of the page (a copy takes its original's place in the
// list), so the entries' attributes hold no more bytes than the page's own
// tags (three times as many where NULs became U+FFFD). The copies made for
// one token are copies of those entries: each entry at most once in each of
// the adoption agency algorithm's eight rounds and once more in reopening.
// After that token the list is emptied, and nothing is copied any more.
constexpr size_t MIN_COPIED_BYTES = 256u << 10;
constexpr size_t COPIED_BYTES_PER_PAGE_BYTE = 1;

}  // namespace

CopyBudget copy_budget(size_t page_bytes) {
  const size_t copies = std::max(MIN_COPIES, page_bytes / PAGE_BYTES_PER_COPY);
  return {copies, copies, std::max(MIN_COPIED_BYTES, COPIED_BYTES_PER_PAGE_BYTE * page_bytes)};
}

CopyBudget copy_budget_left(const ParseWatch& watch) {
  const CopyBudget all = copy_budget(watch.input.size());
  auto left = [](size_t budget, size_t used) { return budget > used ? budget - used : 0; };
  return {left(all.nodes, watch.copied_nodes), left(all.attributes, watch.copied_attributes),
          left(all.bytes, watch.copied_bytes)};
}

namespace {

void stop_reopening_beyond_budget(myhtml_tree_t* tree, const ParseWatch& watch) {
  const CopyBudget budget = copy_budget(watch.input.size());
  if (watch.copied_nodes <= budget.nodes && watch.copied_attributes <= budget.attributes &&
      watch.copied_bytes <= budget.bytes)
    return;
  myhtml_tree_list_t* list = tree->active_formatting;
  while (list->length > 0 && !myhtml_tree_active_formatting_is_marker(tree, list->list[list->length - 1]))
    myhtml_tree_active_formatting_pop(tree);
}

// Counts an element that the tree builder made as a copy of another (see
// above), its attributes, and the bytes of their names and values.
void count_copy(myhtml_tree_node_t* node, ParseWatch& watch) {
  if (node->token == nullptr || node->token == watch.token) return;
  ++watch.copied_nodes;
  for (const myhtml_token_attr_t* a = node->token->attr_first; a != nullptr; a = a->next) {
    ++watch.copied_attributes;
    watch.copied_bytes += a->key.length + a->value.length;
  }
}

// The parser library has no selectedcontent in its table of elements: its
// elements have tag ids past the table's.
bool is_selected_content(myhtml_tree_t* tree, const myhtml_tree_node_t* node) {
  if (node->ns != MyHTML_NAMESPACE_HTML || node->tag_id < MyHTML_TAG_LAST_ENTRY) return false;
  size_t length = 0;
  const char* name = myhtml_tag_name_by_id(tree, node->tag_id, &length);
  return name != nullptr && std::string_view(name, length) == "selectedcontent";
}

// Whether a template just inserted is a declarative shadow root: in a
// document (a fragment has none), an HTML template whose shadowrootmode is
// "open" or "closed" (ASCII case-insensitive; its attributes are read by
// now: "&#111;pen" is "open"), opened in an element that may have a shadow
// root and has none yet, its host. Past the depth cap the library put it
// beside that element, where a browser never puts it: it goes into its
// host, and is marked for the library to keep its content in it.
bool keep_shadow_root_in_host(myhtml_tree_t* tree, myhtml_tree_node_t* node, myhtml_tree_node_t* host,
                              ParseWatch& watch) {
  if (tree->fragment != nullptr || node->tag_id != MyHTML_TAG_TEMPLATE || node->ns != MyHTML_NAMESPACE_HTML ||
      host == nullptr || host->ns != MyHTML_NAMESPACE_HTML)
    return false;
  size_t length = 0;
  const char* name = myhtml_tag_name_by_id(tree, host->tag_id, &length);
  if (name == nullptr || !may_host_shadow_root(std::string_view(name, length))) return false;
  for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a != nullptr; a = myhtml_attribute_next(a)) {
    if (attr_key(a) != "shadowrootmode") continue;
    const std::string_view mode = attr_value(a);
    if (!text::ascii_iequals(mode, "open") && !text::ascii_iequals(mode, "closed")) return false;
    // A host keeps its first shadow root; a later template is a template.
    if (!watch.shadow_hosts.insert(host).second) return false;
    node->flags = static_cast<myhtml_tree_node_flags>(node->flags | MyHTML_TREE_NODE_IN_PLACE);
    if (node->parent == host) return true;
    // Just appended, so the last child of its parent: moved to be the
    // host's, without telling the watch of a move the page never made.
    myhtml_tree_node_remove(node);
    node->prev = host->last_child;
    if (host->last_child != nullptr) host->last_child->next = node;
    else host->child = node;
    host->last_child = node;
    node->parent = host;
    return true;
  }
  return false;
}

// An element is inserted again when it moves to another parent; the mark
// in its user data (which the records overwrite) tells a move from its
// first insertion. The copies are counted at the first, the
// selectedcontents noted there, and the moves after the first of them.
char inserted_element_mark;

void watch_inserted_element(myhtml_tree_t* tree, myhtml_tree_node_t* node, ParseWatch& watch) {
  if (node->tag_id == MyHTML_TAG__TEXT) return;
  if (node->data == &inserted_element_mark) {
    if (!watch.selected_contents.empty()) watch.moved.emplace_back(node, watch.inserted);
    return;
  }
  node->data = &inserted_element_mark;
  count_copy(node, watch);
  if (is_selected_content(tree, node)) watch.selected_contents.emplace_back(node, watch.inserted);
  // The tree builder inserts an element before it opens it: the current
  // node is the element its start tag was opened in.
  myhtml_tree_node_t* host = myhtml_tree_current_node(tree);
  if (keep_shadow_root_in_host(tree, node, host, watch)) watch.declared_shadow_roots.emplace_back(node, host);
}

// ---- Attributes of html and body tags ----
//
// Bound on the attributes of html and body start tags in a page. The tree
// builder gives the html (body) element every attribute of a later html
// (body) start tag that it lacks, and the parser library looks for each
// among all the element's attributes: 40 000 tags "<html aN>" (500 KB)
// took 10 s. A page has one or two such tags with a handful of attributes;
// past this many in all, the attributes of further ones are dropped.
constexpr size_t MAX_ROOT_TAG_ATTRIBUTES = 1024;

void bound_root_tag_attributes(myhtml_token_node_t* token, ParseWatch& watch) {
  const bool root_start_tag = (token->type & MyHTML_TOKEN_TYPE_CLOSE) == 0 &&
                              (token->tag_id == MyHTML_TAG_HTML || token->tag_id == MyHTML_TAG_BODY);
  if (!root_start_tag) return;
  if (watch.root_tag_attributes >= MAX_ROOT_TAG_ATTRIBUTES) {
    token->attr_first = token->attr_last = nullptr;
    return;
  }
  for (const myhtml_token_attr_t* a = token->attr_first; a != nullptr; a = a->next) ++watch.root_tag_attributes;
}

// ---- Text beside text ----
//
// Text beside text. The tree builder adds a character token that lands
// right after a text node to that node, and the parser library does it by
// copying the node's whole text into a new buffer of exactly the new
// length, keeping the old one. A page whose text is split by tokens that
// insert nothing (end tags that close nothing, a stray <head> or doctype
// in the body, CDATA sections in SVG)
// adds every piece to one node: quadratic in time and in memory ("<p>" and
// then "x</x>" 100 000 times, 500 KB, held 1.8 GB). So nothing is ever
// added to a text node: once inserted, a text node's token moves to the
// node's user data, where the tree builder does not look, and the next
// text that lands beside it becomes a node of its own, marked as one the
// tree builder would have added to the node before it. The records join
// each such node to the text before it (Builder::join_text), so the
// document reads as the parse would have built it.
constexpr std::uintptr_t JOINS_PREVIOUS_TEXT = 1;  // in the low bit of the token's address
char joins_previous_text_mark;                     // the user data of a restored node so marked

void keep_text_node_whole(myhtml_tree_node_t* node) {
  // A text node that has its token was just made; one without was moved.
  if (node->tag_id != MyHTML_TAG__TEXT || node->token == nullptr) return;
  auto data = reinterpret_cast<std::uintptr_t>(node->token);
  if (node->prev != nullptr && node->prev->tag_id == MyHTML_TAG__TEXT) data |= JOINS_PREVIOUS_TEXT;
  node->data = reinterpret_cast<void*>(data);
  node->token = nullptr;
}

}  // namespace

// Puts the token of a text node set aside by keep_text_node_whole back in
// its place for reading, and leaves the mark in the user data.
void restore_text_token(myhtml_tree_node_t* node) {
  if (node->tag_id != MyHTML_TAG__TEXT || node->token != nullptr || node->data == nullptr) return;
  const auto data = reinterpret_cast<std::uintptr_t>(node->data);
  node->token = reinterpret_cast<myhtml_token_node_t*>(data & ~JOINS_PREVIOUS_TEXT);
  node->data = (data & JOINS_PREVIOUS_TEXT) != 0 ? &joins_previous_text_mark : nullptr;
}

namespace {

// ---- The parse's callbacks ----
//
// Runs before the tree builder takes each token; `ctx` is the ParseWatch.
void* before_token(myhtml_tree_t* tree, myhtml_token_node_t* token, void* ctx) {
  auto& watch = *static_cast<ParseWatch*>(ctx);
  watch.token = token;
  const size_t open = tree->open_elements->length;
  if (open > watch.open_elements_peak) watch.open_elements_peak = open;
  fix_self_closing(token, watch.input);
  break_out_of_foreign_content(tree, token);
  stop_reopening_beyond_budget(tree, watch);
  bound_root_tag_attributes(token, watch);
  put_off_first_newline_after_nulls(tree, token, watch);
  return ctx;
}

// Runs whenever the tree builder inserts a node; `ctx` is the ParseWatch.
void on_node_inserted(myhtml_tree_t* tree, myhtml_tree_node_t* node, void* ctx) {
  auto& watch = *static_cast<ParseWatch*>(ctx);
  ++watch.inserted;
  watch_inserted_element(tree, node, watch);
  keep_text_node_whole(node);
}

}  // namespace

void mend_parser(myhtml_t* myhtml) {
  mend_end_of_file_handlers(myhtml);
  mend_insertion_modes(myhtml);
}

void watch_parse(myhtml_tree_t* tree, ParseWatch& watch) {
  myhtml_callback_before_token_done_set(tree, before_token, &watch);
  myhtml_callback_tree_node_insert_set(tree, on_node_inserted, &watch);
  tree->open_elements_aside_budget = open_elements_aside_budget(watch.input.size());
}

bool joins_previous_text(const myhtml_tree_node_t* node) { return node->data == &joins_previous_text_mark; }

// ---- Raw text ----
//
// MyHTML decodes character references in the text of a raw-text element
// once it has seen a "</" that does not end the element ("<style>a{} </b>
// &amp;" gives "&"), which the HTML tokenizer never does. When the source
// of the text holds an "&", the text is taken from the source instead, with
// the input preprocessing applied (CR LF and CR to LF, NUL to U+FFFD).
std::optional<std::string> raw_text_from_source(myhtml_tree_node_t* node, std::string_view input) {
  const std::string_view parsed = node_text(node);
  const myhtml_position_t pos = myhtml_node_raw_position(node);
  if (pos.begin > input.size() || pos.length > input.size() - pos.begin) return std::nullopt;
  const std::string_view raw = input.substr(pos.begin, pos.length);
  if (raw.find('&') == std::string_view::npos) return std::nullopt;
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  if (text == parsed) return std::nullopt;
  return text;
}

}  // namespace quenlow::seo_analyzer::html
