#include "services/preview_scheme.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <span>

#include "core/confined.hpp"
#include "core/confined_request.hpp"
#include "core/path_scope.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/projects.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kNoScripts = "script-src 'none'";
// A page of the user's files loads what it holds from its own scheme and data: addresses and
// nothing from elsewhere, which would tell someone it was viewed. The sandbox keeps the page's
// origin (so its own fonts and styles load) and turns off what it would start by itself: a meta
// refresh, forms, pop-ups.
constexpr std::string_view kFilePolicy =
    "default-src 'self' data:; script-src 'none'; style-src 'self' data: 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; sandbox allow-same-origin";
constexpr std::string_view kSvgPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

struct MimeEntry {
  std::string_view extension;
  std::string_view mime;
};

// The standard types of what previews hold: pages, styles, images, fonts, media, documents.
constexpr std::array<MimeEntry, 48> kMimeTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xhtml", "application/xhtml+xml"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"xml", "text/xml"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"wasm", "application/wasm"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"toml", "application/toml"},
    {"rtf", "application/rtf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"webmanifest", "application/manifest+json"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The parts of a request URI the handler uses.
struct RequestUri {
  std::string_view origin;  // "scheme://authority", or empty when the URI has none
  std::string_view path;
  std::optional<std::string_view> query;
};

RequestUri split_uri(std::string_view uri) {
  RequestUri parts;
  if (const auto hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  if (const auto question = uri.find('?'); question != std::string_view::npos) {
    parts.query = uri.substr(question + 1);
    uri = uri.substr(0, question);
  }
  if (const auto scheme_end = uri.find("://");
      scheme_end != std::string_view::npos &&
      uri.substr(0, scheme_end).find('/') == std::string_view::npos) {
    const auto path_start = uri.find('/', scheme_end + 3);
    parts.origin = uri.substr(0, path_start == std::string_view::npos ? uri.size() : path_start);
    uri = path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
  }
  parts.path = uri.empty() ? std::string_view("/") : uri;
  return parts;
}

// Empty, "." or "..", or holding a separator or a NUL byte (all can arrive percent-encoded).
bool is_bad_name(std::string_view name) {
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

std::string join(std::span<const std::string> segments) {
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

Result<void> require_project(db::Db& db, std::string_view project_id) {
  if (!TRY(db::get_project_row(db, project_id))) return fail(404, "Project not found");
  return {};
}

// Where a request's file lies: the route's root folder, the artifacts root that folder lies in
// (for the artifact routes), and the request's path inside it.
struct Route {
  fs::path root;
  std::optional<fs::path> managed_in;
  std::string root_below;  // the root folder below `managed_in`
  std::string relative;
};

Result<Route> route(const std::vector<std::string>& segments, const settings::AppState& state) {
  const std::size_t n = segments.size();
  if (n == 0) return fail(404, "Not found");
  const std::string& route = segments[0];
  if (route == "project") {
    if (n == 1) return fail(404, "Project not found");
    const std::string repo = TRY(project_repo_path(*state.db, segments[1]));
    return Route{repo, std::nullopt, {}, join(std::span(segments).subspan(2))};
  }
  if (route == "artifact") {
    if (n == 1) return fail(404, "Project not found");
    if (n == 2 || is_bad_name(segments[2])) return fail(400, "Invalid artifact slug");
    TRY(require_project(*state.db, segments[1]));
    const fs::path root = settings::settings_snapshot(state).designs_dir;
    return Route{root / segments[1] / segments[2], root, segments[1] + "/" + segments[2],
                 join(std::span(segments).subspan(3))};
  }
  if (route == "artifact-file") {
    if (n == 1) return fail(404, "Project not found");
    if (n != 4 || (segments[2] != "files" && segments[2] != "images") || is_bad_name(segments[3])) {
      return fail(400, "Invalid artifact path");
    }
    TRY(require_project(*state.db, segments[1]));
    const fs::path root = settings::settings_snapshot(state).designs_dir;
    return Route{root / segments[1] / segments[2], root, segments[1] + "/" + segments[2],
                 segments[3]};
  }
  return fail(404, "Not found");
}

// A repository keeps its own links working; an artifact route's folder is reached beneath
// the artifacts root like every managed file, so a link there (the folder itself included)
// is refused.
Result<ConfinedDir> open_route_root(const Route& route) {
  if (!route.managed_in) return open_request_root(route.root, LinkPolicy::stay_inside);
  auto folder = [&]() -> FsResult<ConfinedDir> {
    auto artifacts = open_root(*route.managed_in, LinkPolicy::refused);
    if (!artifacts) return std::unexpected(artifacts.error());
    return open_dir_beneath(*artifacts, route.root_below);
  }();
  if (folder) return std::move(*folder);
  if (folder.error() == ConfinedErrc::link_refused) return fail(400, "Symlinks are not supported");
  return fail(500, "Failed to resolve project root: " + path_to_text(route.root) + ": " +
                       folder.error().message());
}

PreviewResponse file_response(const fs::path& file_name, std::string body) {
  const std::string name = file_name.string();
  const auto dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  PreviewResponse response;
  response.headers.emplace_back("Content-Type", std::string(preview_mime_type(extension)));
  response.headers.emplace_back("Content-Security-Policy",
                                std::string(extension == "svg" ? kSvgPolicy : kFilePolicy));
  response.body = std::move(body);
  return response;
}

PreviewResponse redirect_response(const RequestUri& uri) {
  std::string location(uri.origin);
  location += uri.path;
  location += '/';
  if (uri.query) {
    location += '?';
    location += *uri.query;
  }
  PreviewResponse response;
  response.status = 302;
  response.headers.emplace_back("Location", std::move(location));
  response.headers.emplace_back("Content-Security-Policy", std::string(kNoScripts));
  response.headers.emplace_back("Content-Type", std::string(kPlainText));
  return response;
}

// The folder's own page: never a link, whatever the route.
Result<OpenedFile> open_index(UniqueFd folder_fd, std::string_view relative) {
  const ConfinedDir folder{std::move(folder_fd), LinkPolicy::refused};
  auto index = open_file_beneath(folder, "index.html");
  if (index) return std::move(*index);
  if (index.error() == std::errc::is_a_directory) return fail(400, "Path is not a file");
  return std::unexpected(confined_error(index.error(), relative, relative));
}

Result<PreviewResponse> serve(std::string_view raw_uri, const settings::AppState& state) {
  const RequestUri uri = split_uri(raw_uri);
  const bool folder_form = uri.path.ends_with('/');
  const auto segments = TRY(decode_preview_segments(uri.path));
  Route target = TRY(route(segments, state));
  if (target.relative.empty()) target.relative = ".";
  const ScopedPath scoped = TRY(resolve_below_root(target.root, target.relative));
  const ConfinedDir root = TRY(open_route_root(target));
  auto opened = open_entry_beneath(root, scoped.below);
  if (!opened) {
    return std::unexpected(
        confined_error(opened.error(), target.relative, path_to_text(scoped.path)));
  }
  fs::path name = descriptor_path(opened->fd.get()).value_or(scoped.path).filename();
  if (S_ISDIR(opened->info.st_mode)) {
    if (!folder_form) return redirect_response(uri);
    opened = TRY(open_index(std::move(opened->fd), target.relative));
    name = "index.html";
  }
  if (!S_ISREG(opened->info.st_mode)) return fail(400, "Path is not a file");
  auto body = read_up_to(opened->fd.get(), static_cast<std::size_t>(-1));
  if (!body) {
    return std::unexpected(app_error_from_io(body.error(), path_to_text(scoped.path / name)));
  }
  return file_response(name, std::move(*body));
}

}  // namespace

std::string_view PreviewResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

Result<std::vector<std::string>> decode_preview_segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      std::string decoded = percent_decode(path.substr(start, end - start));
      if (!is_valid_utf8(decoded)) return fail(400, "Invalid path encoding");
      segments.push_back(std::move(decoded));
    }
    start = end + 1;
  }
  return segments;
}

PreviewResponse preview_error_response(const AppError& error) {
  PreviewResponse response;
  response.status = error.status >= 100 && error.status <= 999 ? error.status : 500;
  response.headers.emplace_back("Content-Type", std::string(kPlainText));
  response.headers.emplace_back("Content-Security-Policy", std::string(kNoScripts));
  response.body = error.message;
  return response;
}

std::string_view preview_mime_type(std::string_view extension) {
  if (extension.empty() || !is_valid_utf8(extension)) return "application/octet-stream";
  const std::string lower = to_lower(extension);
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == lower) return entry.mime;
  }
  return "application/octet-stream";
}

PreviewResponse handle_preview_request(std::string_view uri, const settings::AppState& state) {
  auto response = serve(uri, state);
  return response ? std::move(*response) : preview_error_response(response.error());
}

}  // namespace vorlik::services
