/*
 * Runs one step as a single `codex exec` process and turns its JSON event lines into sink calls
 * and a step outcome. A private scratch folder carries the instructions in and the final answer
 * out, while the prompt goes to the child when it is started. Event records pass one by one
 * through the run's handler, which forwards thoughts, messages and tool events and remembers the
 * last message, the usage and any turn error. After a clean exit the answer file decides the text,
 * with the last message as its fallback; after any other exit the turn error or standard error
 * explains the failure.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "agent/providers/cli/cli_json.hpp"
#include "agent/providers/cli/codex.hpp"
#include "agent/providers/cli/codex_home.hpp"
#include "agent/providers/cli/codex_usage.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/confined.hpp"
#include "core/ids.hpp"
#include "core/private_folders.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// This is 8 × 1,048,576 bytes. The MiB figure below appears in the error text, so the two must
// change together.
constexpr std::size_t kMaxOutputBytes = 8'388'608;
constexpr int kMaxOutputMiB = 8;
constexpr std::size_t kStderrQuoteChars = 500;

std::string os_error(int error) {
  return tools::io_error_text({error, std::generic_category()});
}

std::string too_long() {
  return fmt::format("codex exec output exceeded the {} MiB safety limit", kMaxOutputMiB);
}

// The run's own folder for the prompt's instructions and the CLI's answer, readable by the user
// alone and removed with everything in it when the run ends.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("vorlik-codex-" + new_uuid_v4())) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    // Removal depends on our own mkdir having succeeded, so an entry that was already at the path
    // is left alone. Errors are dropped because a destructor has nobody to report them to.
    if (created_) std::filesystem::remove_all(path_, ignored);
  }

  // An existing entry at the path is an error: the folder must be new and ours.
  std::optional<std::string> create() {
    if (::mkdir(path_.c_str(), 0700) != 0) return os_error(errno);
    created_ = true;
    return std::nullopt;
  }

  std::optional<std::string> write(const char* name, std::string_view bytes) const {
    // O_EXCL and O_NOFOLLOW make an existing file or link an error instead of writing through it,
    // and the mode keeps the text readable by the user alone.
    UniqueFd fd(
        ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return os_error(errno);
    // A write may take only part of the bytes, so the rest is offered again. An interrupted call
    // is repeated, and a write of zero bytes is reported as EIO rather than looped on forever.
    while (!bytes.empty()) {
      const ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return os_error(count < 0 ? errno : EIO);
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return std::nullopt;
  }

  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  bool created_ = false;
};

// Where the first byte that is not UTF-8 lies.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[valid]);
    // The lead byte gives the length to test, and the validity check judges the rest. For "a",
    // 0xC3 0xA9, 0xFF the index goes 0, 1, 3 and stops at 3. A stray continuation byte counts as
    // two and fails the check, as does a sequence cut off by the end.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (!is_valid_utf8(bytes.substr(valid, length))) break;
    valid += length;
  }
  return valid;
}

// The answer file after a clean exit: its trimmed text, else the last agent message.
Result<std::string> read_answer(const std::filesystem::path& path, std::string last_message) {
  // O_NONBLOCK keeps the open from waiting if the path is a pipe, and O_NOFOLLOW refuses a link.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // Only a missing file falls back to the last message; any other open error fails the step.
  if (!fd && errno == ENOENT) return last_message;
  if (!fd) return fail(500, fmt::format("codex exec output file: {}", os_error(errno)));
  // One byte beyond the limit is requested so that a file of exactly the limit passes and a longer
  // one is noticed without reading it all.
  auto bytes = read_up_to(fd.get(), kMaxOutputBytes + 1);
  if (!bytes) {
    return fail(500,
                fmt::format("codex exec output file: {}", tools::io_error_text(bytes.error())));
  }
  if (bytes->size() > kMaxOutputBytes) return fail(500, too_long());
  if (!is_valid_utf8(*bytes)) {
    return fail(500, fmt::format("codex exec output was not UTF-8: invalid utf-8 sequence "
                                 "from index {}",
                                 valid_utf8_prefix(*bytes)));
  }
  const std::string_view answer = trim(*bytes);
  return answer.empty() ? last_message : std::string(answer);
}

// Gathers what the event stream says about the run. It keeps a reference to the sinks, which must
// outlive it. Unreadable records and unknown event types are skipped, so they do not end the run.
class ExecRun {
 public:
  explicit ExecRun(const StepSinks& sinks) : sinks_(sinks) {}

  // A message over the safety limit ends the run.
  bool handle(std::string_view record) {
    if (is_blank_record(record)) return true;
    const auto parsed = parse_cli_record(record);
    if (!parsed) return true;
    const json& value = *parsed;
    const auto type = text_field(value, "type");
    if (type == "turn.completed") {
      const auto usage = value.find("usage");
      // Usage that cannot be read leaves an earlier figure in place; a later readable one replaces
      // it.
      if (auto read = read_token_usage(usage == value.end() ? nullptr : &*usage)) {
        usage_ = std::move(read);
      }
      return true;
    }
    if (type == "turn.failed") {
      // A failure without a message leaves this empty, and the exit report then falls back to
      // standard error.
      turn_error_ = text_field(object_member(value, "error"), "message");
      return true;
    }
    if (type != "item.started" && type != "item.completed") return true;
    const bool completed = type == "item.completed";
    const auto item = value.find("item");
    if (item == value.end()) return true;
    const std::string item_type = text_field(*item, "type").value_or("item");
    const auto text = text_field(*item, "text");
    if (item_type == "agent_message" || item_type == "reasoning") {
      // Text is taken only from the completed item, so a started one shows nothing.
      if (!completed || !text) return true;
      if (item_type == "reasoning") {
        sinks_.thought_reset();
        if (!text->empty()) sinks_.thought(*text);
        return true;
      }
      if (text->size() > kMaxOutputBytes) return false;
      last_message_ = std::move(*text);
      // Each message replaces the one shown before it, since only the last can become the answer.
      sinks_.output_reset();
      sinks_.output(last_message_);
      return true;
    }
    // Every other item is shown as a tool call. Its start has no result and its completion an
    // empty one, with the item's id as the call id; an item type "command_execution" becomes
    // "codex:command_execution".
    sinks_.tool(ToolEvent{.call_id = id_text(*item),
                          .name = "codex:" + item_type,
                          .result = completed ? std::optional<std::string>("") : std::nullopt,
                          .input = *item});
    return true;
  }

  const std::string& last_message() const { return last_message_; }
  const std::optional<records::StepUsage>& usage() const { return usage_; }
  // Why the model's turn failed, as the CLI reported it on its standard output.
  const std::optional<std::string>& turn_error() const { return turn_error_; }

 private:
  const StepSinks& sinks_;
  std::string last_message_;
  std::optional<std::string> turn_error_;
  std::optional<records::StepUsage> usage_;
};

}  // namespace

StepOutcome run_codex_exec(const StepRequest& request, const StepSinks& sinks,
                           const std::string& model, const std::optional<std::string>& service_tier,
                           const CliTimers& timers) {
  // Declared before the child so that it is destroyed after it, on early returns too: the folder
  // must stay while the CLI may still read or write there.
  ScratchFolder scratch;
  if (auto error = scratch.create())
    return StepFailed{fmt::format("codex exec tempdir: {}", *error)};
  std::vector<std::string> arguments = {"exec",
                                        "--json",
                                        "-o",
                                        path_to_text(scratch / "last.txt"),
                                        "-m",
                                        model,
                                        "-s",
                                        request.read_only ? "read-only" : "danger-full-access",
                                        "-C",
                                        path_to_text(request.repo_root),
                                        "--skip-git-repo-check"};
  // Blank instructions add neither the file nor the option.
  if (const std::string_view instructions = trim(request.system_prompt); !instructions.empty()) {
    if (auto error = scratch.write("instructions.md", instructions)) {
      return StepFailed{fmt::format("codex exec instructions: {}", *error)};
    }
    arguments.emplace_back("-c");
    // The path is written as a quoted JSON string, so spaces and quotes in it stay inside the
    // value.
    arguments.push_back("model_instructions_file=" +
                        dump_json_line(path_to_text(scratch / "instructions.md")));
  }
  if (const auto effort = codex_effort_name(request.effort, model)) {
    arguments.emplace_back("-c");
    arguments.push_back("model_reasoning_effort=" + *effort);
  }
  if (service_tier) {
    arguments.emplace_back("-c");
    arguments.push_back("service_tier=" + *service_tier);
  }
  // The dash stands in the prompt's place and tells the CLI to read it from standard input.
  arguments.emplace_back("-");

  Environment environment = request.login_env ? *request.login_env : Environment{};
  // Set after the login environment is copied, so the managed home wins over a CODEX_HOME the user
  // has set. Preparing it here refreshes the config and sign-in copy before the child starts.
  environment["CODEX_HOME"] = prepare_codex_home(*request.settings).string();
  auto started = CliChild::start(
      SpawnRequest{.program = request.settings->providers[ProviderKind::codex].cli_path,
                   .arguments = std::move(arguments),
                   .environment = std::move(environment)},
      request.prompt, "codex exec", request.cancel, timers);
  if (!started) {
    return StepFailed{fmt::format("codex exec spawn failed: {}", started.error().message())};
  }
  ExecRun run(sinks);
  const CliTexts texts{
      .stdout_failed = "codex exec stdout failed",
      .hung = fmt::format("codex exec: no output for {} minutes — killed the hung CLI process", 15),
      .too_long = too_long(),
  };
  const auto exit_code = run_to_exit(
      **started, texts, [&run](std::string_view record) { return run.handle(record); },
      [&run] { return run.last_message(); });
  // A run that ended without an exit status already carries its own outcome, which is returned as
  // it stands.
  if (!exit_code) return exit_code.error();
  if (*exit_code != 0) {
    // Its standard error holds warnings beside the cause; the failed turn names the cause.
    const std::string tail = run.turn_error() ? *run.turn_error() : (*started)->stderr_tail();
    // The quote is cut at a character boundary, so a long message does not end in broken UTF-8.
    return StepFailed{fmt::format("codex exec exited {}: {}", *exit_code,
                                  prefix_within_scalars(tail, kStderrQuoteChars))};
  }
  // Read only after exit status zero, when the CLI has finished with the file.
  auto answer = read_answer(scratch / "last.txt", run.last_message());
  if (!answer) return StepFailed{std::move(answer).error().message};
  return StepCompleted{usage_with_cost(model, run.usage(), service_tier), std::move(*answer)};
}

}  // namespace vorlik::agent
