#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlik::agent {

// The answer as it is stored: its artifact blocks saved and taken out (a reply of nothing else
// becomes their confirmations, failures one closing sentence), then the evidence and scorecard
// blocks removed.
std::string save_reply_artifacts(const std::filesystem::path& artifacts_dir,
                                 std::string_view answer, std::stop_token cancel);

}  // namespace vorlik::agent
