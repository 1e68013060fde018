/*
 * Starts children with posix_spawn and owns them until they are reaped. spawn_process checks the
 * request, finds the program, plans descriptors and signal state, starts the child and then opens
 * a pidfd for it; the first step that fails returns its error code. In the resulting ChildProcess,
 * pid_ and status_ carry the state: a positive pid without a status is a child still to be reaped.
 * wait and try_wait record the status through reaped, after which id() is empty and the destructor
 * sends no signal.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vorlik {

namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}
std::error_code error_of(int code) {
  return {code, std::system_category()};
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Folders carry execute bits too, hence the regular-file test. AT_EACCESS checks against the
// effective ids, the ones exec itself goes by.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The exec happens after the change of folder, so a relative candidate is checked where the
// child will look for it.
Expected<std::string, std::error_code> resolve_program(
    const std::string& program, const char* search_path,
    const std::optional<std::filesystem::path>& working_folder) {
  if (program.empty()) return std::unexpected(error_of(ENOENT));
  // A slash bypasses the search: the path goes back unchecked, and a missing file shows up later
  // as the error of posix_spawn.
  if (program.find('/') != std::string::npos) return program;
  if (search_path == nullptr) return std::unexpected(error_of(ENOENT));
  bool found_unusable = false;
  std::string_view rest = search_path;
  // Walks the entries between colons, empty ones included: "/usr/bin::bin" gives "/usr/bin", ""
  // and "bin". An empty entry means the child's current folder, so an empty PATH still tries one
  // candidate, unlike a missing one.
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    std::filesystem::path checked = candidate;
    // With folder /work, entry bin and program tool, /work/bin/tool is checked but bin/tool is
    // returned, because the child has already changed to /work when it runs exec.
    if (working_folder && checked.is_relative()) checked = *working_folder / checked;
    if (is_executable_file(checked)) return candidate;
    // Something exists here but cannot be run. The search goes on, and only if no later entry fits
    // does the error become EACCES instead of ENOENT.
    if (::access(checked.c_str(), F_OK) == 0) found_unusable = true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::unexpected(error_of(found_unusable ? EACCES : ENOENT));
}

const char* find_path_value(const std::optional<Environment>& environment) {
  if (!environment) return std::getenv("PATH");
  auto it = environment->find("PATH");
  return it == environment->end() ? nullptr : it->second.c_str();
}

bool request_is_valid(const SpawnRequest& request) {
  if (has_nul(request.program)) return false;
  for (const auto& argument : request.arguments) {
    if (has_nul(argument)) return false;
  }
  if (request.environment) {
    for (const auto& [name, value] : *request.environment) {
      // Entries are passed as name=value and split at the first equals sign: name "A=B" with value
      // "c" would read back as A holding "B=c".
      if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
        return false;
      }
    }
  }
  return true;
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Connects child fd `target` to a new pipe (keeping the parent's end in `parent_end`) or to the
// null device.
int plan_stdio(FileActions& actions, ChildStdio mode, int target, UniqueFd& parent_end,
               UniqueFd& child_end) {
  if (mode == ChildStdio::null) {
    int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    return ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", flags, 0);
  }
  int fds[2];
  // Close-on-exec keeps both ends out of children that other threads start meanwhile; the copy
  // made by dup2 lacks the flag and survives exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  bool child_reads = target == STDIN_FILENO;
  parent_end.reset(child_reads ? fds[1] : fds[0]);
  child_end.reset(child_reads ? fds[0] : fds[1]);
  // This only records the descriptor number: `child_end` has to stay open until posix_spawn has
  // run.
  return ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
}

int plan_attributes(SpawnAttributes& attributes, bool new_process_group) {
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
  if (int rc = ::posix_spawnattr_setflags(attributes.get(), flags)) return rc;
  if (int rc = ::posix_spawnattr_setsigmask(attributes.get(), &empty)) return rc;
  if (int rc = ::posix_spawnattr_setsigdefault(attributes.get(), &all)) return rc;
  if (new_process_group) return ::posix_spawnattr_setpgroup(attributes.get(), 0);
  return 0;
}

}  // namespace

// A moved-from optional still holds a value, so status_ is exchanged rather than moved. The source
// ends with pid 0, and its destructor leaves the child alone.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdin_pipe(std::move(other.stdin_pipe)),
      stdout_pipe(std::move(other.stdout_pipe)),
      stderr_pipe(std::move(other.stderr_pipe)),
      pid_(std::exchange(other.pid_, 0)),
      status_(std::exchange(other.status_, std::nullopt)),
      pidfd_(std::move(other.pidfd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // Without this test, self-assignment would kill the handle's own child. The child held so far is
  // reaped first, which can block.
  if (this != &other) {
    kill_and_reap();
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
    pid_ = std::exchange(other.pid_, 0);
    status_ = std::exchange(other.status_, std::nullopt);
    pidfd_ = std::move(other.pidfd_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_and_reap();
}

std::optional<pid_t> ChildProcess::id() const {
  if (pid_ <= 0 || status_) return std::nullopt;
  return pid_;
}

void ChildProcess::reaped(int status) {
  status_ = status;
  pidfd_.reset();
}

void ChildProcess::kill_and_reap() noexcept {
  // Guards the kill: in a moved-from handle pid_ is 0, and kill(0, ...) would signal the
  // application's own process group.
  if (!id()) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

Expected<std::optional<int>, std::error_code> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(error_of(ECHILD));
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::unexpected(last_error());
  if (done == 0) return std::nullopt;
  reaped(status);
  return status;
}

Expected<int, std::error_code> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(error_of(ECHILD));
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::unexpected(last_error());
  reaped(status);
  return status;
}

Expected<ChildProcess, std::error_code> spawn_process(const SpawnRequest& request) {
  if (!request_is_valid(request)) return std::unexpected(error_of(EINVAL));
  auto resolved = resolve_program(request.program, find_path_value(request.environment),
                                  request.working_folder);
  if (!resolved) return std::unexpected(resolved.error());

  std::vector<char*> argv;
  argv.reserve(request.arguments.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& argument : request.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  std::vector<char*> envp;
  if (request.environment) {
    entries.reserve(request.environment->size());
    for (const auto& [name, value] : *request.environment) entries.push_back(name + "=" + value);
    // Pointers are taken once `entries` is complete, since growth could move the strings. envp
    // must not outlive it.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  FileActions actions;
  UniqueFd parent_ends[3];
  // These close when the function returns. A write end left open here would keep the parent from
  // ever seeing end of file on the child's output.
  UniqueFd child_ends[3];
  const ChildStdio modes[3] = {request.stdin_mode, request.stdout_mode, request.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    if (int rc =
            plan_stdio(actions, modes[target], target, parent_ends[target], child_ends[target]))
      return std::unexpected(error_of(rc));
  }
  // Actions run in the order they were added: the dup2 calls come before everything from 3 up is
  // closed, because the pipe ends they copy normally lie there.
  if (request.working_folder) {
    if (int rc =
            ::posix_spawn_file_actions_addchdir_np(actions.get(), request.working_folder->c_str()))
      return std::unexpected(error_of(rc));
  }
  // Descriptors opened by libraries without close-on-exec must not leak into the child either.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3))
    return std::unexpected(error_of(rc));

  SpawnAttributes attributes;
  if (int rc = plan_attributes(attributes, request.new_process_group))
    return std::unexpected(error_of(rc));

  pid_t pid = 0;
  // A present but empty map yields an array of just the null, so the child gets no variables;
  // `environ` is used only for an absent one.
  char** child_environment = request.environment ? envp.data() : environ;
  if (int rc = ::posix_spawn(&pid, resolved->c_str(), actions.get(), attributes.get(), argv.data(),
                             child_environment))
    return std::unexpected(error_of(rc));

  // The header of this libc lacks C linkage for the wrapper; the system call is the same.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // The child already runs, but no handle exists to end it, so it is killed and reaped here. The
  // error is saved first because both calls may change errno.
  if (!pidfd) {
    std::error_code error = last_error();
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  ChildProcess child(pid, std::move(pidfd));
  child.stdin_pipe = std::move(parent_ends[0]);
  child.stdout_pipe = std::move(parent_ends[1]);
  child.stderr_pipe = std::move(parent_ends[2]);
  return child;
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vorlik
