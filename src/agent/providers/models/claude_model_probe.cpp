/*
 * Asks a command-line program for its models and keeps the latest result in one process-wide entry
 * behind a mutex. A probe returns that entry while its path matches and it is still valid;
 * otherwise it runs the process, parses the output and overwrites the entry. The built-in ids
 * stand in for a missing or empty list and are cached like any other result.
 */
#include "agent/providers/models/claude_model_probe.hpp"

#include <array>
#include <mutex>
#include <optional>

#include "core/json_read.hpp"
#include "core/process_runner.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

namespace {

constexpr std::uint64_t kProbeBoundMs = 4'000;
constexpr std::size_t kProbeOutputCap = 1024 * 1024;
constexpr std::chrono::seconds kValidAfterAnswer{300};
constexpr std::chrono::seconds kValidAfterFailure{30};

constexpr std::array<std::string_view, 4> kClaudeBuiltins = {
    "claude-fable-5", "claude-opus-4-8", "claude-sonnet-5", "claude-haiku-4-5-20251001"};

struct CliModelEntry {
  std::string path;
  std::vector<std::string> ids;
  Clock::time_point valid_until;
};

// Held for a whole probe, so a second status check waits and then finds the fresh entry.
struct CliModelCache {
  std::mutex lock;
  std::optional<CliModelEntry> entry;
};

CliModelCache& cli_model_cache() {
  static CliModelCache cache;
  return cache;
}

std::optional<std::string> cli_model_id(const json& element) {
  if (element.is_string()) {
    auto id = element.get<std::string>();
    return id.empty() ? std::nullopt : std::optional(std::move(id));
  }
  if (!element.is_object()) return std::nullopt;
  // The first key present decides, even when its value is unusable: {"id":"","name":"x"} gives
  // none, not "x".
  for (const char* key : {"id", "name", "model"}) {
    const auto found = element.find(key);
    if (found == element.end()) continue;
    if (!found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
    return found->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> claude_builtin_models() {
  return {kClaudeBuiltins.begin(), kClaudeBuiltins.end()};
}

std::vector<std::string> read_cli_model_list(const json& value) {
  const json* current = &value;
  // Each round goes one level deeper, so {"data":{"models":["a"]}} ends at the array.
  while (current->is_object()) {
    auto found = current->find("models");
    if (found == current->end()) found = current->find("data");
    if (found == current->end()) return {};
    current = &*found;
  }
  std::vector<std::string> ids;
  if (!current->is_array()) return ids;
  for (const json& element : *current)
    if (auto id = cli_model_id(element)) ids.push_back(std::move(*id));
  return ids;
}

std::vector<std::string> probe_cli_models(const std::string& cli_path,
                                          const Environment& login_env) {
  CliModelCache& cache = cli_model_cache();
  std::lock_guard hold(cache.lock);
  if (cache.entry && cache.entry->path == cli_path && cache.entry->valid_until > Clock::now())
    return cache.entry->ids;

  static const std::array<std::string, 3> kArguments = {"models", "list", "--json"};
  const auto output = run_process(login_env, std::nullopt, std::string(), cli_path, kArguments,
                                  kProbeBoundMs, kProbeOutputCap);
  std::optional<std::vector<std::string>> listed;
  if (output)
    if (const auto value = parse_json(output->stdout_text)) listed = read_cli_model_list(*value);
  // Must be chosen before the fallback below fills `listed`. Output that parses to an empty list
  // counts as an answer, so the built-in ids then stay for 300 s, not 30 s.
  const auto valid_for = listed ? kValidAfterAnswer : kValidAfterFailure;
  if (!listed || listed->empty()) listed = claude_builtin_models();
  // The clock is read after the process has ended, so the time it took does not shorten the
  // validity.
  cache.entry = CliModelEntry{cli_path, *listed, Clock::now() + valid_for};
  return std::move(*listed);
}

void clear_cli_model_cache() {
  CliModelCache& cache = cli_model_cache();
  // Waits for a probe in progress, so the entry which that probe stores is dropped too.
  std::lock_guard hold(cache.lock);
  cache.entry.reset();
}

}  // namespace vorlik::agent
