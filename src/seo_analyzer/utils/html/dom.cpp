// HTML documents: parsing with MyHTML and the flat node tree of
// dom_internal.h, node access and HTML serialization.
//
// Text of script and style elements counts in Node::text(), as it does in a
// browser's textContent: callers that want visible text only skip those
// elements themselves.
#include "seo_analyzer/utils/html/dom.h"

#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tokenizer.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "seo_analyzer/utils/html/dom_internal.h"
#include "seo_analyzer/utils/text/unicode.h"
#include "seo_analyzer/utils/text/utf8.h"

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
//   library made an element of "<!--" and kept the dashes of "<!--x-").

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
}

// What the parse callbacks and the insertion modes share: the input, the
// token the tree builder takes, and the counts of tokens taken, nodes
// inserted and attributes copied so far.
struct ParseWatch {
  std::string_view input;
  const myhtml_token_node_t* token = nullptr;
  size_t tokens = 0;
  size_t inserted = 0;
  size_t copied_attributes = 0;    // of elements made as copies of others
  size_t copied_bytes = 0;         // of those attributes' names and values
  size_t root_tag_attributes = 0;  // on html and body start tags so far
  // Text with NULs right after a <pre> or <listing> start tag (below).
  const myhtml_token_node_t* first_text_in_pre = nullptr;
};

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
// its NULs are dropped. Runs before the tree builder takes each token.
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

// One MyHTML parser per thread, created on first use and reused for every
// page parsed on that thread, and a tree for each parse, destroyed as soon
// as the page's records are built: a tree keeps the memory pools its page
// needed (about 14 times the page: 35 MB after a 2.5 MB page, 1 MB for an
// empty one), and every task thread of a crawl (20 by default) would hold
// them while it waits for the keyword model. A new tree costs far less than
// parsing a page.
struct ThreadParser {
  myhtml_t* myhtml = nullptr;

  ThreadParser() {
    myhtml = myhtml_create();
    if (myhtml == nullptr || myhtml_init(myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      std::fputs("fatal: cannot set up the HTML parser\n", stderr);
      std::abort();
    }
    mend_end_of_file_handlers(myhtml);
    mend_insertion_modes(myhtml);
  }
  ~ThreadParser() { myhtml_destroy(myhtml); }
  ThreadParser(const ThreadParser&) = delete;
  ThreadParser& operator=(const ThreadParser&) = delete;
};

// The input bytes that the threads' parses may hold trees for at once (the
// trees then take about 14 MB). A parse waits, in order of arrival, until
// its input fits beside the parses running; one larger than the budget
// waits until it runs alone. Two pages of a few megabytes parsed at once
// would otherwise hold some 60 MB of trees together.
constexpr std::size_t PARSE_BUDGET_BYTES = 1024 * 1024;

class ParseBudget {
 public:
  // Holds a share of the budget for as long as it lives.
  class Share {
   public:
    Share(ParseBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) { budget_.take(bytes_); }
    ~Share() { budget_.give_back(bytes_); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    ParseBudget& budget_;
    std::size_t bytes_;
  };

 private:
  void take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && (in_use_ == 0 || in_use_ + bytes <= PARSE_BUDGET_BYTES); });
    in_use_ += bytes;
    ++serving_;
    changed_.notify_all();
  }
  void give_back(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      in_use_ -= bytes;
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t in_use_ = 0;
  std::uint64_t next_ticket_ = 0;  // the next arrival's
  std::uint64_t serving_ = 0;      // the oldest waiting arrival's
};

ParseBudget& parse_budget() {
  static ParseBudget budget;
  return budget;
}

// A parse's tree, destroyed with it.
class ParseTree {
 public:
  explicit ParseTree(myhtml_t* myhtml) : tree_(myhtml_tree_create()) {
    if (tree_ == nullptr || myhtml_tree_init(tree_, myhtml) != MyHTML_STATUS_OK) {
      std::fputs("fatal: cannot set up the HTML parser tree\n", stderr);
      std::abort();
    }
  }
  ~ParseTree() { myhtml_tree_destroy(tree_); }
  ParseTree(const ParseTree&) = delete;
  ParseTree& operator=(const ParseTree&) = delete;
  myhtml_tree_t* get() const { return tree_; }

 private:
  myhtml_tree_t* tree_;
};

ThreadParser& thread_parser() {
  thread_local ThreadParser parser;
  return parser;
}

Ns to_ns(unsigned ns) {
  switch (ns) {
    case MyHTML_NAMESPACE_HTML: return Ns::Html;
    case MyHTML_NAMESPACE_MATHML: return Ns::MathMl;
    case MyHTML_NAMESPACE_SVG: return Ns::Svg;
    case MyHTML_NAMESPACE_XLINK: return Ns::XLink;
    case MyHTML_NAMESPACE_XML: return Ns::Xml;
    case MyHTML_NAMESPACE_XMLNS: return Ns::XmlNs;
    default: return Ns::None;
  }
}

bool has_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string_view node_text(myhtml_tree_node_t* n) {
  size_t len = 0;
  const char* t = myhtml_node_text(n, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

std::string_view tag_name(myhtml_tree_t* tree, myhtml_tree_node_t* n) {
  size_t len = 0;
  const char* t = myhtml_tag_name_by_id(tree, n->tag_id, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

std::string_view attr_key(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* t = myhtml_attribute_key(a, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

std::string_view attr_value(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* t = myhtml_attribute_value(a, &len);
  return t ? std::string_view(t, len) : std::string_view();
}

// Nesting cap. The HTML tree-building algorithm scans the stack of open
// elements for many tokens: "is there a p element in button scope" for
// every div, "is there a ruby element in scope" for every rb, "which open
// element has this name" for every end tag that closes nothing, "which
// insertion mode do the open elements give" whenever a table closes. A
// page nested N levels deep therefore costs O(N^2): 50 000 nested rb/div
// pairs took 12 s.
//
// Browsers cap the tree depth at 512 and attach deeper elements as siblings
// at the cap. We do much the same, in every insertion mode and in SVG and
// MathML too, by closing the current element before a start tag would open
// a new one beyond the cap, as its end tag would close it. The elements
// that carry the parser's state (html, head, body, frameset, template,
// the table and its parts) are never closed this way: above them
// elements nest on to twice the cap, and a start tag beyond that is taken
// as the end tag of its name, so it opens nothing (and closes its element
// when one is open). So no start tag opens an element beyond about 1024
// open ones, and no token costs more than a walk of that many.
constexpr size_t MAX_OPEN_ELEMENTS = 512;
constexpr size_t MAX_OPEN_ELEMENTS_HARD = 2 * MAX_OPEN_ELEMENTS;

enum class CapKind { Keep, Plain, Formatting, Marker };

CapKind cap_kind(const myhtml_tree_node_t* node) {
  if (node->ns != MyHTML_NAMESPACE_HTML) return CapKind::Plain;
  switch (node->tag_id) {
    case MyHTML_TAG_HTML: case MyHTML_TAG_HEAD: case MyHTML_TAG_BODY: case MyHTML_TAG_FRAMESET:
    case MyHTML_TAG_TEMPLATE: case MyHTML_TAG_TABLE: case MyHTML_TAG_CAPTION:
    case MyHTML_TAG_COLGROUP: case MyHTML_TAG_TBODY: case MyHTML_TAG_THEAD: case MyHTML_TAG_TFOOT:
    case MyHTML_TAG_TR: case MyHTML_TAG_TD: case MyHTML_TAG_TH:
    // Raw text and RCDATA elements hold no elements; one is never the
    // current node when a start tag comes, but stays untouched all the same.
    case MyHTML_TAG_SCRIPT: case MyHTML_TAG_STYLE: case MyHTML_TAG_TEXTAREA: case MyHTML_TAG_TITLE:
    case MyHTML_TAG_XMP: case MyHTML_TAG_IFRAME: case MyHTML_TAG_NOEMBED: case MyHTML_TAG_NOFRAMES:
    case MyHTML_TAG_PLAINTEXT:
      return CapKind::Keep;
    case MyHTML_TAG_A: case MyHTML_TAG_B: case MyHTML_TAG_BIG: case MyHTML_TAG_CODE: case MyHTML_TAG_EM:
    case MyHTML_TAG_FONT: case MyHTML_TAG_I: case MyHTML_TAG_NOBR: case MyHTML_TAG_S: case MyHTML_TAG_SMALL:
    case MyHTML_TAG_STRIKE: case MyHTML_TAG_STRONG: case MyHTML_TAG_TT: case MyHTML_TAG_U:
      return CapKind::Formatting;
    case MyHTML_TAG_APPLET: case MyHTML_TAG_MARQUEE: case MyHTML_TAG_OBJECT:
      return CapKind::Marker;
    default:
      return CapKind::Plain;
  }
}

// Whether a start tag that the cap turns into an end tag would have opened
// an element that stays open. Void elements close at once and raw text
// elements switch the tokenizer (their end tag follows their text), so
// they keep their start tag; html, head and body open nothing in a body.
bool stays_open(const myhtml_token_node_t* token) {
  if ((token->type & MyHTML_TOKEN_TYPE_CLOSE_SELF) != 0) return false;
  switch (token->tag_id) {
    case MyHTML_TAG_HTML: case MyHTML_TAG_HEAD: case MyHTML_TAG_BODY:
    case MyHTML_TAG_AREA: case MyHTML_TAG_BASE: case MyHTML_TAG_BASEFONT: case MyHTML_TAG_BGSOUND:
    case MyHTML_TAG_BR: case MyHTML_TAG_COL: case MyHTML_TAG_EMBED: case MyHTML_TAG_FRAME: case MyHTML_TAG_HR:
    case MyHTML_TAG_IMAGE: case MyHTML_TAG_IMG: case MyHTML_TAG_INPUT: case MyHTML_TAG_KEYGEN:
    case MyHTML_TAG_LINK: case MyHTML_TAG_META: case MyHTML_TAG_PARAM: case MyHTML_TAG_SOURCE:
    case MyHTML_TAG_TRACK: case MyHTML_TAG_WBR:
    case MyHTML_TAG_SCRIPT: case MyHTML_TAG_STYLE: case MyHTML_TAG_TEXTAREA: case MyHTML_TAG_TITLE:
    case MyHTML_TAG_XMP: case MyHTML_TAG_IFRAME: case MyHTML_TAG_NOEMBED: case MyHTML_TAG_NOFRAMES:
    case MyHTML_TAG_NOSCRIPT: case MyHTML_TAG_PLAINTEXT:
      return false;
    default:
      return true;
  }
}

void cap_nesting(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  if ((token->type & MyHTML_TOKEN_TYPE_CLOSE) != 0 || token->tag_id < MyHTML_TAG_A ||
      token->tag_id == MyHTML_TAG__END_OF_FILE)
    return;
  const size_t open = tree->open_elements->length;
  if (open <= MAX_OPEN_ELEMENTS) return;
  myhtml_tree_node_t* top = myhtml_tree_current_node(tree);
  if (top == nullptr) return;
  switch (cap_kind(top)) {
    case CapKind::Plain: myhtml_tree_open_elements_pop(tree); return;
    case CapKind::Formatting:
      // Closed as its end tag would close it: off the list of active
      // formatting elements too, so that it is not reopened.
      myhtml_tree_active_formatting_remove(tree, top);
      myhtml_tree_open_elements_pop(tree);
      return;
    case CapKind::Marker:
      // Its end tag also clears the formatting elements opened inside it.
      myhtml_tree_open_elements_pop(tree);
      myhtml_tree_active_formatting_up_to_last_marker(tree);
      return;
    case CapKind::Keep: break;
  }
  if (open > MAX_OPEN_ELEMENTS_HARD && stays_open(token))
    token->type = static_cast<myhtml_token_type>(token->type | MyHTML_TOKEN_TYPE_CLOSE);
}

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

// Bound on reopened formatting elements. The tree builder reopens every
// formatting element that was closed by another element's end tag but is
// still in the list of active formatting elements ("reconstruct the active
// formatting elements") before text and most start tags. On a page such as
// 5 000 times "<p><b id=k>x</p>" (90 KB) each paragraph reopens all the b
// elements before it: 12.5 million elements, tens of seconds and gigabytes.
// A token inserts at most one node of its own, so the nodes inserted beyond
// one per token are the reopened ones (and the few implied html, head, body
// and tbody elements). Once a page has reopened more than its budget, the
// list is emptied back to its last marker before every token: elements
// still open stay open and close as any element does, and nothing closed is
// reopened any more. Ordinary pages reopen a handful of elements and parse
// exactly as the HTML Standard says; an old page that opens
// "<p><font size=2>" in each of 40 000 short paragraphs (960 KB) reopens
// three fonts in each, 120 000 in all, as a browser does. So the budget
// grows with the page: one node for every four of its bytes, and 100 000
// at least. (A token reopens at most the list's entries, which come from
// the page's own start tags, so the nodes stay linear in the page.)
constexpr size_t MIN_REOPENED_NODES = 100'000;
constexpr size_t PAGE_BYTES_PER_REOPENED_NODE = 4;

size_t reopened_node_budget(size_t page_bytes) {
  return std::max(MIN_REOPENED_NODES, page_bytes / PAGE_BYTES_PER_REOPENED_NODE);
}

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
// bytes of the page, and 100 000 at least: the old page of fonts above
// copies 120 000 "size" attributes. An attribute costs the pool and the
// records some 200 bytes however short it is, so this bound is kept beside
// the one on bytes rather than folded into it as a charge on each
// attribute: by that charge that old page copies some thirty times its
// size, and a budget that large would let long values take as much memory
// as a flat page's nodes.
size_t copied_attribute_budget(size_t page_bytes) { return reopened_node_budget(page_bytes); }

// The bytes: one "<b title=...>" with a value of 64 KB and then 1 000
// paragraphs copied 64 MB; with a value of a third of a 512 KB page, more
// than the parser library could allocate (it crashed). The budget grows
// with the page: eight times its size, and 2 MB at least. An ordinary page
// reopens a few formatting elements with short attributes in paragraphs of
// their own, and copies a few times its size at most; a small one that
// reopens many (up to the bound on their number, as a browser does) fits
// in the floor. The copies take about twice their bytes in memory (the
// pool and the records), little beside what a flat page of the same size
// takes for its nodes (60 to 125 times its size).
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
constexpr size_t MIN_COPIED_ATTRIBUTE_BYTES = 2u << 20;
constexpr size_t COPIED_ATTRIBUTE_BYTES_PER_PAGE_BYTE = 8;

size_t copied_attribute_byte_budget(size_t page_bytes) {
  return std::max(MIN_COPIED_ATTRIBUTE_BYTES, COPIED_ATTRIBUTE_BYTES_PER_PAGE_BYTE * page_bytes);
}

void stop_reopening_beyond_budget(myhtml_tree_t* tree, const ParseWatch& watch) {
  const size_t page_bytes = watch.input.size();
  if (watch.inserted <= watch.tokens + reopened_node_budget(page_bytes) &&
      watch.copied_attributes <= copied_attribute_budget(page_bytes) &&
      watch.copied_bytes <= copied_attribute_byte_budget(page_bytes))
    return;
  myhtml_tree_list_t* list = tree->active_formatting;
  while (list->length > 0 && !myhtml_tree_active_formatting_is_marker(tree, list->list[list->length - 1]))
    myhtml_tree_active_formatting_pop(tree);
}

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

// Runs before the tree builder takes each token; `ctx` is the ParseWatch.
void* before_token(myhtml_tree_t* tree, myhtml_token_node_t* token, void* ctx) {
  auto& watch = *static_cast<ParseWatch*>(ctx);
  watch.token = token;
  ++watch.tokens;
  fix_self_closing(token, watch.input);
  break_out_of_foreign_content(tree, token);
  cap_nesting(tree, token);
  stop_reopening_beyond_budget(tree, watch);
  bound_root_tag_attributes(token, watch);
  put_off_first_newline_after_nulls(tree, token, watch);
  return ctx;
}

// Text beside text. The tree builder adds a character token that lands
// right after a text node to that node, and the parser library does it by
// copying the node's whole text into a new buffer of exactly the new
// length, keeping the old one. A page whose text is split by tokens that
// insert nothing (end tags that close nothing, a stray <head> or doctype
// in the body, CDATA sections in SVG, start tags past the nesting cap)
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

// Puts the token of a text node set aside by keep_text_node_whole back in
// its place for reading, and leaves the mark in the user data.
void restore_text_token(myhtml_tree_node_t* node) {
  if (node->tag_id != MyHTML_TAG__TEXT || node->token != nullptr || node->data == nullptr) return;
  const auto data = reinterpret_cast<std::uintptr_t>(node->data);
  node->token = reinterpret_cast<myhtml_token_node_t*>(data & ~JOINS_PREVIOUS_TEXT);
  node->data = (data & JOINS_PREVIOUS_TEXT) != 0 ? &joins_previous_text_mark : nullptr;
}

// Counts the attributes, and the bytes of their names and values, of an
// element that the tree builder made as a copy of another: one inserted
// for a token other than the one it takes (the implied html, head and body
// elements have no token). An element is inserted again when it moves to
// another parent; the mark in its user data (which the records overwrite)
// counts it once.
char inserted_element_mark;

void count_copied_attributes(myhtml_tree_node_t* node, ParseWatch& watch) {
  if (node->tag_id == MyHTML_TAG__TEXT || node->data == &inserted_element_mark) return;
  node->data = &inserted_element_mark;
  if (node->token == nullptr || node->token == watch.token) return;
  for (const myhtml_token_attr_t* a = node->token->attr_first; a != nullptr; a = a->next) {
    ++watch.copied_attributes;
    watch.copied_bytes += a->key.length + a->value.length;
  }
}

// Runs whenever the tree builder inserts a node; `ctx` is the ParseWatch.
void on_node_inserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* ctx) {
  auto& watch = *static_cast<ParseWatch*>(ctx);
  ++watch.inserted;
  count_copied_attributes(node, watch);
  keep_text_node_whole(node);
}

// Elements whose text the parser takes as it stands. noscript is one only
// when the page is parsed with scripting on; otherwise it holds markup.
bool is_raw_text_element(std::string_view name, Scripting scripting) {
  static constexpr std::string_view RAW[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  if (name == "noscript") return scripting == Scripting::Enabled;
  return std::find(std::begin(RAW), std::end(RAW), name) != std::end(RAW);
}

bool is_void_element(std::string_view name) {
  static constexpr std::string_view VOID[] = {"area", "base",  "basefont", "bgsound", "br",    "col",
                                               "embed", "frame", "hr",      "img",     "input", "keygen",
                                               "link", "meta",  "param",    "source",  "track", "wbr"};
  return std::find(std::begin(VOID), std::end(VOID), name) != std::end(VOID);
}

// Pre-order walk over the MyHTML subtree below `root` (root excluded),
// without recursion.
template <class Visit>
void walk_below(myhtml_tree_node_t* root, Visit visit) {
  myhtml_tree_node_t* n = root->child;
  while (n != nullptr) {
    visit(n);
    if (n->child != nullptr) {
      n = n->child;
      continue;
    }
    while (n != root && n->next == nullptr) n = n->parent;
    if (n == root) break;
    n = n->next;
  }
}

// Copies the parsed MyHTML tree into a DocumentImpl.
class Builder {
 public:
  Builder(myhtml_tree_t* tree, DocumentImpl& doc, std::string_view input, Scripting scripting)
      : tree_(tree), doc_(doc), input_(input), scripting_(scripting) {}

  // Copies the children of `src` below a new document node. A fragment gets
  // an html element with an empty head and a body that holds its nodes.
  void build(myhtml_tree_node_t* src, bool as_fragment) {
    size_t node_count = 1, attr_count = 0, bytes = 0;
    walk_below(src, [&](myhtml_tree_node_t* n) {
      restore_text_token(n);
      ++node_count;
      if (n->tag_id == MyHTML_TAG__TEXT || n->tag_id == MyHTML_TAG__COMMENT) {
        bytes += node_text(n).size();
      } else {
        bytes += 2 * tag_name(tree_, n).size();
      }
      for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a; a = myhtml_attribute_next(a)) {
        ++attr_count;
        bytes += attr_key(a).size() + attr_value(a).size() + 6;  // room for a namespace prefix
      }
    });
    if (as_fragment) node_count += 3;
    doc_.nodes.reserve(node_count);
    doc_.attrs.reserve(attr_count);
    doc_.strings.reset(new char[bytes + 1]);
    cursor_ = doc_.strings.get();
    last_child_.assign(node_count, nullptr);

    NodeRec* root = add(nullptr, RecType::Document);
    NodeRec* target = root;
    if (as_fragment) {
      NodeRec* html = add(root, RecType::Element);
      html->name = html->qname = "html";
      NodeRec* head = add(html, RecType::Element);
      head->name = head->qname = "head";
      NodeRec* body = add(html, RecType::Element);
      body->name = body->qname = "body";
      target = body;
    }
    src->data = target;
    walk_below(src, [&](myhtml_tree_node_t* n) { copy(n); });
    finish();
  }

 private:
  NodeRec* add(NodeRec* parent, RecType type) {
    doc_.nodes.emplace_back();
    NodeRec* r = &doc_.nodes.back();
    r->type = type;
    r->index = static_cast<uint32_t>(doc_.nodes.size() - 1);
    r->end = r->index + 1;
    r->doc = &doc_;
    r->parent = parent;
    r->inert = parent != nullptr && (parent->inert || (parent->type == RecType::Element && parent->ns == Ns::Html &&
                                                       parent->name == "template"));
    if (parent != nullptr) {
      NodeRec*& last = last_child_[parent->index];
      if (last == nullptr) parent->first_child = r;
      else last->next_sibling = r;
      last = r;
    }
    return r;
  }

  std::string_view store(std::string_view s, bool lower = false) {
    if (s.empty()) return {};
    char* out = cursor_;
    if (lower) std::transform(s.begin(), s.end(), out, [](char c) { return text::ascii_lower(c); });
    else std::memcpy(out, s.data(), s.size());
    cursor_ += s.size();
    return std::string_view(out, s.size());
  }

  void copy(myhtml_tree_node_t* n) {
    NodeRec* parent = static_cast<NodeRec*>(n->parent->data);
    NodeRec* r;
    switch (n->tag_id) {
      case MyHTML_TAG__TEXT: {
        const bool raw = parent->type == RecType::Element && parent->ns == Ns::Html &&
                         is_raw_text_element(parent->name, scripting_);
        const std::string_view text = raw ? raw_text(n) : store(node_text(n));
        NodeRec* before = last_child_[parent->index];
        if (n->data == &joins_previous_text_mark && before != nullptr && before->type == RecType::Text) {
          join_text(*before, text);
          n->data = before;
          return;
        }
        r = add(parent, RecType::Text);
        r->raw_text_parent = raw;
        r->data = text;
        break;
      }
      case MyHTML_TAG__COMMENT:
        r = add(parent, RecType::Comment);
        r->data = store(node_text(n));
        break;
      case MyHTML_TAG__DOCTYPE: {
        r = add(parent, RecType::Doctype);
        myhtml_tree_attr_t* a = myhtml_node_attribute_first(n);
        if (a != nullptr) r->name = store(attr_key(a), true);
        n->data = r;
        return;  // the doctype's "attributes" are its name and identifiers
      }
      default: {
        r = add(parent, RecType::Element);
        r->ns = to_ns(n->ns);
        std::string_view name = tag_name(tree_, n);
        // Only SVG keeps mixed-case element names (foreignObject); the
        // parser library's name table has them in that case for every
        // namespace.
        if (r->ns == Ns::Svg && has_upper(name)) {
          r->qname = store(name);
          r->name = store(name, true);
        } else {
          r->name = r->qname = store(name, true);
        }
        copy_attrs(n, r);
        break;
      }
    }
    n->data = r;
  }

  // Adds the text of a text node to the text record of the node before it
  // (keep_text_node_whole tells which). Texts stored one after the other
  // are side by side in the string store and need no copy; where one was
  // rebuilt from the source, the run goes on in a string of its own, which
  // the later texts of the run extend.
  void join_text(NodeRec& record, std::string_view text) {
    if (text.empty()) return;
    if (record.data.empty()) {
      record.data = text;
    } else if (record.data.data() + record.data.size() == text.data()) {
      record.data = std::string_view(record.data.data(), record.data.size() + text.size());
    } else {
      if (joined_ == nullptr || joined_->data() != record.data.data()) {
        doc_.extra_strings.push_back(std::make_unique<std::string>(record.data));
        joined_ = doc_.extra_strings.back().get();
      }
      joined_->append(text);
      record.data = *joined_;
    }
  }

  // The text of a raw-text element (style, script, noscript, ...). MyHTML
  // decodes character references in such text once it has seen a "</" that
  // does not end the element ("<style>a{} </b> &amp;" gives "&"), which the
  // HTML tokenizer never does. When the source of the text holds an "&",
  // the text is taken from the source instead, with the input
  // preprocessing applied (CR LF and CR to LF, NUL to U+FFFD).
  std::string_view raw_text(myhtml_tree_node_t* n) {
    std::string_view parsed = node_text(n);
    myhtml_position_t pos = myhtml_node_raw_position(n);
    if (pos.begin > input_.size() || pos.length > input_.size() - pos.begin) return store(parsed);
    std::string_view raw = input_.substr(pos.begin, pos.length);
    if (raw.find('&') == std::string_view::npos) return store(parsed);
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      if (c == '\r') {
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      } else if (c == '\0') {
        text += "\xEF\xBF\xBD";
      } else {
        text += c;
      }
    }
    if (text == parsed) return store(parsed);
    doc_.extra_strings.push_back(std::make_unique<std::string>(std::move(text)));
    return *doc_.extra_strings.back();
  }

  void copy_attrs(myhtml_tree_node_t* n, NodeRec* r) {
    r->attr_begin = static_cast<uint32_t>(doc_.attrs.size());
    std::unordered_set<std::string_view> seen;
    size_t count = 0;
    std::string qualified;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a; a = myhtml_attribute_next(a)) {
      // Attributes in the XLink, XML and XMLNS namespaces (in SVG and
      // MathML) keep their prefix, as in the DOM's qualified names.
      Ns ns = to_ns(a->ns);
      std::string_view key = attr_key(a);
      // The parser library adds a nameless attribute after a valueless one
      // followed by " /" ("<input autofocus />"); HTML has no such thing.
      if (key.empty()) continue;
      const char* prefix = ns == Ns::XLink ? "xlink:" : ns == Ns::Xml ? "xml:"
                           : (ns == Ns::XmlNs && key != "xmlns") ? "xmlns:" : nullptr;
      if (prefix != nullptr) {
        qualified.assign(prefix);
        qualified += key;
        key = qualified;
      }
      // A repeated attribute name is dropped: the first one wins.
      bool dup = false;
      if (count < 32) {
        for (size_t i = r->attr_begin; i < doc_.attrs.size(); ++i)
          if (doc_.attrs[i].name == key) dup = true;
      } else {
        if (seen.empty())
          for (size_t i = r->attr_begin; i < doc_.attrs.size(); ++i) seen.insert(doc_.attrs[i].name);
        dup = seen.count(key) > 0;
      }
      if (dup) continue;
      AttrRec rec;
      rec.name = store(key);
      if (!seen.empty()) seen.insert(rec.name);
      rec.value = store(attr_value(a));
      rec.ns = ns;
      doc_.attrs.push_back(rec);
      ++count;
    }
    r->attr_count = static_cast<uint32_t>(count);
  }

  void finish() {
    auto& nodes = doc_.nodes;
    for (size_t i = nodes.size(); i-- > 1;) {
      NodeRec* p = nodes[i].parent;
      if (p->end < nodes[i].end) p->end = nodes[i].end;
    }
    NodeRec* root = &nodes[0];
    for (NodeRec* c = root->first_child; c; c = c->next_sibling)
      if (c->type == RecType::Element && c->name == "html") doc_.html = c;
    if (doc_.html != nullptr) {
      for (NodeRec* c = doc_.html->first_child; c; c = c->next_sibling) {
        if (c->type != RecType::Element) continue;
        if (c->name == "head" && doc_.head == nullptr) doc_.head = c;
        if (c->name == "body" && doc_.body == nullptr) doc_.body = c;
      }
    }
  }

  myhtml_tree_t* tree_;
  DocumentImpl& doc_;
  std::string_view input_;
  Scripting scripting_;
  char* cursor_ = nullptr;
  std::vector<NodeRec*> last_child_;
  std::string* joined_ = nullptr;  // the string join_text extends last
};

std::string_view prepare_input(std::string_view html, std::string& storage) {
  if (html.size() >= 3 && html.substr(0, 3) == "\xEF\xBB\xBF") html.remove_prefix(3);
  if (!text::is_valid_utf8(html)) {
    storage = text::to_valid_utf8(html);
    return storage;
  }
  return html;
}

// ---- serialization ----

// Escapes text or an attribute value as HTML serialization does: "&" and
// no-break space always; "<" and ">" in text; the double quote in values.
void escape_html(std::string_view s, std::string& out, bool attribute) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    size_t skip = 1;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<':
        if (!attribute) rep = "&lt;";
        break;
      case '>':
        if (!attribute) rep = "&gt;";
        break;
      case '"':
        if (attribute) rep = "&quot;";
        break;
      case '\xC2':
        if (i + 1 < s.size() && s[i + 1] == '\xA0') {
          rep = "&nbsp;";
          skip = 2;
        }
        break;
      default: break;
    }
    if (rep != nullptr) {
      out.append(s.data() + start, i - start);
      out += rep;
      i += skip - 1;
      start = i + 1;
    }
  }
  out.append(s.data() + start, s.size() - start);
}

void escape_text(std::string_view s, std::string& out) { escape_html(s, out, false); }
void escape_attr(std::string_view s, std::string& out) { escape_html(s, out, true); }

bool is_void(const NodeRec& n) { return n.ns == Ns::Html && is_void_element(n.name); }

void start_tag(const NodeRec& n, std::string& out) {
  out += '<';
  out += n.qname;
  for (const AttrRec* a = n.doc->attr_begin(n); a != n.doc->attr_end(n); ++a) {
    out += ' ';
    out += a->name;
    out += "=\"";
    escape_attr(a->value, out);
    out += '"';
  }
  out += '>';
}

// Serializes the nodes at positions [first, last) of the pre-order array,
// which must be whole subtrees. Iterative: a stack of open elements.
void serialize_range(const DocumentImpl& doc, uint32_t first, uint32_t last, std::string& out) {
  std::vector<const NodeRec*> open;
  uint32_t i = first;
  auto close_until = [&](uint32_t pos) {
    while (!open.empty() && open.back()->end <= pos) {
      out += "</";
      out += open.back()->qname;
      out += '>';
      open.pop_back();
    }
  };
  while (i < last) {
    close_until(i);
    const NodeRec& n = doc.nodes[i];
    switch (n.type) {
      case RecType::Element:
        start_tag(n, out);
        if (is_void(n)) {
          i = n.end;
          continue;
        }
        open.push_back(&n);
        break;
      case RecType::Text:
        if (n.raw_text_parent) out += n.data;
        else escape_text(n.data, out);
        break;
      case RecType::Comment:
        out += "<!--";
        out += n.data;
        out += "-->";
        break;
      case RecType::Doctype:
        out += "<!DOCTYPE ";
        out += n.name;
        out += '>';
        break;
      case RecType::Document:
        break;
    }
    ++i;
  }
  close_until(last);
}

const NodeRec* as_rec(const void* p) { return static_cast<const NodeRec*>(p); }

}  // namespace

// ---- Node ----

NodeKind Node::kind() const {
  if (node_ == nullptr) return NodeKind::Other;
  switch (as_rec(node_)->type) {
    case RecType::Element: return NodeKind::Element;
    case RecType::Text: return NodeKind::Text;
    default: return NodeKind::Other;
  }
}

bool Node::is_html_element() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->type == RecType::Element && n->ns == Ns::Html;
}

std::string_view Node::name() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->type == RecType::Element ? n->name : std::string_view();
}

std::optional<std::string_view> Node::attr(std::string_view name) const {
  const NodeRec* n = as_rec(node_);
  if (n == nullptr) return std::nullopt;
  for (const AttrRec* a = n->doc->attr_begin(*n); a != n->doc->attr_end(*n); ++a)
    if (text::ascii_iequals(a->name, name)) return a->value;
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> Node::attrs() const {
  const NodeRec* n = as_rec(node_);
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (n == nullptr) return out;
  out.reserve(n->attr_count);
  for (const AttrRec* a = n->doc->attr_begin(*n); a != n->doc->attr_end(*n); ++a)
    out.emplace_back(a->name, a->value);
  return out;
}

std::string_view Node::text_data() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && (n->type == RecType::Text || n->type == RecType::Comment) ? n->data : std::string_view();
}

Node Node::parent() const {
  const NodeRec* n = as_rec(node_);
  return n != nullptr && n->parent ? Node(doc_, n->parent) : Node();
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  if (node_ == nullptr) return out;
  for (const NodeRec* c = DocumentImpl::first_child(*as_rec(node_)); c; c = c->next_sibling)
    out.push_back(Node(doc_, const_cast<NodeRec*>(c)));
  return out;
}

Node Node::first_child() const {
  if (node_ == nullptr) return Node();
  const NodeRec* c = DocumentImpl::first_child(*as_rec(node_));
  return c ? Node(doc_, const_cast<NodeRec*>(c)) : Node();
}

Node Node::next_sibling() const {
  if (node_ == nullptr) return Node();
  const NodeRec* c = as_rec(node_)->next_sibling;
  return c ? Node(doc_, const_cast<NodeRec*>(c)) : Node();
}

std::string Node::text() const {
  const NodeRec* n = as_rec(node_);
  if (n == nullptr) return {};
  if (n->type == RecType::Text) return std::string(n->data);
  // A small subtree is read in place; a large one is a piece of the
  // document's text, so that the texts of nested elements (each heading of
  // a page nested a thousand levels deep) do not each walk the rest.
  constexpr uint32_t SMALL_SUBTREE = 64;
  if (n->end - n->index > SMALL_SUBTREE) {
    const DocumentImpl::TextIndex& index = n->doc->text_index();
    const size_t begin = index.starts[n->index];
    return index.text.substr(begin, index.starts[n->end] - begin);
  }
  const NodeRec* nodes = n->doc->nodes.data();
  size_t size = 0;
  for (uint32_t i = n->index + 1; i < n->end; ++i)
    if (nodes[i].type == RecType::Text && !nodes[i].inert) size += nodes[i].data.size();
  std::string out;
  out.reserve(size);
  for (uint32_t i = n->index + 1; i < n->end; ++i)
    if (nodes[i].type == RecType::Text && !nodes[i].inert) out += nodes[i].data;
  return out;
}

std::string Node::inner_html() const {
  const NodeRec* n = as_rec(node_);
  std::string out;
  if (n == nullptr) return out;
  serialize_range(*n->doc, n->index + 1, n->end, out);
  return out;
}

std::string Node::outer_html() const {
  const NodeRec* n = as_rec(node_);
  std::string out;
  if (n == nullptr) return out;
  if (n->type == RecType::Document) serialize_range(*n->doc, n->index + 1, n->end, out);
  else serialize_range(*n->doc, n->index, n->end, out);
  return out;
}

// ---- Document ----

Document::Document() : impl_(std::make_unique<DocumentImpl>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

void parse_into(DocumentImpl& impl, std::string_view html, bool fragment, Scripting scripting) {
  std::string storage;
  std::string_view input = prepare_input(html, storage);
  const ParseBudget::Share share(parse_budget(), input.size());
  ParseTree parse_tree(thread_parser().myhtml);
  myhtml_tree_t* tree = parse_tree.get();
  // With scripting on the content of noscript is raw text; with it off it
  // is markup, and a noscript in the head holds only what a head may hold.
  if (scripting == Scripting::Enabled)
    tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
  else
    tree->flags = static_cast<myhtml_tree_flags>(tree->flags & ~MyHTML_TREE_FLAGS_SCRIPT);
  ParseWatch watch{input};
  myhtml_callback_before_token_done_set(tree, before_token, &watch);
  myhtml_callback_tree_node_insert_set(tree, on_node_inserted, &watch);
  // MyHTML wants a non-null pointer even for empty input.
  const char* data = input.empty() ? "" : input.data();
  if (fragment) {
    myhtml_parse_fragment(tree, MyENCODING_UTF_8, data, input.size(), MyHTML_TAG_BODY, MyHTML_NAMESPACE_HTML);
    myhtml_tree_node_t* src = tree->document;
    // The fragment's nodes are the children of the context html element.
    if (src != nullptr && src->child != nullptr) src = src->child;
    Builder(tree, impl, input, scripting).build(src ? src : tree->document, true);
  } else {
    myhtml_parse(tree, MyENCODING_UTF_8, data, input.size());
    Builder(tree, impl, input, scripting).build(tree->document, false);
  }
}

}  // namespace

Document Document::parse(std::string_view html, Scripting scripting) {
  Document doc;
  parse_into(*doc.impl_, html, false, scripting);
  return doc;
}

Document Document::parse_fragment(std::string_view html) {
  Document doc;
  parse_into(*doc.impl_, html, true, Scripting::Enabled);
  return doc;
}

Node Document::root() const { return Node(this, impl_->nodes.data()); }
Node Document::document_element() const { return impl_->html ? Node(this, impl_->html) : Node(); }
Node Document::head() const { return impl_->head ? Node(this, impl_->head) : Node(); }
Node Document::body() const { return impl_->body ? Node(this, impl_->body) : Node(); }

std::string Document::html() const {
  std::string out;
  const auto& nodes = impl_->nodes;
  serialize_range(*impl_, 1, static_cast<uint32_t>(nodes.size()), out);
  return out;
}

}  // namespace quenlow::seo_analyzer::html
