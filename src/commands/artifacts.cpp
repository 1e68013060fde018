#include "commands/artifacts.hpp"

#include <array>

#include "commands/args.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"
#include "services/artifacts_catalog.hpp"
#include "services/artifacts_store.hpp"
#include "services/preview_url.hpp"

namespace vorlik::commands {

namespace {

std::filesystem::path artifacts_root(const CommandEnv& env) {
  return settings::settings_snapshot(*env.state).designs_dir;
}

Json artifacts_json(const std::vector<db::Artifact>& artifacts) {
  return to_json_value(artifacts);
}

Reply handle_list_artifacts(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  return artifacts_json(TRY(services::list_artifacts(*env.state->db, artifacts_root(env), id)));
}

// The `id` (project), `kind` and `slug` arguments that name one artifact.
struct ArtifactRef {
  std::string_view project_id;
  std::string_view kind;
  std::string_view slug;
};

Arg<ArtifactRef> read_artifact_ref(const Call& call) {
  const auto id = TRY(read_string(call, "id"));
  const auto kind = TRY(read_string(call, "kind"));
  const auto slug = TRY(read_string(call, "slug"));
  return ArtifactRef{id, kind, slug};
}

Reply handle_get_artifact_content(const Call& call, const CommandEnv& env) {
  const auto ref = TRY(read_artifact_ref(call));
  auto content = TRY(services::get_artifact_content(*env.state->db, artifacts_root(env),
                                                    ref.project_id, ref.kind, ref.slug));
  return Json{{"content", std::move(content)}};
}

Reply handle_delete_artifact(const Call& call, const CommandEnv& env) {
  const auto ref = TRY(read_artifact_ref(call));
  TRY(services::delete_artifact(*env.state->db, artifacts_root(env), ref.project_id, ref.kind,
                                ref.slug));
  return Json{{"ok", true}};
}

Reply handle_reveal_artifact_file(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto slug = TRY(read_string(call, "slug"));
  TRY(services::reveal_artifact_file(*env.state->db, artifacts_root(env), id, slug));
  return nullptr;
}

Reply handle_list_thread_artifacts(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  return artifacts_json(TRY(services::list_thread_artifacts(*env.state->db, id)));
}

Reply handle_set_thread_artifacts(const Call& call, const CommandEnv& env) {
  const auto id = TRY(read_string(call, "id"));
  const auto ids = TRY(read_arg(call, "artifactIds", [](const Json& value) {
    return read_json_array(value, read_json_string);
  }));
  return artifacts_json(TRY(services::set_thread_artifacts(*env.state->db, id, ids)));
}

// Fails with plain text, not an error record: the front end shows the text as it is.
Reply handle_open_preview(const Call& call, const CommandEnv& env) {
  const auto path = TRY(read_string(call, "path"));
  auto url = services::preview_url_from_input(path);
  if (!url) return reject_text(std::move(url).error());
  if (!env.host) return reject_text("The window is not ready");
  if (auto shown = env.host->show_preview(*url); !shown) return reject_text(shown.error());
  return nullptr;
}

constexpr std::array kArtifactCommands{
    CommandSpec{"list_artifacts", Answered::task, handle_list_artifacts},
    CommandSpec{"get_artifact_content", Answered::task, handle_get_artifact_content},
    CommandSpec{"delete_artifact", Answered::task, handle_delete_artifact},
    CommandSpec{"reveal_artifact_file", Answered::task, handle_reveal_artifact_file},
    CommandSpec{"list_thread_artifacts", Answered::task, handle_list_thread_artifacts},
    CommandSpec{"set_thread_artifacts", Answered::task, handle_set_thread_artifacts},
    CommandSpec{"open_preview", Answered::task, handle_open_preview},
};

}  // namespace

std::span<const CommandSpec> artifact_commands() {
  return kArtifactCommands;
}

}  // namespace vorlik::commands
