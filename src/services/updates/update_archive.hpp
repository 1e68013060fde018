#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vorlik::services {

// What unpacking an archive may cost at most.
struct UnpackLimits {
  std::uint64_t bytes = std::uint64_t{1} << 30;
  std::size_t entries = 100'000;
  std::chrono::milliseconds time{std::chrono::minutes(2)};
};

// One entry of an archive as `tar --list --verbose` tells it.
struct ArchiveMember {
  // The first letter of the listed mode: '-' a file, 'd' a folder, 'l' or 'h' a link.
  char type = '-';
  std::uint64_t size = 0;
  std::string name;
};

// Reads a listing made with `--numeric-owner --quoting-style=c`; a line it cannot read is a
// member with type '?'.
std::vector<ArchiveMember> read_member_listing(std::string_view listing);

// Every member must be a plain file or folder named `Vorlik.app` or beneath it, with no ".."
// and no absolute name, and all of them together within `limits`. The refusal says why.
Result<void> check_members(const std::vector<ArchiveMember>& members, const UnpackLimits& limits);

// Lists `archive` with tar, checks its members, then unpacks it into `folder`, each step
// bounded in time.
Result<void> unpack_update_archive(const std::filesystem::path& archive,
                                   const std::filesystem::path& folder, const UnpackLimits& limits);

}  // namespace vorlik::services
