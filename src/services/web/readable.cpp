/*
 * Fetches a web address and turns the reply into plain text. fetch_readable checks the address,
 * sends the request, reads a capped body, decodes it and then chooses by content type: HTML goes
 * through readable_html, JSON and other text are returned as decoded. readable_html parses the
 * page, writes the title, lets html_to_text append the body and passes the result to
 * normalise_lines. html_to_text is free to emit surplus line breaks because that last step reduces
 * them.
 */
#include "services/web/readable.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/web/html.hpp"
#include "services/web/transfer_failure.hpp"
#include "services/web/web_url.hpp"

namespace vorlik::services::web {
namespace {

// What an element adds around its content. With `skipped` set, the element and everything below it
// are dropped. The views point at string literals, so they may be kept for as long as the walk
// needs them.
struct Layout {
  bool skipped = false;
  std::string_view before;
  std::string_view after;
};

Layout layout_of(std::string_view name) {
  static constexpr std::string_view skipped[] = {"style",    "aside",  "script", "canvas",
                                                 "iframe",   "header", "footer", "noscript",
                                                 "template", "svg",    "nav",    "form"};
  static constexpr std::string_view blocks[] = {
      "p", "div", "section", "article", "main", "blockquote", "table", "tr", "ul", "ol", "br"};
  if (std::ranges::find(skipped, name) != std::end(skipped)) return {.skipped = true};
  if (std::ranges::find(blocks, name) != std::end(blocks)) return {.before = "\n", .after = "\n"};
  if (name == "h1") return {.before = "\n# ", .after = "\n"};
  if (name == "h2") return {.before = "\n## ", .after = "\n"};
  if (name == "h3" || name == "h4" || name == "h5" || name == "h6")
    return {.before = "\n### ", .after = "\n"};
  if (name == "li") return {.before = "\n- ", .after = "\n"};
  // Elements not named above, such as span, a or td, add nothing, so their text runs on: two cells
  // "a" and "b" in a row read "ab".
  return {};
}

// Line breaks in the page source become spaces, so the line breaks html_to_text writes come from
// the layout alone and a heading wrapped in the source stays on one line.
void append_flattened(std::string& out, std::string_view text) {
  for (const char c : text) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

// Lines cleaned up one by one; blank lines never follow each other, none at either end.
std::string normalise_lines(std::string_view text) {
  std::vector<std::string> kept;
  while (true) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string cleaned = collapse_white_space(line);
    // A blank line is kept only after a non-blank one or as the first line; the final trim removes
    // those at the ends. "\n\na\n\n\nb\n" keeps "", "a", "", "b", "" and ends as "a\n\nb".
    if (!cleaned.empty() || kept.empty() || !kept.back().empty())
      kept.push_back(std::move(cleaned));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += kept[i];
  }
  return std::string(trim(joined));
}

std::string node_texts(const GumboNode* element) {
  std::string text;
  std::vector<const GumboNode*> stack{element};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      text += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboVector& children = node->v.element.children;
      // Pushed last to first, so the first child is popped first and the text keeps document
      // order.
      for (unsigned int i = children.length; i > 0; --i)
        stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
  return text;
}

}  // namespace

void html_to_text(const GumboNode* element, std::string& out) {
  // One open element: its children, the next one to visit, its depth and the text owed when it
  // closes. Keeping these on a heap vector means nesting doesn't use up the call stack.
  struct Frame {
    const GumboVector* children;
    unsigned int next;
    std::size_t depth;
    std::string_view after;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const GumboNode* node, std::size_t depth) {
    // The mark replaces the whole element. No frame is pushed, so the walk goes on with the next
    // sibling.
    if (depth >= kReadableDepthLimit) {
      out += " [\u2026] ";
      return;
    }
    const Layout layout = layout_of(element_name(node));
    if (layout.skipped) return;
    out += layout.before;
    stack.push_back({&node->v.element.children, 0, depth, layout.after});
  };
  enter(element, 0);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      out += frame.after;
      stack.pop_back();
      continue;
    }
    // `next` moves on before enter() runs, because enter() may grow the stack and leave `frame`
    // dangling. Nothing may use `frame` after that call.
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
        child->type == GUMBO_NODE_CDATA) {
      append_flattened(out, child->v.text.text);
    } else if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
      enter(child, frame.depth + 1);
    }
  }
}

std::string readable_html(std::string_view html) {
  // The node pointers below lead into this document's tree, so it has to stay alive until the text
  // has been copied out.
  const HtmlDocument document(html);
  std::string out;
  if (const GumboNode* title = select_first(document.root(), Selector("head title"))) {
    const std::string text(trim(node_texts(title)));
    if (!text.empty()) out += "# " + text + "\n\n";
  }
  const GumboNode* body = select_first(document.root(), Selector("body"));
  // A frameset page has no body element, so the walk starts at html instead.
  if (body == nullptr) body = select_first(document.root(), Selector("html"));
  if (body != nullptr) html_to_text(body, out);
  return normalise_lines(out);
}

Result<std::string> fetch_readable(const HttpClient& client, std::string_view url,
                                   PeerAddresses peers, std::stop_token cancel) {
  const auto parsed = parse_web_url(url);
  if (!parsed) return fail(400, "invalid URL: " + parsed.error().message);
  // Checked before anything is sent. A bad address or scheme gives 400, while a failure on the
  // remote side gives 502.
  if (parsed->scheme != "https" && parsed->scheme != "http")
    return fail(400, "unsupported URL scheme: " + parsed->scheme);

  HttpRequest request{
      .url = parsed->text,
      .headers = {{"User-Agent",
                   "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, "
                   "like Gecko) Chrome/137.0.0.0 Safari/537.36"},
                  {"Accept",
                   "text/html,application/xhtml+xml,application/json;q=0.9,text/*;q=0.8,*/"
                   "*;q=0.5"},
                  {"Accept-Language", "en-US,en;q=0.9"}},
      .timeout = std::chrono::seconds(8),
      .peers = peers,
  };
  auto response = client.send(request, cancel);
  if (!response) return std::unexpected(transfer_failure("request failed", response.error()));
  if (response->status() < 200 || response->status() > 299)
    return fail(502, fmt::format("HTTP {}", response->status()));

  std::string content_type;
  // A missing header, or one with bytes other than tab and printable ASCII, leaves content_type
  // empty, which is treated as text below. Lower-casing lets "Text/Plain" match.
  if (const auto header = response->header("content-type");
      header && std::ranges::all_of(*header, [](unsigned char c) {
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
      })) {
    content_type = to_lower(*header);
  }

  std::string body;
  while (body.size() < kReadableBodyLimit) {
    auto chunk = response->next_chunk(cancel);
    if (!chunk) return std::unexpected(transfer_failure("read failed", chunk.error()));
    if (!*chunk) break;
    // Takes just what still fits: with 1,999,000 bytes read, a chunk of 4,096 adds 1,000 and ends
    // the loop. An oversized body is cut, not refused.
    body.append(**chunk, 0, kReadableBodyLimit - body.size());
  }
  // Decoded after the cut, which may fall inside a character; the lossy decoder replaces the
  // broken rest instead of failing.
  std::string text = decode_utf8_lossy(body);

  // Has to come before the text check, since "text/html" also starts with "text/" and would be
  // returned as raw markup.
  if (content_type.find("text/html") != std::string::npos ||
      content_type.find("application/xhtml") != std::string::npos) {
    return readable_html(text);
  }
  if (content_type.find("json") != std::string::npos || content_type.empty() ||
      content_type.starts_with("text/")) {
    return text;
  }
  return fail(502, "unsupported content type: " + content_type);
}

}  // namespace vorlik::services::web
