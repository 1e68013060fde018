#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/process_runner.hpp"

namespace vorlik::testing {

// A repository whose own config names a program for every way a read can start one: a clean
// and smudge filter chosen by `.gitattributes`, an fsmonitor, a gpg program with signatures
// shown and a signed HEAD, and every hook. Each program leaves a file named after itself in
// `markers` (the fixture leaves it empty). `a.txt` is stat-dirty, so status must compare its
// content; a submodule of the same kind sits in `vendor`.
class HostileRepo {
 public:
  HostileRepo(std::filesystem::path repo, std::filesystem::path markers, Environment environment)
      : repo_(std::move(repo)), markers_(std::move(markers)), environment_(std::move(environment)) {
    std::filesystem::create_directories(repo_);
    std::filesystem::create_directories(markers_);
    const std::filesystem::path source = markers_.parent_path() / "submodule-source";
    for (const auto& folder : {source, repo_}) {
      std::filesystem::create_directories(folder);
      git(folder, {"init", "-q", "-b", "main"});
      std::ofstream(folder / "a.txt") << "a\n";
      std::ofstream(folder / ".gitattributes") << "* filter=mark\n";
      git(folder, {"add", "-A"});
      git(folder, {"commit", "-q", "-m", "files"});
    }
    git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "vendor"});
    git({"commit", "-q", "-m", "vendor"});
    sign_head();

    for (const auto& folder : {repo_, repo_ / "vendor"}) {
      git(folder, {"config", "filter.mark.clean", marking_program("clean")});
      git(folder, {"config", "filter.mark.smudge", marking_program("smudge")});
      git(folder, {"config", "filter.mark.required", "true"});
    }
    git({"config", "core.fsmonitor", marking_program("fsmonitor")});
    git({"config", "gpg.program", marking_program("gpg")});
    git({"config", "log.showSignature", "true"});
    for (const char* hook : {"pre-commit", "post-commit", "post-checkout", "post-index-change",
                             "reference-transaction", "pre-auto-gc", "post-rewrite"}) {
      std::filesystem::copy_file(marking_program(hook), repo_ / ".git/hooks" / hook);
    }
    // Same content, other times: only the content can tell git the file is unchanged.
    const timeval past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimes((repo_ / "a.txt").c_str(), past);
    ::utimes((repo_ / "vendor/a.txt").c_str(), past);
  }

  // Marker files left so far.
  std::vector<std::string> markers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(markers_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  void clear_markers() const {
    for (const auto& entry : std::filesystem::directory_iterator(markers_)) {
      std::filesystem::remove(entry.path());
    }
  }

  // A plain git in the repository, as a user would run it.
  ProcessResult plain_git(std::vector<std::string> arguments) const {
    return git_in(repo_, std::move(arguments));
  }

 private:
  // A program that leaves the marker `name` and passes its input through, as a filter must.
  std::string marking_program(const std::string& name) const {
    const std::filesystem::path path = markers_.parent_path() / ("mark-" + name);
    std::ofstream(path) << "#!/bin/sh\ntouch '" << (markers_ / name).string() << "'\ncat\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  ProcessResult git_in(const std::filesystem::path& folder,
                       std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-C", folder.string()});
    return run_process(environment_, std::nullopt, std::nullopt, "git", arguments, 10000, 1 << 20);
  }
  void git(const std::filesystem::path& folder, std::vector<std::string> arguments) const {
    auto result = git_in(folder, std::move(arguments));
    if (!result) throw std::runtime_error("fixture git failed: " + result.error().message);
  }
  void git(std::vector<std::string> arguments) const { git(repo_, std::move(arguments)); }

  // HEAD again with a signature header, so a log that shows signatures asks gpg about it.
  void sign_head() const {
    std::string commit = plain_git({"cat-file", "commit", "HEAD"}).value().stdout_text;
    const std::size_t end_of_headers = commit.find("\n\n");
    commit.insert(end_of_headers,
                  "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n =abcd\n"
                  " -----END PGP SIGNATURE-----");
    std::vector<std::string> arguments{"-C",     repo_.string(), "hash-object", "-t",
                                       "commit", "-w",           "--stdin"};
    auto signed_commit =
        run_process(environment_, std::nullopt, commit, "git", arguments, 10000, 1 << 20);
    std::string id = signed_commit.value().stdout_text;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    git({"update-ref", "HEAD", id});
  }

  std::filesystem::path repo_;
  std::filesystem::path markers_;
  Environment environment_;
};

}  // namespace vorlik::testing
