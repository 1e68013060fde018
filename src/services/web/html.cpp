/*
 * Turns page text into a gumbo tree and answers selector and text queries on it. The text first
 * passes through bound_nesting, which copies it tag by tag and leaves out start tags that would
 * nest too deep; HtmlDocument then parses the result and owns both text and tree. Nodes and
 * attribute views handed out point into that document, so they must not outlive it. The select
 * functions and element_text share walk_below, while Selector tests a node by climbing its parents
 * from the last part back to the first.
 */
#include "services/web/html.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/text.hpp"

namespace vorlik::services::web {
namespace {

// Vertical tab does not count as a space here, unlike with std::isspace.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char holding a non-ASCII byte can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_void_element(std::string_view name) {
  static constexpr std::string_view names[] = {"area", "base",  "br",     "col",    "embed",
                                               "hr",   "img",   "input",  "keygen", "link",
                                               "meta", "param", "source", "track",  "wbr"};
  return std::ranges::find(names, name) != std::end(names);
}

// Elements whose contents the parser reads as text up to their own end tag.
bool is_raw_text_element(std::string_view name) {
  static constexpr std::string_view names[] = {"script", "style",  "textarea", "title",
                                               "xmp",    "iframe", "noembed",  "noframes"};
  return std::ranges::find(names, name) != std::end(names);
}

// `from` must not exceed the text's size. Case is ignored so that "</SCRIPT" ends a "<script>";
// the result is an index into the whole text, or npos.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 needle.begin(), needle.end(), [](char a, char b) {
                                   return std::tolower(static_cast<unsigned char>(a)) ==
                                          std::tolower(static_cast<unsigned char>(b));
                                 });
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
}

// The end of the tag that starts at `at` (just past its ">"), quoted attribute values skipped.
std::size_t tag_end(std::string_view html, std::size_t at) {
  // Holds the quote character that opened the current value, or 0 outside quotes. In <div
  // title='a>b'> the first ">" is passed over because the single quote is still open. A tag that
  // never closes runs to the end of the text.
  char quote = 0;
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// `at` is the first character of the name, past "<" or "</". Stopping at "/" makes "<br/>" yield
// "br".
std::string tag_name_at(std::string_view html, std::size_t at) {
  std::size_t end = at;
  while (end < html.size() && !is_ascii_space(html[end]) && html[end] != '>' && html[end] != '/')
    ++end;
  return ascii_lower(html.substr(at, end - at));
}

// Template nodes keep their data in v.element just as ordinary elements do, so both types may be
// read through it.
bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Null for text, comment and similar nodes: they use another member of the union `v`, so reading a
// child list from them would be invalid.
const GumboVector* children_of(const GumboNode* node) {
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  if (is_element(node)) return &node->v.element.children;
  return nullptr;
}

// Visits every node below `scope` in document order; `visit` answers whether to enter a node's
// children.
template <typename Visit>
void walk_below(const GumboNode* scope, Visit&& visit) {
  struct Frame {
    const GumboVector* children;
    unsigned int next;
  };
  std::vector<Frame> stack;
  if (const GumboVector* children = children_of(scope)) stack.push_back({children, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      stack.pop_back();
      continue;
    }
    // The index advances before anything is pushed, because push_back may reallocate the stack and
    // leave `frame` dangling. When the walk returns to this frame it goes on with the next
    // sibling.
    const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    if (visit(node)) {
      if (const GumboVector* children = children_of(node)) stack.push_back({children, 0});
    }
  }
}

// Compares whole tokens, so "b_algo" is found in "b_algo x" but not in "b_algox".
bool has_class(const GumboNode* element, std::string_view wanted) {
  const auto classes = attribute(element, "class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && is_ascii_space(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_ascii_space(rest[end])) ++end;
    // The `end > start` test keeps the empty token left by trailing white space from counting as a
    // class.
    if (rest.substr(start, end - start) == wanted && end > start) return true;
    rest.remove_prefix(end);
  }
  return false;
}

// Every condition present must hold, and an empty tag or id sets none. The tag is compared in
// lower case on both sides, while ids, classes and attribute values are case-sensitive.
bool matches_compound(const GumboNode* element, const Selector::Compound& part) {
  if (!is_element(element)) return false;
  if (!part.tag.empty() && element_name(element) != part.tag) return false;
  if (!part.id.empty()) {
    const auto id = attribute(element, "id");
    if (!id || *id != part.id) return false;
  }
  for (const auto& wanted : part.classes) {
    if (!has_class(element, wanted)) return false;
  }
  for (const auto& test : part.attributes) {
    const auto value = attribute(element, test.name);
    if (!value) return false;
    using Kind = Selector::AttributeTest::Kind;
    if (test.kind == Kind::equals && *value != test.value) return false;
    if (test.kind == Kind::prefix && !value->starts_with(test.value)) return false;
  }
  return true;
}

}  // namespace

std::string bound_nesting(std::string_view html, std::size_t max_depth) {
  std::string out;
  // The output only ever copies input characters, so it cannot outgrow this reservation.
  out.reserve(html.size());
  // Names of the kept elements still open, outermost first; its size is the current depth and
  // never exceeds max_depth.
  std::vector<std::string> open;
  // Per name, how many start tags were left out and still await an end tag to leave out with them.
  std::unordered_map<std::string, std::size_t> left_out;
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t lt = html.find('<', at);
    // A "<" as the very last character cannot start a tag, so the rest is plain text.
    if (lt == std::string_view::npos || lt + 1 >= html.size()) {
      out.append(html.substr(at));
      break;
    }
    out.append(html.substr(at, lt - at));
    const char next = html[lt + 1];
    // Comments are copied whole, so tags written inside them affect neither the depth nor the
    // counts. One that is not closed takes the rest of the text.
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t close = html.find("-->", lt + 4);
      const std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
      out.append(html.substr(lt, end - lt));
      at = end;
    } else if (next == '!' || next == '?') {
      const std::size_t close = html.find('>', lt);
      const std::size_t end = close == std::string_view::npos ? html.size() : close + 1;
      out.append(html.substr(lt, end - lt));
      at = end;
    } else if (next == '/' && lt + 2 < html.size() &&
               std::isalpha(static_cast<unsigned char>(html[lt + 2]))) {
      const std::string name = tag_name_at(html, lt + 2);
      const std::size_t end = tag_end(html, lt);
      // Searching from the innermost element outwards pairs the end tag with the nearest open
      // element of its name.
      const auto found = std::find(open.rbegin(), open.rend(), name);
      if (found != open.rend()) {
        // base() of a reverse iterator points one past its element, hence std::prev. With div, p,
        // b open, "</p>" removes p and b and leaves div.
        open.erase(std::prev(found.base()), open.end());
        out.append(html.substr(lt, end - lt));
      } else if (auto dropped = left_out.find(name);
                 dropped != left_out.end() && dropped->second > 0) {
        // Open elements are looked up first, so for three nested divs and a bound of 2 the first
        // two end tags are kept and the third is dropped here. The output stays balanced although
        // the dropped end tag is not the one written for the dropped start tag.
        --dropped->second;
      } else {
        // A stray end tag with no counterpart stays in, for the parser to deal with.
        out.append(html.substr(lt, end - lt));
      }
      at = end;
    } else if (std::isalpha(static_cast<unsigned char>(next))) {
      std::string name = tag_name_at(html, lt + 1);
      const std::size_t end = tag_end(html, lt);
      // These elements are never pushed onto `open`. The copy stops in front of the end tag, which
      // the next round then handles as a stray one and keeps. Nothing ends "plaintext", so it
      // takes the rest of the text.
      if (is_raw_text_element(name) || name == "plaintext") {
        const std::size_t close = name == "plaintext" ? std::string_view::npos
                                                      : find_ignoring_case(html, "</" + name, end);
        const std::size_t stop = close == std::string_view::npos ? html.size() : close;
        out.append(html.substr(lt, stop - lt));
        at = stop;
        continue;
      }
      if (is_void_element(name)) {
        out.append(html.substr(lt, end - lt));
      } else if (open.size() >= max_depth) {
        // Only the tag itself is skipped; scanning goes on right behind it, so the contents are
        // still copied and checked.
        ++left_out[name];
      } else {
        open.push_back(std::move(name));
        out.append(html.substr(lt, end - lt));
      }
      at = end;
    } else {
      // Covers text such as "a < b". Just the "<" is consumed, so a real tag right after it is
      // still seen.
      out += '<';
      at = lt + 1;
    }
  }
  return out;
}

// The parser is given text_, not the argument: gumbo keeps pointers into the source buffer
// (original_tag, for one), so the buffer has to live as long as the tree. The caller's `html` may
// go away after construction.
HtmlDocument::HtmlDocument(std::string_view html) : text_(bound_nesting(html)) {
  GumboOptions options = kGumboDefaultOptions;
  // Each recorded error copies the stack of open elements.
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, text_.data(), text_.size());
}

HtmlDocument::~HtmlDocument() {
  // The default options fit here because the constructor changed only max_errors, so the allocator
  // functions are the same. The tree is freed before text_, which is destroyed after this body.
  gumbo_destroy_output(&kGumboDefaultOptions, output_);
}

const GumboNode* HtmlDocument::root() const {
  return output_->document;
}

// Gives an empty string for nodes that are not elements. Tags gumbo does not know have no
// normalized name, so theirs is cut out of the original source text and lowered.
std::string element_name(const GumboNode* element) {
  if (!is_element(element)) return {};
  const GumboElement& data = element->v.element;
  if (data.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(data.tag);
  GumboStringPiece piece = data.original_tag;
  gumbo_tag_from_original_text(&piece);
  return ascii_lower(std::string_view(piece.data, piece.length));
}

// An absent attribute gives nullopt, a present one without a value an empty view. The name is
// compared exactly, so pass it in lower case, as gumbo stores HTML attribute names.
std::optional<std::string_view> attribute(const GumboNode* element, std::string_view name) {
  if (!is_element(element)) return std::nullopt;
  const GumboVector& attributes = element->v.element.attributes;
  for (unsigned int i = 0; i < attributes.length; ++i) {
    const auto* held = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (held->name == name) return std::string_view(held->value);
  }
  return std::nullopt;
}

Selector::Selector(std::string_view text) {
  Compound part;
  bool child = false;
  bool started = false;
  // Ends the current compound, if one was begun. The early return must leave `child` alone: in "ol
  // > li" the space after ">" calls flush with nothing started, and the flag has to last until
  // "li" is stored. A leading ">" has no part to refer to and is ignored.
  const auto flush = [&] {
    if (!started) return;
    part.child_of_previous = child && !parts_.empty();
    parts_.push_back(std::move(part));
    part = Compound{};
    child = false;
    started = false;
  };
  // Advances the caller's position past the name and returns it; the name is empty if no name
  // character stands there.
  const auto read_name = [&](std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) ||
                                text[at] == '-' || text[at] == '_'))
      ++at;
    return std::string(text.substr(start, at - start));
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (is_ascii_space(c)) {
      flush();
      ++at;
    } else if (c == '>') {
      flush();
      child = true;
      ++at;
    } else if (c == '.') {
      ++at;
      part.classes.push_back(read_name(at));
      started = true;
    } else if (c == '#') {
      ++at;
      part.id = read_name(at);
      started = true;
    } else if (c == '[') {
      ++at;
      AttributeTest test;
      test.name = read_name(at);
      if (at < text.size() && text[at] == '^') {
        test.kind = AttributeTest::Kind::prefix;
        ++at;
      }
      if (at < text.size() && text[at] == '=') {
        // A "^" has already set the kind to prefix, which must survive the "=". So [href^="http"]
        // stays a prefix test, while [id="x"] turns from present into equals.
        if (test.kind == AttributeTest::Kind::present) test.kind = AttributeTest::Kind::equals;
        ++at;
        // The value must be quoted: whichever character follows "=" is taken as the quote and
        // searched for again as the closing one.
        const char quote = at < text.size() ? text[at] : 0;
        const std::size_t close = text.find(quote, at + 1);
        test.value = std::string(text.substr(at + 1, close - at - 1));
        at = close + 1;
      }
      at = text.find(']', at) + 1;
      part.attributes.push_back(std::move(test));
      started = true;
    } else {
      part.tag = ascii_lower(read_name(at));
      started = true;
    }
  }
  flush();
}

// The emptiness check comes first because size() - 1 would wrap around for a selector without
// parts.
bool Selector::matches(const GumboNode* element) const {
  return !parts_.empty() && matches_from(element, parts_.size() - 1);
}

// Tests this part on the element, then looks for an ancestor that satisfies all earlier parts.
// Trying further ancestors after a failure matters for "div > p b": the nearest p may not sit
// directly in a div while an outer one does. The recursion is only as deep as the selector has
// parts. The climb does not stop at a query's scope, so ancestors above the scope can satisfy
// earlier parts.
bool Selector::matches_from(const GumboNode* element, std::size_t part) const {
  if (!matches_compound(element, parts_[part])) return false;
  if (part == 0) return true;
  const bool child = parts_[part].child_of_previous;
  for (const GumboNode* up = element->parent; up != nullptr && is_element(up); up = up->parent) {
    if (matches_from(up, part - 1)) return true;
    // For a child combinator only the direct parent counts, so the climb ends after one try.
    if (child) return false;
  }
  return false;
}

std::vector<const GumboNode*> select_all(const GumboNode* scope, const Selector& selector) {
  std::vector<const GumboNode*> found;
  walk_below(scope, [&](const GumboNode* node) {
    if (selector.matches(node)) found.push_back(node);
    return true;
  });
  return found;
}

const GumboNode* select_first(const GumboNode* scope, const Selector& selector) {
  const GumboNode* found = nullptr;
  walk_below(scope, [&](const GumboNode* node) {
    if (found == nullptr && selector.matches(node)) found = node;
    // Once a node is found no further children are entered; the siblings still on the stack are
    // merely stepped over.
    return found == nullptr;
  });
  return found;
}

std::string element_text(const GumboNode* element) {
  std::string joined;
  walk_below(element, [&](const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      // The space goes between any two text nodes, even inside one word: <b>Wiki</b>pedia becomes
      // "Wiki pedia".
      if (!joined.empty()) joined += ' ';
      joined += node->v.text.text;
    }
    return true;
  });
  return collapse_white_space(joined);
}

}  // namespace vorlik::services::web
