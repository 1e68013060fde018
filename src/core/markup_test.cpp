/*
 * Checks that the five markup characters become entities and that the bytes of a UTF-8 character
 * pass unchanged.
 */
#include "core/markup.hpp"

#include <gtest/gtest.h>

namespace vorlik {
namespace {

TEST(Markup, EscapeIsSafeInContentAndQuotedAttributes) {
  EXPECT_EQ(markup_escape(R"(<a href="x" title='y'>&</a>)"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(markup_escape("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace vorlik
