#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::services {

// The window's `input` of an upload.
struct UploadInput {
  std::string filename;  // as the user's machine named it; may hold a path
  std::optional<std::string> mime_type;
  std::string data_base64;  // standard, padded
};

struct UploadedAttachment {
  std::string absolute_path;
  std::string kind;  // "text", "data", "image" or "pdf"
  std::string stored_filename;
  std::string original_filename;
  std::uint64_t size = 0;
};

inline constexpr std::uint64_t kMaxUploadBytes = 10 * 1024 * 1024;

// The thread's folder under the uploads root, created with its parents when missing; the
// project's and thread's folders are made and opened through their parents' descriptors, so a
// link in their place is 400 "Symlinks are not supported".
Result<std::filesystem::path> ensure_uploads_dir(const std::filesystem::path& root,
                                                 std::string_view project_id,
                                                 std::string_view thread_id);

// By the name's extension, else by the reported MIME type; none when neither is known.
std::optional<std::string_view> attachment_kind(std::string_view filename,
                                                const std::optional<std::string>& mime_type);

// The last path component without control characters and surrounding white space, or
// "attachment" when nothing usable is left.
std::string stored_name_base(std::string_view filename);

// Checks, decodes and creates the file exclusively in the thread's folder, numbering the name
// when it is taken ("photo (1).png"). A failed write leaves no file behind.
Result<UploadedAttachment> upload_thread_file(db::Db& db, const std::filesystem::path& uploads_root,
                                              std::string_view thread_id, const UploadInput& input);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::UploadedAttachment> {
  using A = services::UploadedAttachment;
  static constexpr std::string_view name = "UploadedAttachment";
  static constexpr auto fields = std::tuple{
      json_field("absolutePath", &A::absolute_path),
      json_field("kind", &A::kind),
      json_field("storedFilename", &A::stored_filename),
      json_field("originalFilename", &A::original_filename),
      json_field("size", &A::size),
  };
};

}  // namespace vorlik
