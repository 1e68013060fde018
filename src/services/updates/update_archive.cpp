/*
 * Unpacks a gzipped tar archive in two runs of tar, one that lists it and one that extracts it.
 * Between them the listing is parsed into members and checked, so a refusal comes before anything
 * is written. A line the parser cannot read is not dropped but becomes a member of unknown type,
 * which the check then refuses.
 */
#include "services/updates/update_archive.hpp"

#include <algorithm>
#include <charconv>
#include <ranges>

#include "core/process_runner.hpp"

namespace vorlik::services {

namespace {

// A listing this long is no listing of a bundle: it is refused rather than read in part.
constexpr std::size_t kListingCap = 32 * 1024 * 1024;
constexpr std::size_t kTarOutputCap = 64 * 1024;

// tar's C quoting: the text between the first quote and its closing partner, unescaped.
std::optional<std::string> read_quoted(std::string_view line) {
  // With numeric owners the columns ahead of the name hold no quote, so the first one opens the
  // name. A link's target comes after the closing quote and is left unread.
  const auto open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string name;
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return name;
    if (c != '\\') {
      name.push_back(c);
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    const char escaped = line[i];
    if (escaped >= '0' && escaped <= '7') {
      int value = 0;
      std::size_t digits = 0;
      // Up to three octal digits make one byte: \303 gives 3, then 3 * 8 + 0 = 24, then 24 * 8 + 3
      // = 195, which is 0xC3.
      for (; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++digits, ++i) {
        value = value * 8 + (line[i] - '0');
      }
      // The digit loop stops one past the last digit and the outer loop steps forward again, so
      // without this the next character would be lost.
      --i;
      name.push_back(static_cast<char>(value));
      continue;
    }
    // The two strings pair up by position: 'n' is at index 3 of `from`, and index 3 of `to` is the
    // newline.
    constexpr std::string_view from = "abfnrtv\\\"?";
    constexpr std::string_view to = "\a\b\f\n\r\t\v\\\"?";
    const auto at = from.find(escaped);
    if (at == std::string_view::npos) return std::nullopt;
    name.push_back(to[at]);
  }
  return std::nullopt;
}

ArchiveMember read_member(std::string_view line) {
  // The type stays '?' until the mode, the size column and the quoted name have all been found, so
  // each early return yields a member that check_members refuses.
  ArchiveMember member{.type = '?'};
  // tar pads its columns with runs of spaces; dropping the empty pieces leaves mode, owner and
  // size as the first three fields.
  auto fields = line | std::views::split(' ') |
                std::views::filter([](auto field) { return !std::ranges::empty(field); });
  auto field = fields.begin();
  if (field == fields.end()) return member;
  const std::string_view mode((*field).begin(), (*field).end());
  if (++field == fields.end() || ++field == fields.end()) return member;
  const std::string_view size((*field).begin(), (*field).end());
  auto name = read_quoted(line);
  if (mode.empty() || !name) return member;
  member.name = std::move(*name);
  if (std::from_chars(size.data(), size.data() + size.size(), member.size).ec != std::errc{}) {
    member.size = 0;
  }
  member.type = mode.front();
  return member;
}

// The components of a member's name that count: "" and "." say nothing.
std::vector<std::string_view> name_components(std::string_view name) {
  std::vector<std::string_view> components;
  for (auto part : name | std::views::split('/')) {
    const std::string_view component(part.begin(), part.end());
    if (!component.empty() && component != ".") components.push_back(component);
  }
  return components;
}

// Names are judged as written, not resolved: `Vorlik.app/a/../b` is refused although it would end
// up inside. Whole components are compared, so a file named `..a` passes.
bool climbs_out(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  const auto components = name_components(name);
  return std::ranges::find(components, "..") != components.end();
}

// The first component that counts decides: `./Vorlik.app/x` is inside, `Vorlik.app.old/x` is not.
// It does not look for "..", so climbs_out has to run first.
bool lies_inside_bundle(std::string_view name) {
  const auto components = name_components(name);
  return !components.empty() && components.front() == "Vorlik.app";
}

Result<std::string> run_tar(std::vector<std::string> arguments, const UnpackLimits& limits,
                            std::size_t cap) {
  // The C locale keeps the listing in the one form read_member expects, whatever the user's
  // language.
  static const Environment environment{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
  auto ran = run_process(environment, std::nullopt, std::nullopt, "/usr/bin/tar", arguments,
                         static_cast<std::uint64_t>(limits.time.count()), cap);
  if (ran) return std::move(ran->stdout_text);
  if (ran.error().exited_normally) return fail(500, "Extracting the update archive failed");
  return fail(500, "Cannot run tar: " + ran.error().message);
}

}  // namespace

std::vector<ArchiveMember> read_member_listing(std::string_view listing) {
  std::vector<ArchiveMember> members;
  for (auto line : listing | std::views::split('\n')) {
    if (std::ranges::empty(line)) continue;
    members.push_back(read_member(std::string_view(line.begin(), line.end())));
  }
  return members;
}

Result<void> check_members(const std::vector<ArchiveMember>& members, const UnpackLimits& limits) {
  if (members.size() > limits.entries) {
    return fail(500,
                "Update archive holds more than " + std::to_string(limits.entries) + " entries");
  }
  std::uint64_t total = 0;
  bool holds_bundle = false;
  for (const ArchiveMember& member : members) {
    // Links are refused wherever they point, since a later member could be written through one and
    // land outside the folder under a harmless name.
    if (member.type == 'l' || member.type == 'h') {
      return fail(500, "Update archive holds a link: " + member.name);
    }
    if (member.type != '-' && member.type != 'd') {
      return fail(500,
                  "Update archive holds an entry that is not a file or folder: " + member.name);
    }
    if (climbs_out(member.name)) {
      return fail(500, "Update archive holds an entry outside Vorlik.app: " + member.name);
    }
    holds_bundle = holds_bundle || lies_inside_bundle(member.name);
    total += member.size;
    // A total equal to the limit passes: with 100 bytes allowed, 60 + 40 is taken and 60 + 41 is
    // refused.
    if (total > limits.bytes) {
      return fail(500,
                  "Update archive unpacks to more than " + std::to_string(limits.bytes) + " bytes");
    }
  }
  // An archive of some other folder is told apart from a bundle with a stray entry.
  if (!holds_bundle) return fail(500, "Update archive did not contain Vorlik.app");
  for (const ArchiveMember& member : members) {
    if (!lies_inside_bundle(member.name)) {
      return fail(500, "Update archive holds an entry outside Vorlik.app: " + member.name);
    }
  }
  return {};
}

Result<void> unpack_update_archive(const std::filesystem::path& archive,
                                   const std::filesystem::path& folder,
                                   const UnpackLimits& limits) {
  const std::string listing = TRY(run_tar(
      {"--list", "--verbose", "--numeric-owner", "--quoting-style=c", "-z", "-f", archive.string()},
      limits, kListingCap));
  if (listing.size() >= kListingCap) return fail(500, "Update archive lists too many entries");
  TRY(check_members(read_member_listing(listing), limits));
  // Without --no-same-owner, a tar run as root would give the files the owners recorded in the
  // archive.
  TRY(run_tar({"-x", "-z", "--no-same-owner", "-f", archive.string(), "-C", folder.string()},
              limits, kTarOutputCap));
  return {};
}

}  // namespace vorlik::services
