// bash: one command in the repository root with the login shell's environment.
#include <fmt/format.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>

#include "agent/tools/tool_args.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "agent/tools/tool_child.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/text.hpp"

namespace vorlik::agent::tools {
namespace {

// Applies when timeoutMs is absent or not a number; a number outside the range is clamped instead.
constexpr std::uint64_t default_time_limit_ms = 120'000;

// Gives the limit that both ends the command and appears in the timeout note: 500 becomes 1000,
// 1500.9 becomes 1500, and -3 becomes 0 and then 1000.
std::uint64_t time_limit_ms(const json& arguments) {
  if (!arguments.is_object()) return default_time_limit_ms;
  const auto found = arguments.find("timeoutMs");
  if (found == arguments.end() || !found->is_number()) return default_time_limit_ms;
  const double value = found->get<double>();
  // Truncated toward zero; below zero and NaN give the smallest limit, huge values the largest.
  const double whole = std::isnan(value) || value < 0 ? 0 : std::trunc(value);
  // The clamp must come before the cast, since converting a double that does not fit the integer
  // type is undefined.
  return static_cast<std::uint64_t>(std::clamp(whole, 1000.0, 600000.0));
}

// Signals outside the list are told by number, so signal 10 becomes "SIG10".
std::string signal_name(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGKILL:
      return "SIGKILL";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGTERM:
      return "SIGTERM";
    default:
      return fmt::format("SIG{}", signal);
  }
}

// A stream of nothing but whitespace gets no section. Otherwise only the end is trimmed, so "
// lead\n\n" keeps its indentation.
void append_section(std::string& reply, std::string_view label, std::string_view text) {
  if (trim(text).empty()) return;
  fmt::format_to(std::back_inserter(reply), "\n{}:\n{}", label,
                 truncate_tool_output(trim_end(text)));
}

}  // namespace

// A missing command runs as an empty one and ends with exit code 0. Failures to start or supervise
// the child return "Error: …" instead of the exit_code form.
std::string exec_bash(const RepoToolContext& context, const json& arguments) {
  const std::string command = string_argument(arguments, "command").value_or("");
  const std::uint64_t limit_ms = time_limit_ms(arguments);
  auto child = spawn_supervised(SpawnRequest{
      .program = "/bin/bash",
      .arguments = {"-c", command},
      .environment = context.login_env ? *context.login_env : Environment{},
      .working_folder = context.repository_root,
  });
  if (!child) return "Error: " + io_error_text(child.error());
  auto run = supervise_child(*child, std::chrono::milliseconds(limit_ms), context.limits.kill_grace,
                             context.abort);
  if (!run) return "Error: " + io_error_text(run.error());

  // The note joins stderr before the sections are built, so it is shown even when the command
  // wrote nothing there.
  std::string err = pipe_output_text(run->err);
  if (run->ending == ChildEnding::timed_out) {
    err += fmt::format("\nCommand timed out after {}ms.", limit_ms);
  } else if (run->ending == ChildEnding::aborted) {
    err += "\nCommand aborted.";
  }
  const int status = run->wait_status;
  std::string reply;
  // WEXITSTATUS holds a meaningful value only after a normal exit. The ending is judged separately
  // above, so a timeout or abort note can stand beside either form.
  if (WIFEXITED(status)) {
    reply = fmt::format("exit_code: {}", WEXITSTATUS(status));
  } else {
    reply = fmt::format("exit_code: null\nsignal: {}", signal_name(WTERMSIG(status)));
  }
  append_section(reply, "stdout", pipe_output_text(run->out));
  append_section(reply, "stderr", err);
  return reply;
}

}  // namespace vorlik::agent::tools
