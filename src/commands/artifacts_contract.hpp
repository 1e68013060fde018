/*
 * Declares what the artifact commands take and answer, and maps their JSON keys to members. The
 * specialisations turn the front end's short or camel-case keys into clearer member names, and the
 * declarations tie each command name to an argument struct and an answer type. The handlers are
 * paired with these declarations in a separate table, so both must change together.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "commands/artifacts.hpp"
#include "commands/declaration.hpp"
#include "db/repos/artifacts.hpp"

namespace vorlik::commands {

// The `id` (project), `kind` and `slug` that name one artifact.
struct ArtifactRef {
  // Sent under the key `id`, not under the member's name.
  std::string project_id;
  std::string kind;
  std::string slug;
};

// Carries no kind, unlike ArtifactRef: the reveal command finds its file from the project and the
// slug.
struct ArtifactFileArgs {
  std::string project_id;
  std::string slug;
};

// Here `id` is the thread, whereas in the two structs above the same key names a project.
struct SetThreadArtifactsArgs {
  std::string id;
  std::vector<std::string> artifact_ids;
};

// Raw input from the front end; the handler turns it into a URL and refuses it if that fails.
struct OpenPreviewArgs {
  std::string path;
};

}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::ArtifactRef> {
  static constexpr std::string_view name = "ArtifactRef";
  // All three keys are required, as none is marked or_default. Renaming a quoted key changes what
  // the front end must send; renaming a member does not.
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::ArtifactRef::project_id),
      input_field("kind", &commands::ArtifactRef::kind),
      input_field("slug", &commands::ArtifactRef::slug),
  };
};

template <>
struct JsonInput<commands::ArtifactFileArgs> {
  static constexpr std::string_view name = "ArtifactFileArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::ArtifactFileArgs::project_id),
      input_field("slug", &commands::ArtifactFileArgs::slug),
  };
};

// The list arrives as artifactIds and must be present; to send no artifacts the caller passes an
// empty array.
template <>
struct JsonInput<commands::SetThreadArtifactsArgs> {
  static constexpr std::string_view name = "SetThreadArtifactsArgs";
  static constexpr auto fields = std::tuple{
      input_field("id", &commands::SetThreadArtifactsArgs::id),
      input_field("artifactIds", &commands::SetThreadArtifactsArgs::artifact_ids),
  };
};

template <>
struct JsonInput<commands::OpenPreviewArgs> {
  static constexpr std::string_view name = "OpenPreviewArgs";
  static constexpr auto fields = std::tuple{input_field("path", &commands::OpenPreviewArgs::path)};
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<ById, std::vector<db::Artifact>> list_artifacts{
    "list_artifacts"};
inline constexpr CommandDeclaration<ArtifactRef, ArtifactContent> get_artifact_content{
    "get_artifact_content"};
// Answers a small record instead of null, unlike the other commands here that have no data to
// return.
inline constexpr CommandDeclaration<ArtifactRef, Acknowledged> delete_artifact{"delete_artifact"};
inline constexpr CommandDeclaration<ArtifactFileArgs, std::nullptr_t> reveal_artifact_file{
    "reveal_artifact_file"};
// Same types as list_artifacts, but the id is a thread's, and the compiler cannot tell the two
// apart.
inline constexpr CommandDeclaration<ById, std::vector<db::Artifact>> list_thread_artifacts{
    "list_thread_artifacts"};
inline constexpr CommandDeclaration<SetThreadArtifactsArgs, std::vector<db::Artifact>>
    set_thread_artifacts{"set_thread_artifacts"};
inline constexpr CommandDeclaration<OpenPreviewArgs, std::nullptr_t> open_preview{"open_preview"};

// Brings the differently typed declarations to one element type; a declaration left out here is
// missing from the gathered contract.
inline constexpr std::array kArtifactContract{
    declared(list_artifacts),       declared(get_artifact_content),  declared(delete_artifact),
    declared(reveal_artifact_file), declared(list_thread_artifacts), declared(set_thread_artifacts),
    declared(open_preview),
};

}  // namespace vorlik::commands::contract
