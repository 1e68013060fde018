#include "commands/artifacts.hpp"

#include <array>

#include "commands/args.hpp"
#include "commands/reply.hpp"
#include "core/json_read.hpp"
#include "core/utf8.hpp"
#include "platform/opener.hpp"
#include "services/artifacts_catalog.hpp"
#include "services/artifacts_store.hpp"
#include "services/preview_url.hpp"

namespace vorlik::commands {

namespace {

std::filesystem::path artifacts_root(const CommandEnv& env) {
  return settings::settings_snapshot(*env.state).designs_dir;
}

// The `artifactIds` argument: an array of strings, possibly empty.
Arg<std::vector<std::string>> read_artifact_ids(const Call& call) {
  constexpr std::string_view key = "artifactIds";
  const auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (found == call.args.end()) {
    return std::unexpected(invalid_args(key, call.name, missing_field_error(key).reason));
  }
  auto ids = read_json_array(*found, read_json_string);
  if (!ids) return std::unexpected(invalid_args(key, call.name, ids.error().reason));
  return std::move(*ids);
}

void glue_list_artifacts(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply(call, services::list_artifacts(*env.state->db, artifacts_root(env), *id));
}

// The `id` (project), `kind` and `slug` arguments that name one artifact.
struct ArtifactRef {
  std::string project_id;
  std::string kind;
  std::string slug;
};

Arg<ArtifactRef> read_artifact_ref(const Call& call) {
  auto id = read_string(call, "id");
  if (!id) return std::unexpected(id.error());
  auto kind = read_string(call, "kind");
  if (!kind) return std::unexpected(kind.error());
  auto slug = read_string(call, "slug");
  if (!slug) return std::unexpected(slug.error());
  return ArtifactRef{std::move(*id), std::move(*kind), std::move(*slug)};
}

void glue_get_artifact_content(Call& call, const CommandEnv& env) {
  auto ref = read_artifact_ref(call);
  if (!ref) return call.responder.reject(ref.error());
  reply(call,
        services::get_artifact_content(*env.state->db, artifacts_root(env), ref->project_id,
                                       ref->kind, ref->slug),
        [](std::string content) { return write_json_record(ArtifactContent{std::move(content)}); });
}

void glue_delete_artifact(Call& call, const CommandEnv& env) {
  auto ref = read_artifact_ref(call);
  if (!ref) return call.responder.reject(ref.error());
  reply(call,
        services::delete_artifact(*env.state->db, artifacts_root(env), ref->project_id, ref->kind,
                                  ref->slug),
        [] { return write_json_record(Acknowledged{}); });
}

void glue_reveal_artifact_file(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto slug = read_string(call, "slug");
  if (!slug) return call.responder.reject(slug.error());
  auto revealed = [&]() -> Result<void> {
    const auto path =
        TRY(services::artifact_file_to_reveal(*env.state->db, artifacts_root(env), *id, *slug));
    if (auto shown = platform::reveal_path(path); !shown) {
      return fail(500, "Could not reveal artifact: " + shown.error().message);
    }
    return {};
  }();
  reply(call, std::move(revealed), [] { return Json(nullptr); });
}

void glue_list_thread_artifacts(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  reply(call, services::list_thread_artifacts(*env.state->db, *id));
}

void glue_set_thread_artifacts(Call& call, const CommandEnv& env) {
  auto id = read_string(call, "id");
  if (!id) return call.responder.reject(id.error());
  auto ids = read_artifact_ids(call);
  if (!ids) return call.responder.reject(ids.error());
  reply(call, services::set_thread_artifacts(*env.state->db, *id, *ids));
}

// Fails with plain text, not an error record: the front end shows the text as it is.
void glue_open_preview(Call& call, const CommandEnv& env) {
  auto path = read_string(call, "path");
  if (!path) return call.responder.reject(path.error());
  auto url = services::preview_url_from_input(*path);
  if (!url) return call.responder.reject(url.error());
  if (!env.host) return call.responder.reject("The window is not ready");
  if (auto shown = env.host->show_preview(*url); !shown) {
    return call.responder.reject(shown.error());
  }
  call.responder.resolve(nullptr);
}

constexpr std::array kArtifactCommands{
    CommandSpec{"list_artifacts", Answered::task, glue_list_artifacts},
    CommandSpec{"get_artifact_content", Answered::task, glue_get_artifact_content},
    CommandSpec{"delete_artifact", Answered::task, glue_delete_artifact},
    CommandSpec{"reveal_artifact_file", Answered::task, glue_reveal_artifact_file},
    CommandSpec{"list_thread_artifacts", Answered::task, glue_list_thread_artifacts},
    CommandSpec{"set_thread_artifacts", Answered::task, glue_set_thread_artifacts},
    CommandSpec{"open_preview", Answered::task, glue_open_preview},
};

}  // namespace

std::span<const CommandSpec> artifact_commands() {
  return kArtifactCommands;
}

}  // namespace vorlik::commands
