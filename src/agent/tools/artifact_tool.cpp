/*
 * Stores artifacts in a folder, either for a create_artifact tool call or for fenced JSON blocks
 * found in a reply. Both ways meet in exec_create_artifact, which checks the title, derives the
 * slug, builds the content for the kind and only then opens the folder and replaces the file.
 * Outcomes travel as plain text: failures begin with "Error:", and save_artifact_blocks relies on
 * that prefix to tell them from successes. The stop token is checked on entry and handed on to the
 * file write.
 */
#include "agent/tools/artifact_tool.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <vector>

#include "agent/tools/artifact_content.hpp"
#include "agent/tools/replace_file.hpp"
#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/json_read.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/artifacts_store.hpp"
#include "services/secrets_encoding.hpp"

namespace vorlik::agent::tools {
namespace {

constexpr std::size_t title_chars = 200;
constexpr std::size_t content_chars = 2'000'000;
constexpr std::size_t file_bytes = 32 * 1024 * 1024;
// Carries the same prefix as the other failures, so save_artifact_blocks counts an aborted call as
// an error.
constexpr std::string_view aborted = "Error: artifact creation aborted";

// Feeds both the enum in the tool's parameters and the check in build_artifact, so the two cannot
// drift apart. The size is spelled out and has to grow with a new kind.
constexpr std::array<std::string_view, 11> tool_kinds{"prototype", "prompt", "document", "link",
                                                      "image",     "file",   "brief",    "memo",
                                                      "research",  "plan",   "prd"};

// What one call stores: the kind it reports, where the file lies in the artifacts folder, and
// its bytes.
struct Artifact {
  std::string kind;
  std::string relative;
  std::string bytes;
};

std::string trimmed(const json& arguments, std::string_view key) {
  return std::string(trim(string_argument(arguments, key).value_or("")));
}

Result<std::string> markdown_content(const json& arguments) {
  std::string content = trimmed(arguments, "content");
  if (count_scalars(content) > content_chars) {
    return fail(400, "content exceeds the 2,000,000-character limit");
  }
  return content;
}

Result<Artifact> prototype(const json& arguments, const std::string& slug) {
  // Missing content becomes empty text, which the check refuses as an incomplete document, so it
  // needs no test of its own.
  std::string html = TRY(check_prototype_html(string_argument(arguments, "content").value_or("")));
  // The path depends on the slug alone, so a second call with the same slug replaces the page.
  return Artifact{"prototype", slug + "/index.html", std::move(html)};
}

Result<Artifact> file_artifact(const json& arguments, const std::string& slug) {
  const std::string name = TRY(safe_artifact_filename(arguments));
  // An HTML name turns the call into a prototype: page.html with the slug demo is stored as
  // demo/index.html and reported as a prototype. On that way only content is read, not
  // data_base64.
  if (is_html_filename(name)) return prototype(arguments, slug);
  std::string bytes;
  const auto data = string_argument(arguments, "data_base64");
  const auto content = string_argument(arguments, "content");
  // Blank data counts as absent and gives way to content; when both are filled, the data wins.
  if (data && !trim(*data).empty()) {
    const auto decoded = services::base64_decode(trim(*data));
    if (!decoded) return fail(400, "data_base64 is not valid base64");
    bytes.assign(decoded->begin(), decoded->end());
  } else if (content) {
    // Taken without trimming, because a file has to keep its exact bytes.
    bytes = *content;
  } else {
    return fail(400, "file requires content or data_base64");
  }
  if (bytes.size() > file_bytes) return fail(400, "file exceeds the 32 MiB limit");
  // The file name decides the path and the slug plays no part, so two calls with the same name
  // write the same file.
  return Artifact{"file", "files/" + name, std::move(bytes)};
}

Result<Artifact> build_artifact(const std::string& kind, const json& arguments,
                                const std::string& title, const std::string& slug) {
  // These two kinds set their own paths; the others get theirs from the store by kind and slug at
  // the end.
  if (kind == "prototype") return prototype(arguments, slug);
  if (kind == "file") return file_artifact(arguments, slug);
  if (std::ranges::find(tool_kinds, kind) == tool_kinds.end()) {
    return fail(400, "unsupported artifact kind");
  }
  std::string text;
  if (kind == "link") {
    const std::string url = TRY(parse_link_url(trimmed(arguments, "url")));
    const std::string notes = TRY(markdown_content(arguments));
    text = link_document(title, url, notes);
  } else if (kind == "image") {
    const std::string svg = trimmed(arguments, "svg");
    // SVG markup takes precedence, and the raster data is looked at only when there is none.
    text = TRY(svg.empty() ? raster_image_svg(arguments, title) : sanitize_svg(svg, title));
  } else {
    // Every kind left at this point is a Markdown one, such as prompt, memo or plan, because the
    // list check has already turned unknown names away.
    text = markdown_document(title, TRY(markdown_content(arguments)));
  }
  return Artifact{kind, TRY(services::artifact_relative_path(kind, slug)), std::move(text)};
}

json artifact_parameters() {
  auto described = [](std::string_view type, std::string_view description) {
    return json{{"type", type}, {"description", description}};
  };
  // A hint to the caller, not a check: a larger side is clamped to 8192 when the image is built,
  // and a negative one takes the default.
  const json side{{"type", "integer"}, {"minimum", 1}, {"maximum", 8192}};
  json kinds = json::array();
  for (const auto kind : tool_kinds) kinds.push_back(std::string(kind));
  // A braced list becomes a JSON object only when each element is itself a pair that starts with a
  // string, so the two names under "required" form an array.
  return json{
      {"type", "object"},
      {"required", {"kind", "title"}},
      {"properties",
       {{"kind", {{"type", "string"}, {"enum", std::move(kinds)}}},
        {"title", described("string", "Human-readable artifact title")},
        {"slug", described("string", "Optional stable kebab-case id; defaults from title")},
        {"filename",
         described("string",
                   "Required for kind=file. Exact safe filename including extension, such as "
                   "report.pdf, data.csv, or workbook.xlsx. HTML visual work should use "
                   "kind=prototype instead.")},
        {"content",
         described("string",
                   "Complete self-contained HTML for prototypes, Markdown body for semantic kinds, "
                   "optional notes for links, or exact bytes-as-text for a text file artifact")},
        {"url", described("string", "Required http(s) URL for link artifacts")},
        {"svg", described("string", "Safe standalone SVG markup for an image artifact")},
        {"data_base64",
         described("string", "Base64 bytes for an image or any binary file artifact")},
        {"mime_type",
         described("string",
                   "Media type for raster image data; optional metadata for file artifacts")},
        {"width", side},
        {"height", side}}}};
}

const Regex& artifact_block_pattern() {
  // The lazy group ends at the first closing fence, so a body that contains three backticks is cut
  // off there.
  static const Regex pattern =
      *Regex::compile(R"(```vorlik-artifact\s*(.*?)\s*```)", {.dot_matches_new_line = true});
  return pattern;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

std::string exec_create_artifact(const std::filesystem::path& artifacts_folder,
                                 const json& arguments, std::stop_token abort) {
  if (abort.stop_requested()) return std::string(aborted);
  std::string kind = trimmed(arguments, "kind");
  // The kinds are compared in lower case, so "Memo" is accepted as "memo".
  for (char& c : kind) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string title = trimmed(arguments, "title");
  if (title.empty()) return "Error: title must not be empty";
  if (count_scalars(title) > title_chars) return "Error: title exceeds the 200-character limit";
  auto slug = artifact_slug(arguments, title);
  if (!slug) return "Error: " + slug.error().message;
  auto artifact = build_artifact(kind, arguments, title, *slug);
  if (!artifact) return "Error: " + artifact.error().message;

  // Splits at the last slash: demo/index.html gives the folder demo and the file index.html. The
  // split counts on the path having a slash.
  const auto cut = artifact->relative.rfind('/');
  const std::string folder_name = artifact->relative.substr(0, cut);
  const std::string file_name = artifact->relative.substr(cut + 1);
  // Reached only after the slug and the content have passed their checks, so a refused call leaves
  // no new folder behind.
  auto folder = make_managed_folder(artifacts_folder, folder_name);
  if (!folder) {
    return "Error: cannot create artifact directory: " +
           file_error_text(folder.error(), folder_name);
  }
  struct stat existing {};
  // Asked before the write, since afterwards the file would exist in either case. The lookup goes
  // through the open folder, and a symbolic link counts as itself, not as its target. The answer
  // only picks between "Created" and "Updated".
  const bool exists =
      ::fstatat(folder->fd.get(), file_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // The flag in the error separates a stop request from a real write failure, which is reported
  // with its cause.
  if (auto written = replace_file_in(*folder, file_name, artifact->bytes, abort); !written) {
    if (written.error().aborted) return std::string(aborted);
    return "Error: cannot write artifact: " + written.error().message;
  }
  return fmt::format("{} {} artifact '{}' at {}", exists ? "Updated" : "Created", artifact->kind,
                     title, path_to_text(artifacts_folder / artifact->relative));
}

ToolDefinition create_artifact_tool(const std::filesystem::path& artifacts_folder,
                                    std::stop_token abort) {
  return ToolDefinition{
      .description =
          "Create or update a durable artifact linked to the current project and run. Use "
          "kind=prototype with a complete self-contained HTML document for mocks, dashboards, "
          "diagrams, reports, and other browser-viewable visual work; it opens in Vorlik's "
          "embedded artifact browser. Use kind=image for SVG or raster images. Use kind=file only "
          "for other text or binary formats. Founder roles must save their documented deliverable "
          "with the matching brief, memo, research, plan, or prd kind and a stable slug.",
      .parameters = artifact_parameters(),
      .name = "create_artifact",
      .executor =
          [artifacts_folder, abort](const json& arguments) {
            // The callback holds its own copies of the path and the stop token, because it is
            // called after this function has returned.
            return exec_create_artifact(artifacts_folder, arguments, abort);
          },
  };
}

// Cuts every block out of the reply and runs it like a tool call. The text around the blocks is
// what comes back; the success lines take its place only when nothing else is left, and errors are
// added in both cases.
std::string save_artifact_blocks(const std::filesystem::path& artifacts_folder,
                                 std::string_view reply, std::stop_token abort) {
  const auto matches = artifact_block_pattern().find_all(reply);
  // When the search itself fails, the reply goes back with its blocks still in it and nothing is
  // saved.
  if (!matches) return std::string(trim(reply));
  std::string kept;
  std::vector<std::string> saved;
  std::vector<std::string> errors;
  std::size_t from = 0;
  for (const auto& match : *matches) {
    // Keeps the text between the previous block and this one. The position moves on before the
    // JSON is parsed, so a block with invalid JSON is cut out too.
    kept.append(reply.substr(from, match.span().begin - from));
    from = match.span().end;
    const auto body = match.group(reply, 1).value_or("");
    auto arguments = parse_json<json>(body);
    if (!arguments) {
      errors.push_back("invalid artifact JSON: " + json_error_text(arguments.error()));
      continue;
    }
    // One failing block does not stop the rest; after a stop request each remaining block returns
    // the aborted message.
    std::string answer = exec_create_artifact(artifacts_folder, *arguments, abort);
    if (answer.starts_with("Error:")) {
      const auto prefix = answer.find("Error: ");
      // Skips the seven characters of "Error: ", since the joined line below has its own opening
      // words.
      errors.push_back(prefix == std::string::npos ? answer : answer.substr(prefix + 7));
    } else {
      saved.push_back(std::move(answer));
    }
  }
  // Adds the text after the last block, or the whole reply when no block was found.
  kept.append(reply.substr(from));
  std::string text(trim(kept));
  if (text.empty()) text = joined(saved, "\n");
  if (!errors.empty()) {
    if (!text.empty()) text += "\n\n";
    text += "I couldn't save an artifact: " + joined(errors, "; ");
  }
  return text;
}

}  // namespace vorlik::agent::tools
