#include "agent/providers/cli/claude.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/providers/cli/claude_transcript.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

std::vector<std::string> claude_arguments(const StepRequest& request) {
  const std::string& model = request.model.empty()
                                 ? request.settings->providers[ProviderKind::claude].model
                                 : request.model;
  std::vector<std::string> arguments = {"--print",
                                        "--output-format",
                                        "stream-json",
                                        "--verbose",
                                        "--include-partial-messages",
                                        "--setting-sources",
                                        "",
                                        "--disable-slash-commands",
                                        "--no-session-persistence",
                                        "--model",
                                        model};
  if (request.read_only) {
    arguments.insert(arguments.end(), {"--permission-mode", "dontAsk", "--tools",
                                       "Read,Glob,Grep,WebSearch,WebFetch"});
  } else {
    arguments.emplace_back("--dangerously-skip-permissions");
  }
  if (request.effort) {
    arguments.emplace_back("--effort");
    arguments.emplace_back(records::wire_name(*request.effort));
  }
  if (!request.system_prompt.empty()) {
    arguments.emplace_back("--system-prompt");
    arguments.push_back(request.system_prompt);
  }
  return arguments;
}

// The CLI must never spend the user's API key behind their subscription's back.
SpawnRequest claude_command(const StepRequest& request) {
  Environment environment = request.login_env ? *request.login_env : Environment{};
  environment.erase("ANTHROPIC_API_KEY");
  return SpawnRequest{
      .program = request.settings->providers[ProviderKind::claude].cli_path,
      .arguments = claude_arguments(request),
      .environment = std::move(environment),
      .working_folder = request.repo_root,
  };
}

}  // namespace

StepOutcome run_claude_cli(const StepRequest& request, const StepSinks& sinks,
                           const CliTimers& timers) {
  auto started =
      CliChild::start(claude_command(request), request.prompt, "claude:", request.cancel, timers);
  if (!started) {
    return StepFailed{fmt::format("claude: failed to spawn CLI: {}", started.error().message())};
  }
  ClaudeTranscript transcript(sinks);
  const CliTexts texts{
      .stdout_failed = "claude: stdout failed",
      .hung = fmt::format("claude: no output for {} minutes — killed the hung CLI process", 15),
      .too_long =
          fmt::format("{} output exceeded the {} MiB safety limit", "claude", kClaudeMaxTextMiB),
  };
  const auto exit_code = run_to_exit(
      **started, texts,
      [&transcript](std::string_view record) { return transcript.handle(record); },
      [&transcript] { return transcript.said(); });
  if (!exit_code) return exit_code.error();
  return transcript.finish(*exit_code, trim((*started)->stderr_tail()), !request.read_only);
}

}  // namespace vorlik::agent
