#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlik::services {

// The committer date of the commit HEAD names, as `git log -1 --format=%cI` prints it
// ("2026-12-16T04:20:32+01:00"), read from the repository's own files: HEAD, its branch (loose
// or packed), and the commit stored loose or whole in a pack. Starting a git costs far more than
// these reads, and the repository scan asks it of every repository. Nothing when the answer is
// not found that way (no commit yet, a commit stored as a delta or in another object store, an
// object format other than SHA-1, anything unexpected): the caller then asks git. Every read is
// bounded, and nothing the repository holds is run.
std::optional<std::string> read_head_commit_date(const std::filesystem::path& git_dir);

// The committer line's date ("1765858832 +0100") in strict ISO 8601 with its own offset.
std::optional<std::string> iso_date_from_git_date(std::string_view epoch_and_offset);

}  // namespace vorlik::services
