#pragma once

#include <gumbo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pages from the web, parsed with gumbo and queried with a small CSS selector matcher. Every walk
// over a tree is iterative: pages can nest as deep as they like.
namespace vorlik::services::web {

// Start tags that would nest deeper than this are left out before parsing: the parser's time and
// memory grow with the square of the nesting, and its tree is freed recursively.
inline constexpr std::size_t kMaxParsedNesting = 300;

// `html` with every start tag (and its end tag) that would open an element deeper than
// `max_depth` removed; their contents stay. Counted as a parser nests: void elements open
// nothing, an end tag closes up to the open element of its name, raw text is not markup.
std::string bound_nesting(std::string_view html, std::size_t max_depth = kMaxParsedNesting);

// A whole document, parsed after `bound_nesting`.
class HtmlDocument {
 public:
  explicit HtmlDocument(std::string_view html);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  const GumboNode* root() const;

 private:
  std::string text_;
  GumboOutput* output_;
};

// The element's local name in lower case.
std::string element_name(const GumboNode* element);
std::optional<std::string_view> attribute(const GumboNode* element, std::string_view name);

// Compound selectors (tag, .class, #id, [attr], [attr="v"], [attr^="v"]) joined by descendant
// (space) and child (">") combinators.
class Selector {
 public:
  explicit Selector(std::string_view text);
  bool matches(const GumboNode* element) const;

  struct AttributeTest {
    enum class Kind { present, equals, prefix } kind = Kind::present;
    std::string name;
    std::string value;
  };
  struct Compound {
    std::string tag;
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;
    // How this part relates to the part before it.
    bool child_of_previous = false;
  };

 private:
  bool matches_from(const GumboNode* element, std::size_t part) const;
  std::vector<Compound> parts_;
};

// Every element below `scope` (not `scope` itself) that matches, in document order.
std::vector<const GumboNode*> select_all(const GumboNode* scope, const Selector& selector);
const GumboNode* select_first(const GumboNode* scope, const Selector& selector);

// The texts below the element joined with spaces, white space collapsed and trimmed.
std::string element_text(const GumboNode* element);

}  // namespace vorlik::services::web
