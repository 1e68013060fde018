#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "core/process.hpp"

namespace vorlik {

// Both texts are the first `cap` bytes of their stream, with invalid UTF-8 replaced by U+FFFD.
struct ProcessOutput {
  std::string stdout_text;
  std::string stderr_text;
};

// The texts are filled only when the child ran to its end; exit_code means something only when
// exited_normally.
struct ProcessFailure {
  std::string message;
  std::string stdout_text;
  std::string stderr_text;
  bool exited_normally = false;
  int exit_code = 0;
};

using ProcessResult = Expected<ProcessOutput, ProcessFailure>;

// Runs `program` (looked up on the environment's PATH) with exactly `environment`, feeding
// `input` while both output streams are read, each kept up to `cap` bytes. Succeeds only on exit
// code 0. At the timeout, or when `cancel` is requested, the child is killed with SIGKILL and
// reaped before the call returns; nothing started by the call outlives it.
ProcessResult run_process(const Environment& environment,
                          const std::optional<std::filesystem::path>& working_folder,
                          const std::optional<std::string>& input, std::string_view program,
                          std::span<const std::string> arguments, std::uint64_t timeout_ms,
                          std::size_t cap, std::stop_token cancel = {});

}  // namespace vorlik
