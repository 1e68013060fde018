#include "agent/providers/claude.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/providers/cli_json.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

constexpr std::size_t kMaxTextBytes = 8'388'608;
constexpr int kMaxTextMiB = 8;

std::vector<std::string> claude_arguments(const StepRequest& request) {
  const std::string& model = request.model.empty()
                                 ? request.settings.providers[ProviderKind::claude].model
                                 : request.model;
  std::vector<std::string> arguments = {"--print",
                                        "--output-format",
                                        "stream-json",
                                        "--verbose",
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
      .program = request.settings.providers[ProviderKind::claude].cli_path,
      .arguments = claude_arguments(request),
      .environment = std::move(environment),
      .working_folder = request.repo_root,
  };
}

std::optional<double> finite_number(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

struct TextTooLong {};

class ClaudeRun {
 public:
  ClaudeRun(const StepSinks& sinks) : sinks_(sinks) {}

  // A text over the safety limit ends the run.
  Expected<void, TextTooLong> handle(std::string_view record) {
    if (is_blank_record(record)) return {};
    const json value = json::parse(record, nullptr, false);
    if (value.is_discarded()) {
      sinks_.log("claude emitted a malformed stream-json record");
      return {};
    }
    const std::string type = text_field(value, "type").value_or("");
    if (type == "result") {
      result_ = value;
    } else if (type == "assistant") {
      return assistant(content_blocks(value));
    } else if (type == "user") {
      user(content_blocks(value));
    }
    return {};
  }

  const std::string& text() const { return text_; }

  StepOutcome finish(int exit_code, std::string_view stderr_tail) const {
    if (exit_code != 0) {
      return StepFailed{fmt::format("claude: CLI exited {}{}", exit_code,
                                    stderr_tail.empty() ? "" : fmt::format(": {}", stderr_tail))};
    }
    if (!result_) {
      return StepFailed{fmt::format("claude: stream ended without a result message (exit {})", 0)};
    }
    const auto subtype = text_field(*result_, "subtype");
    const auto is_error = result_->find("is_error");
    if (subtype != "success" || (is_error != result_->end() && *is_error == true)) {
      return StepFailed{
          fmt::format("claude failed: {}", subtype.value_or("missing result subtype"))};
    }
    records::StepUsage usage;
    const auto reported = result_->find("usage");
    if (reported != result_->end()) {
      usage.input_tokens = finite_number(*reported, "input_tokens");
      usage.output_tokens = finite_number(*reported, "output_tokens");
    }
    usage.cost_usd = finite_number(*result_, "total_cost_usd");
    const auto result_text = text_field(*result_, "result");
    std::string final_text = result_text && !result_text->empty() ? *result_text : text_;
    if (final_text.size() > kMaxTextBytes) {
      return StepFailed{fmt::format("claude result exceeded the {} MiB safety limit", kMaxTextMiB)};
    }
    return StepCompleted{usage, std::move(final_text)};
  }

 private:
  static json content_blocks(const json& record) {
    const auto message = record.find("message");
    if (message == record.end() || !message->is_object()) return json::array();
    const auto content = message->find("content");
    return content != message->end() && content->is_array() ? *content : json::array();
  }

  static bool has_block(const json& blocks, std::string_view type) {
    for (const auto& block : blocks)
      if (text_field(block, "type") == type) return true;
    return false;
  }

  Expected<void, TextTooLong> assistant(const json& blocks) {
    const bool has_tool_use = has_block(blocks, "tool_use");
    if (!has_tool_use && has_block(blocks, "text")) sinks_.output_reset();
    for (const auto& block : blocks) {
      const std::string type = text_field(block, "type").value_or("");
      if (type == "text") {
        const auto text = text_field(block, "text");
        if (!text) continue;
        if (text_.size() + text->size() > kMaxTextBytes) return std::unexpected(TextTooLong{});
        text_ += *text;
        if (!has_tool_use) {
          sinks_.output(*text);
        } else if (!text->empty()) {
          sinks_.thought_reset();
          sinks_.thought(*text);
        }
      } else if (type == "thinking") {
        const auto thinking = text_field(block, "thinking");
        if (!thinking) continue;
        sinks_.thought_reset();
        if (!thinking->empty()) sinks_.thought(*thinking);
      } else if (type == "tool_use") {
        std::string id = id_text(block);
        std::string name = text_field(block, "name").value_or("tool");
        if (!id.empty()) tool_names_[id] = name;
        const auto input = block.find("input");
        sinks_.tool(
            ToolEvent{.call_id = std::move(id),
                      .name = std::move(name),
                      .input = input == block.end() ? std::nullopt : std::optional(*input)});
      }
    }
    return {};
  }

  void user(const json& blocks) {
    for (const auto& block : blocks) {
      if (text_field(block, "type") != "tool_result") continue;
      const auto id = text_field(block, "tool_use_id");
      if (!id || id->empty()) continue;
      const auto name = tool_names_.find(*id);
      sinks_.tool(ToolEvent{.call_id = *id,
                            .name = name == tool_names_.end() ? "tool" : name->second,
                            .result = std::string()});
    }
  }

  const StepSinks& sinks_;
  std::string text_;
  std::map<std::string, std::string> tool_names_;
  std::optional<json> result_;
};

}  // namespace

StepOutcome run_claude_cli(const StepRequest& request, const StepSinks& sinks,
                           const CliTimers& timers) {
  auto started =
      CliChild::start(claude_command(request), request.prompt, "claude:", request.cancel, timers);
  if (!started) {
    return StepFailed{fmt::format("claude: failed to spawn CLI: {}", started.error().message())};
  }
  ClaudeRun run(sinks);
  const CliTexts texts{
      .stdout_failed = "claude: stdout failed",
      .hung = fmt::format("claude: no output for {} minutes — killed the hung CLI process", 15),
      .too_long = fmt::format("{} output exceeded the {} MiB safety limit", "claude", kMaxTextMiB),
  };
  const auto exit_code = run_to_exit(
      **started, texts, [&run](std::string_view record) { return run.handle(record).has_value(); },
      [&run] { return run.text(); });
  if (!exit_code) return exit_code.error();
  return run.finish(*exit_code, trim((*started)->stderr_tail()));
}

}  // namespace vorlik::agent
