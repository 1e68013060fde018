/*
 * Builds the slug, the file name and the stored text of an artifact from call arguments, or
 * returns an error. The functions share no state and touch no files, so a caller can run them all
 * before it writes. HTML and SVG are checked on a lower-cased copy, while the text that is
 * returned keeps its own case. Raster images are validated and then wrapped in an SVG, and link
 * addresses go through curl's URL parser.
 */
#include "agent/tools/artifact_content.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "agent/tools/tool_args.hpp"
#include "core/ids.hpp"
#include "core/markup.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/secrets_encoding.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t slug_chars = 80;
constexpr std::size_t filename_bytes = 180;
constexpr std::size_t markup_chars = 2'000'000;
constexpr std::size_t image_bytes = 8 * 1024 * 1024;
constexpr int largest_side = 8192;
constexpr int default_side = 1024;

// Changes A to Z alone, so other bytes and the length stay as they are and the locale plays no
// part.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A missing argument and a blank one both come back as an empty string, so callers need a single
// test.
std::string trimmed_argument(const json& arguments, std::string_view key) {
  return std::string(trim(string_argument(arguments, key).value_or("")));
}

// Fixed patterns, compiled once: compiling them cannot fail.
const Regex& event_handler_pattern() {
  // Catches handlers that the fixed list in sanitize_svg does not name, such as onclick. It knows
  // lower case only and so has to be given lowered text.
  static const Regex pattern = *Regex::compile(R"(\bon[a-z]+\s*=)");
  return pattern;
}

const Regex& external_href_pattern() {
  static const Regex pattern = *Regex::compile(R"(href\s*=\s*['"]?http)");
  return pattern;
}

int image_side(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return default_side;
  const auto found = arguments.find(key);
  // Whole numbers only: the JSON reader keeps non-negative ones of either kind as integers.
  if (found == arguments.end() || !found->is_number_integer()) return default_side;
  if (found->is_number_unsigned()) {
    // Clamped at 64 bits before the cast, so a value too large for int gives 8192 instead of being
    // cut off; 0 gives 1.
    return static_cast<int>(
        std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, largest_side));
  }
  const std::int64_t side = found->get<std::int64_t>();
  // Negative sides take the default instead of the lower bound: -4 gives 1024.
  return side < 0 ? default_side
                  : static_cast<int>(std::clamp<std::int64_t>(side, 1, largest_side));
}

}  // namespace

Result<std::string> artifact_slug(const json& arguments, std::string_view title) {
  const std::string given = trimmed_argument(arguments, "slug");
  const bool from_slug = !given.empty();
  std::string slug;
  // Remembers that characters were dropped. The hyphen is written just before the next kept
  // character, so a run of them gives one hyphen and leading or trailing ones give none.
  bool separated = false;
  for (const char c : to_lower(from_slug ? std::string_view(given) : title)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (separated && !slug.empty()) slug += '-';
      slug += c;
      separated = false;
    } else {
      separated = true;
    }
  }
  // The cut can leave a hyphen at the end: 79 letters, a hyphen and one more letter make 81, and
  // the first 80 end in the hyphen that the loop then removes.
  if (slug.size() > slug_chars) slug.resize(slug_chars);
  while (slug.ends_with('-')) slug.pop_back();
  if (!slug.empty()) return slug;
  // A slug the caller gave is refused when nothing of it can be kept, not quietly replaced; only a
  // title falls back to a generated id.
  if (from_slug) return fail(400, "title or slug must contain letters or numbers");
  return "artifact-" + new_uuid_v4().substr(0, 8);
}

Result<std::string> safe_artifact_filename(const json& arguments) {
  const std::string name = trimmed_argument(arguments, "filename");
  // The leading dot rule also turns away "." and "..", and without a slash the name stays a single
  // path component. The length is in bytes, not characters.
  const bool safe = !name.empty() && name.size() <= filename_bytes && !name.starts_with('.') &&
                    !has_control_character(name) && name.find('/') == std::string::npos;
  if (!safe) {
    return fail(400,
                "file artifacts require a safe filename without directories or control characters");
  }
  return name;
}

bool is_html_filename(std::string_view name) {
  const auto dot = name.rfind('.');
  // The last dot decides, so archive.html.zip is not HTML, and neither is a bare .html, where the
  // dot stands first.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return extension == "htm" || extension == "html";
}

Result<std::string> check_prototype_html(std::string_view html) {
  // Counted before trimming, so blanks around the document use up part of the limit.
  if (count_scalars(html) > markup_chars) {
    return fail(400, "HTML exceeds the 2,000,000-character limit");
  }
  const std::string_view text = trim(html);
  const std::string lower = ascii_lower(text);
  if (lower.find("<html") == std::string::npos && !lower.starts_with("<!doctype html")) {
    return fail(400, "prototype content must be a complete HTML document");
  }
  return std::string(text) + "\n";
}

Result<std::string> sanitize_svg(std::string_view svg, std::string_view title) {
  const std::string_view text = trim(svg);
  const std::string lower = ascii_lower(text);
  if (lower.find("<svg") == std::string::npos) {
    return fail(400, "svg must contain an <svg> root");
  }
  static constexpr std::string_view refused[] = {
      "<script",    "<foreignobject", "javascript:", "onload=",    "onerror=", "href=\"http",
      "href='http", "url(http",       "url('http",   "url(\"http", "@import",  "xlink:href"};
  for (const std::string_view part : refused) {
    // The list is tried in order and the first match is named in the message, so onload= is
    // reported here and not as an event handler.
    if (lower.find(part) != std::string::npos) {
      return fail(400, fmt::format("svg contains unsupported content: {}", part));
    }
  }
  // A match that fails counts as a hit, so text the regex engine cannot process is refused.
  if (event_handler_pattern().is_match(lower).value_or(true)) {
    return fail(400, "svg contains unsupported content: event handler attribute");
  }
  if (external_href_pattern().is_match(lower).value_or(true)) {
    return fail(400, "svg contains unsupported content: external link");
  }
  if (count_scalars(text) > markup_chars) {
    return fail(400, "svg exceeds the 2,000,000-character limit");
  }
  if (lower.find("<title") != std::string::npos) return std::string(text) + "\n";
  const auto close = text.find('>');
  if (close == std::string_view::npos) return fail(400, "svg root is malformed");
  return fmt::format("{}<title>{}</title>{}\n", text.substr(0, close + 1), markup_escape(title),
                     text.substr(close + 1));
}

Result<std::string> raster_image_svg(const json& arguments, std::string_view title) {
  const std::string data = trimmed_argument(arguments, "data_base64");
  if (data.empty()) return fail(400, "image requires svg or data_base64");
  const std::string mime = ascii_lower(trimmed_argument(arguments, "mime_type"));
  if (mime != "image/png" && mime != "image/jpeg" && mime != "image/webp" && mime != "image/gif") {
    return fail(400, "mime_type must be image/png, image/jpeg, image/webp, or image/gif");
  }
  // Decoded just to validate and measure the image; the SVG below carries the caller's base64
  // text.
  const auto bytes = services::base64_decode(data);
  if (!bytes) return fail(400, "data_base64 is not valid base64");
  if (bytes->size() > image_bytes) return fail(400, "decoded image exceeds the 8 MiB limit");
  const int width = image_side(arguments, "width");
  const int height = image_side(arguments, "height");
  // The title is free text and has to be escaped; the mime type is one of four fixed strings, and
  // the data has passed the decoder.
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {0} {1}" width="{0}" height="{1}">)"
      R"(<title>{2}</title><image width="100%" height="100%" preserveAspectRatio="xMidYMid meet" )"
      R"(href="data:{3};base64,{4}"/></svg>)"
      "\n",
      width, height, markup_escape(title), mime, data);
}

std::string markdown_document(std::string_view title, std::string_view content) {
  const std::string_view body = trim(content);
  // A body that opens with its own top heading is kept without adding the title. "#tag" has no
  // blank after the sign, so it is treated as plain text.
  if (body.size() >= 2 && body.starts_with("# ")) return std::string(body) + "\n";
  if (body.empty()) return fmt::format("# {}\n", title);
  return fmt::format("# {}\n\n{}\n", title, body);
}

std::string link_document(std::string_view title, std::string_view url, std::string_view notes) {
  if (notes.empty()) return fmt::format("# {}\n\n[Open link]({})\n", title, url);
  return fmt::format("# {}\n\n[Open link]({})\n\n{}\n", title, url, notes);
}

Result<std::string> parse_link_url(std::string_view url) {
  const std::string refusal = "link url must be a valid http(s) URL";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  const std::string text(url);
  // curl reads a C string and would stop at an embedded zero byte, checking only the part before
  // it. No flags are passed, so an address without a scheme is an error and no scheme is guessed.
  if (!handle || text.find('\0') != std::string::npos ||
      curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return fail(400, refusal);
  }
  char* scheme = nullptr;
  char* normalised = nullptr;
  const bool read = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(handle.get(), CURLUPART_URL, &normalised, 0) == CURLUE_OK;
  // Copied before curl_free gives the buffers back; a pointer left null by a failed read becomes
  // an empty string.
  const std::string scheme_text = scheme ? scheme : "";
  std::string result = normalised ? normalised : "";
  curl_free(scheme);
  curl_free(normalised);
  // curl can parse schemes other than these two, such as ftp, so the scheme needs a check of its
  // own.
  if (!read || (scheme_text != "http" && scheme_text != "https")) return fail(400, refusal);
  return result;
}

}  // namespace vorlik::agent::tools
