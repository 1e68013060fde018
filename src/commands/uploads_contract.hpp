/*
 * Fixes the JSON shape of the upload command: which keys fill which members, and what the command
 * takes and answers. The outer arguments nest the file under `input`, which is read through its
 * own table.
 */
#pragma once

#include <array>
#include <string>

#include "commands/declaration.hpp"
#include "services/uploads.hpp"

namespace vorlik::commands {

struct UploadThreadFileArgs {
  std::string id;
  services::UploadInput input;
};

}  // namespace vorlik::commands

namespace vorlik {

// A specialisation has to sit in a namespace enclosing its template, hence the step out of
// vorlik::commands. Keys are camelCase and members snake_case: `mimeType` fills mime_type.
template <>
struct JsonInput<services::UploadInput> {
  static constexpr std::string_view name = "UploadInput";
  static constexpr auto fields = std::tuple{
      input_field("filename", &services::UploadInput::filename),
      input_field("mimeType", &services::UploadInput::mime_type),
      input_field("dataBase64", &services::UploadInput::data_base64),
  };
};

template <>
struct JsonInput<commands::UploadThreadFileArgs> {
  static constexpr std::string_view name = "UploadThreadFileArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::UploadThreadFileArgs::id),
      input_field("input", &commands::UploadThreadFileArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<UploadThreadFileArgs, services::UploadedAttachment>
    upload_thread_file{"upload_thread_file"};

inline constexpr std::array kUploadContract{declared(upload_thread_file)};

}  // namespace vorlik::commands::contract
