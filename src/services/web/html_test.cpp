/*
 * Checks nesting limits, selector matching and text extraction on small inline pages, plus one set
 * of very large generated ones. The expected values pin down behaviour that callers depend on,
 * such as which end tags survive and where spaces appear in joined text.
 */
#include "services/web/html.hpp"

#include <gtest/gtest.h>

#include <string>

#include "services/web/web_test_support.hpp"

namespace vorlik::services::web {
namespace {

// Tags beyond the bound go, with their end tags; the text stays, and what the parser would not
// nest (void elements, raw text, stray end tags) is not counted.
TEST(HtmlNesting, LeavesOutOnlyWhatNestsTooDeep) {
  struct Case {
    std::string html;
    std::size_t bound;
    std::string kept;
  };
  // In the first case the two kept divs use up the first two end tags, so the last one is dropped.
  // In the fourth no span was left out, so both stray end tags stay. In the fifth the quoted ">"
  // must not end the div's tag, and the span goes because one div already fills the bound.
  const Case cases[] = {
      {"<div><div><div>x</div></div></div>", 2, "<div><div>x</div></div>"},
      {"<p><br><img src=a><b>x</b></p>", 2, "<p><br><img src=a><b>x</b></p>"},
      {"<div><script>if (a<b) { '<div><div>' }</script><i>y</i></div>", 2,
       "<div><script>if (a<b) { '<div><div>' }</script><i>y</i></div>"},
      {"<div></span></span><div><div>z", 2, "<div></span></span><div>z"},
      {"<div title='a>b'><span>q</span></div>", 1, "<div title='a>b'>q</div>"},
      {"<!-- <div><div> --><div>x</div>", 1, "<!-- <div><div> --><div>x</div>"},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_nesting(c.html, c.bound), c.kept) << c.html;
}

TEST(HtmlNesting, AHugeChainOfNestedElementsParsesShallow) {
  for (const std::string_view tag : {"<span>", "<div>", "<table><tr><td>"}) {
    // About 2 MiB of start tags without end tags, some 350,000 for "<span>", so the open elements
    // only accumulate.
    const std::string html = repeated(tag, (2u << 20) / tag.size());
    const HtmlDocument document(html);
    std::size_t depth = 0;
    for (const GumboNode* node = document.root(); node != nullptr;) {
      const GumboVector& children =
          node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
      node = nullptr;
      // Going backwards picks the last element child, which leads from html into body and not into
      // head.
      for (unsigned int i = children.length; i > 0; --i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i - 1]);
        if (child->type == GUMBO_NODE_ELEMENT) {
          node = child;
          ++depth;
          break;
        }
      }
    }
    // The bound counts tags in the source, but the parser adds elements: html and body at the top
    // and a tbody in each table. For the table chain 300 kept tags are 100 rounds of four levels,
    // about 402 in all, under the limit of 608.
    EXPECT_LT(depth, 2 * kMaxParsedNesting + 8) << tag;
  }
}

TEST(HtmlSelector, MatchesCompoundsAndCombinators) {
  const HtmlDocument document(R"(
    <ol id="b_results"><li class="b_algo x"><h2><a href="/a">A</a></h2></li>
      <li><ul><li class="b_algo">nested</li></ul></li></ol>
    <div class="snippet" data-type="web"><a href="/rel">r</a><a href="https://e">e</a></div>
    <div class="snippet" data-type="news"></div>)");
  const auto direct = select_all(document.root(), Selector("ol#b_results > li.b_algo"));
  ASSERT_EQ(direct.size(), 1U);
  EXPECT_EQ(element_text(direct[0]), "A");
  // With a space in place of ">" the item in the inner list matches too, since the outer list is
  // one of its ancestors.
  EXPECT_EQ(select_all(document.root(), Selector("ol#b_results li.b_algo")).size(), 2U);
  const auto web = select_all(document.root(), Selector(".snippet[data-type=\"web\"]"));
  ASSERT_EQ(web.size(), 1U);
  const GumboNode* link = select_first(web[0], Selector("a[href^=\"http\"]"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(attribute(link, "href"), "https://e");
  EXPECT_EQ(select_first(document.root(), Selector("h2 a.missing")), nullptr);
}

TEST(HtmlText, JoinsTextNodesWithSpacesAndCollapsesWhiteSpace) {
  const HtmlDocument document(
      "<a id=x>  Foo\n<span>Bar</span></a><p id=y><b>Wiki</b>pedia</p>"
      "<h2 id=z> \n </h2>");
  // The line break inside "Foo\n" and the space added between the two text nodes collapse into
  // one.
  EXPECT_EQ(element_text(select_first(document.root(), Selector("#x"))), "Foo Bar");
  EXPECT_EQ(element_text(select_first(document.root(), Selector("#y"))), "Wiki pedia");
  // An element holding only white space gives an empty string, which the hits functions take as a
  // missing title.
  EXPECT_EQ(element_text(select_first(document.root(), Selector("#z"))), "");
}

}  // namespace
}  // namespace vorlik::services::web
