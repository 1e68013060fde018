/*
 * Turns manifest text into an UpdateInfo or RemoteManifest, or into nothing on any failure. Both
 * public readers pass a function that reads fields to one shared helper, which handles the parsing
 * and the checks on the whole object.
 */
#include "services/updates/update_manifest.hpp"

#include "core/json_read.hpp"

namespace vorlik::services {

namespace {

// The result is nested: the outer optional is empty when the text or object is bad, the inner
// result when a field is. Callers must test both before unwrapping twice.
template <typename Read>
std::optional<std::invoke_result_t<Read, JsonRecordReader<json>&>> read_manifest_object(
    std::string_view text, Read read) {
  const auto document = parse_json_strict(text);
  if (!document || !document->is_object()) return std::nullopt;
  auto reader = JsonRecordReader<json>::open(*document, "struct Manifest", 4);
  if (!reader) return std::nullopt;
  auto record = read(*reader);
  // Comes after the fields have been read, and can still reject a record that read well.
  if (!reader->finish()) return std::nullopt;
  return record;
}

JsonResult<UpdateInfo> read_info_fields(JsonRecordReader<json>& reader) {
  UpdateInfo info;
  info.version = TRY(reader.required("version", read_json_string));
  info.build_id = TRY(reader.required("buildId", read_json_u64));
  info.built_at = TRY(reader.required("builtAt", read_json_string));
  return info;
}

}  // namespace

std::optional<UpdateInfo> read_update_info(std::string_view text) {
  auto read = read_manifest_object(text, read_info_fields);
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

std::optional<RemoteManifest> read_remote_manifest(std::string_view text) {
  auto read =
      read_manifest_object(text, [](JsonRecordReader<json>& reader) -> JsonResult<RemoteManifest> {
        RemoteManifest manifest;
        // Reads from the same reader, so url is one more key beside the build's, not a nested
        // object.
        manifest.info = TRY(read_info_fields(reader));
        manifest.url = TRY(reader.required("url", read_json_string));
        return manifest;
      });
  if (!read || !*read) return std::nullopt;
  if (!(*read)->url.starts_with("https://")) return std::nullopt;
  return std::move(**read);
}

}  // namespace vorlik::services
