/*
 * Serves the artifact commands, mostly by passing the read arguments, the database and the
 * artifacts folder to the services and wrapping the result as JSON. Failures from the services go
 * straight back through TRY. The preview command differs: it works through the window host and
 * words its failures as plain text.
 */
#include "commands/artifacts.hpp"

#include <array>

#include "commands/artifacts_contract.hpp"
#include "core/json_shape.hpp"
#include "services/artifacts_catalog.hpp"
#include "services/artifacts_store.hpp"
#include "services/preview_url.hpp"

namespace vorlik::commands {

namespace {

// Asks for the settings on each call instead of keeping the path, so a handler uses the folder set
// at that time. The path is returned by value and does not depend on the snapshot.
std::filesystem::path artifacts_root(const CommandEnv& env) {
  return settings::settings_snapshot(*env.state).designs_dir;
}

Json artifacts_json(const std::vector<db::Artifact>& artifacts) {
  return to_json_value(artifacts);
}

Reply handle_list_artifacts(ById args, const Call&, const CommandEnv& env) {
  return artifacts_json(
      TRY(services::list_artifacts(*env.state->db, artifacts_root(env), args.id)));
}

Reply handle_get_artifact_content(ArtifactRef ref, const Call&, const CommandEnv& env) {
  auto content = TRY(services::get_artifact_content(*env.state->db, artifacts_root(env),
                                                    ref.project_id, ref.kind, ref.slug));
  // Built by hand, so the key must stay the same as in the JsonShape of ArtifactContent, from
  // which the front end's type is made.
  return Json{{"content", std::move(content)}};
}

Reply handle_delete_artifact(ArtifactRef ref, const Call&, const CommandEnv& env) {
  TRY(services::delete_artifact(*env.state->db, artifacts_root(env), ref.project_id, ref.kind,
                                ref.slug));
  // Likewise has to match the shape of Acknowledged.
  return Json{{"ok", true}};
}

Reply handle_reveal_artifact_file(ArtifactFileArgs args, const Call&, const CommandEnv& env) {
  TRY(services::reveal_artifact_file(*env.state->db, artifacts_root(env), args.project_id,
                                     args.slug));
  return nullptr;
}

Reply handle_list_thread_artifacts(ById args, const Call&, const CommandEnv& env) {
  // Needs no artifacts folder, unlike the listing by project: the database alone gives the answer.
  return artifacts_json(TRY(services::list_thread_artifacts(*env.state->db, args.id)));
}

Reply handle_set_thread_artifacts(SetThreadArtifactsArgs args, const Call&, const CommandEnv& env) {
  // Answers with the list that the service returns after the change, so the caller needs no second
  // request.
  return artifacts_json(
      TRY(services::set_thread_artifacts(*env.state->db, args.id, args.artifact_ids)));
}

// Fails with plain text, not an error record: the front end shows the text as it is.
Reply handle_open_preview(OpenPreviewArgs args, const Call&, const CommandEnv& env) {
  // The input is checked before the host, so a bad path is reported as such even when there is no
  // window.
  auto url = services::preview_url_from_input(args.path);
  if (!url) return reject_text(std::move(url).error().message);
  // The host pointer can be empty, and calling through it would then crash.
  if (!env.host) return reject_text("The window is not ready");
  if (auto shown = env.host->show_preview(*url); !shown) return reject_text(shown.error().message);
  return nullptr;
}

// The handler is a template argument and the declaration a value, so the table is built at compile
// time.
constexpr std::array kArtifactCommands{
    command<handle_list_artifacts>(contract::list_artifacts),
    command<handle_get_artifact_content>(contract::get_artifact_content),
    command<handle_delete_artifact>(contract::delete_artifact),
    command<handle_reveal_artifact_file>(contract::reveal_artifact_file),
    command<handle_list_thread_artifacts>(contract::list_thread_artifacts),
    command<handle_set_thread_artifacts>(contract::set_thread_artifacts),
    command<handle_open_preview>(contract::open_preview),
};

}  // namespace

std::span<const CommandSpec> artifact_commands() {
  return kArtifactCommands;
}

}  // namespace vorlik::commands
