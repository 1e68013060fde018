/*
 * Turns a router's question into one read-only step, run through the caller's step runner, and
 * hands back the text of a completed answer. An unconfigured provider ends the call before a
 * request is built.
 */
#include "agent/venture/model_router.hpp"

#include <utility>
#include <variant>

#include "agent/providers/run_provider.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {

namespace {

constexpr std::size_t kRouterInputChars = 2000;

}  // namespace

std::optional<std::string> ask_router_model(const RouterRun& run, const RouterQuestion& question) {
  if (!provider_is_configured(*run.settings, question.provider)) return std::nullopt;
  StepRequest request{
      .prompt = std::string(prefix_within_scalars(question.message, kRouterInputChars)),
      .system_prompt = std::string(question.instructions),
      .model = std::string(question.model),
      .repo_root = run.work_root,
      .settings = run.settings,
      .login_env = run.login_env,
      .db = run.db,
      .read_only = true,
      .temperature = 0.0,
      .max_iterations = 1,
      .cancel = run.cancel,
      .router_question = true,
  };
  // The sinks are empty functions and not null ones, so the runner can call each of them.
  const StepSinks quiet{[](std::string_view) {}, [] {},           [](std::string_view) {}, [] {},
                        [](std::string_view) {}, [](ToolEvent) {}};
  StepOutcome outcome = run.run_step(std::move(request), quiet, question.provider);
  auto* answer = std::get_if<StepCompleted>(&outcome);
  // An outcome other than StepCompleted reads as no answer, leaving the fallback to the caller.
  if (answer == nullptr) return std::nullopt;
  return std::move(answer->text);
}

}  // namespace vorlik::agent
