#include "agent/providers/cli/codex_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "agent/tools/replace_file.hpp"
#include "agent/tools/tool_paths.hpp"
#include "core/confined.hpp"
#include "core/log.hpp"
#include "core/private_folders.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kManagedConfig =
    "# Managed by vorlik. Do not edit \xE2\x80\x94 rewritten on every run.\n"
    "# Keeps Codex fresh: no user config, no skills, no AGENTS.md injection.\n"
    "project_doc_max_bytes = 0\n";
static_assert(kManagedConfig.size() == 159);

// A sign-in file bigger than this is not one.
constexpr std::size_t kAuthFileLimit = 16 * 1024 * 1024;

std::string error_text(const std::error_code& error) {
  return tools::io_error_text(error);
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The user's file, read whole when it is a regular file.
FsResult<std::string> read_sign_in_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  if (S_ISDIR(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(info.st_mode)) return std::unexpected(make_error_code(ConfinedErrc::not_a_file));
  return read_up_to(fd.get(), kAuthFileLimit);
}

// The copy holds the user's credentials, so it is the user's alone.
void copy_sign_in_file(const ConfinedDir& home, const std::filesystem::path& source) {
  struct stat source_info {};
  if (::stat(source.c_str(), &source_info) != 0) return;  // no sign-in yet
  struct stat copy_info {};
  const bool have_copy =
      ::fstatat(home.fd.get(), "auth.json", &copy_info, AT_SYMLINK_NOFOLLOW) == 0;
  if (have_copy && !later(source_info.st_mtim, copy_info.st_mtim)) return;
  auto bytes = read_sign_in_file(source);
  if (!bytes) {
    log_plain_line("codex: failed to copy auth.json into isolated CODEX_HOME: " +
                   error_text(bytes.error()));
    return;
  }
  if (auto copied = tools::replace_file_in(home, "auth.json", *bytes, {}, 0600); !copied) {
    log_plain_line("codex: failed to copy auth.json into isolated CODEX_HOME: " +
                   copied.error().message);
  }
}

std::filesystem::path managed_codex_home(const settings::EffectiveSettings& settings) {
  return settings.db_path.parent_path() / "codex-home";
}

}  // namespace

std::filesystem::path codex_auth_path(const settings::EffectiveSettings& settings) {
  const std::filesystem::path base = settings.codex_home
                                         ? std::filesystem::path(*settings.codex_home)
                                         : settings::home_folder() / ".codex";
  return base / "auth.json";
}

bool codex_auth_present(const settings::EffectiveSettings& settings) {
  struct stat info {};
  return ::stat(codex_auth_path(settings).c_str(), &info) == 0;
}

std::optional<std::filesystem::path> codex_home_in_temp(const settings::EffectiveSettings& settings,
                                                        const Environment& login_env) {
  const auto tmpdir = login_env.find("TMPDIR");
  std::error_code ignored;
  const std::filesystem::path temp = std::filesystem::weakly_canonical(
      tmpdir != login_env.end() && !tmpdir->second.empty() ? tmpdir->second : "/tmp", ignored);
  const std::filesystem::path home = std::filesystem::weakly_canonical(
      std::filesystem::absolute(managed_codex_home(settings), ignored), ignored);
  if (temp.empty() ||
      std::mismatch(temp.begin(), temp.end(), home.begin(), home.end()).first != temp.end()) {
    return std::nullopt;
  }
  return temp;
}

std::filesystem::path prepare_codex_home(const settings::EffectiveSettings& settings) {
  const std::filesystem::path home = managed_codex_home(settings);
  if (const auto error = create_private_folders(home)) {
    log_plain_line("codex: failed to create isolated CODEX_HOME: " + error_text(error));
  }
  auto folder = open_root(home, LinkPolicy::refused);
  if (!folder) {
    log_plain_line("codex: failed to write isolated config.toml: " + error_text(folder.error()));
    return home;
  }
  // A home made before it was private is made private now.
  (void)::fchmod(folder->fd.get(), 0700);  // a folder we cannot change stays as it was
  if (auto written = tools::replace_file_in(*folder, "config.toml", kManagedConfig, {}); !written) {
    log_plain_line("codex: failed to write isolated config.toml: " + written.error().message);
  }
  copy_sign_in_file(*folder, codex_auth_path(settings));
  return home;
}

std::optional<std::string> codex_effort_name(std::optional<records::EffortLevel> effort,
                                             std::string_view model) {
  using records::EffortLevel;
  if (!effort) return std::nullopt;
  switch (*effort) {
    case EffortLevel::low:
      return "low";
    case EffortLevel::medium:
      return "medium";
    case EffortLevel::high:
      return "high";
    case EffortLevel::xhigh:
    case EffortLevel::max:
      return "xhigh";
    case EffortLevel::ultra: {
      constexpr std::string_view sol = "gpt-5.6-sol";
      const bool is_sol = model.size() == sol.size() &&
                          std::equal(model.begin(), model.end(), sol.begin(), [](char a, char b) {
                            return std::tolower(static_cast<unsigned char>(a)) == b;
                          });
      return is_sol ? "ultra" : "xhigh";
    }
  }
  return std::nullopt;
}

}  // namespace vorlik::agent
