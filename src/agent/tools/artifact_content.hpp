#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

// What a create_artifact call stores, decided before anything touches the disk: the slug, the
// file name, and the exact text of each kind, with unsafe or malformed content refused. Every
// refusal is a 400 whose message is the text that follows "Error: ".
namespace vorlik::agent::tools {

// From the `slug` argument when it has letters or digits to keep, else from the title: lower
// case a–z and 0–9 joined by single hyphens, at most 80 characters. A title with nothing to
// keep gets "artifact-" and eight random hexadecimal digits.
Result<std::string> artifact_slug(const json& arguments, std::string_view title);

// The trimmed `filename` argument: one name, not hidden, no control characters, ≤ 180 bytes.
Result<std::string> safe_artifact_filename(const json& arguments);

bool is_html_filename(std::string_view name);

// A whole HTML document (an <html> tag, or a doctype first), trimmed, with one line break added.
Result<std::string> check_prototype_html(std::string_view html);

// An SVG with no scripts, event handlers or outside references, given a <title> when it has none.
Result<std::string> sanitize_svg(std::string_view svg, std::string_view title);

// A PNG, JPEG, WebP or GIF (`data_base64`, `mime_type`, `width`, `height`) wrapped in an SVG.
Result<std::string> raster_image_svg(const json& arguments, std::string_view title);

std::string markdown_document(std::string_view title, std::string_view content);
std::string link_document(std::string_view title, std::string_view url, std::string_view notes);

// An absolute http or https URL in its parsed, normalised form.
Result<std::string> parse_link_url(std::string_view url);

}  // namespace vorlik::agent::tools
