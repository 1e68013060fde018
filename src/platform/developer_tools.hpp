#pragma once

#include <chrono>
#include <string_view>

#include "core/process.hpp"

namespace vorlik::platform {

// macOS asks `/usr/bin/xcode-select -p`; here git itself answering `git --version` is the test.
inline constexpr std::string_view macos_developer_tools_probe = "/usr/bin/xcode-select";

// A probe that has not answered by then counts as missing tools.
inline constexpr std::chrono::milliseconds kDeveloperToolsProbeLimit{10000};

// Whether `git --version`, found on `environment`'s PATH, exits with 0 within `limit`.
bool probe_developer_tools(const Environment& environment,
                           std::chrono::milliseconds limit = kDeveloperToolsProbeLimit);

// The probe, run once per process with the first caller's environment; callers arriving while
// it runs wait for it, and every later call gets the same answer.
bool developer_tools_available(const Environment& environment);

}  // namespace vorlik::platform
