// Cost of the status snapshot of a repository of many files, without a fetch and without a
// GitHub remote: the work-tree check, the four local reads in parallel, the default branch and
// the tracking reads. Beside it, as `vs_git_status`: plain `git status --porcelain=v1` of the
// same repository, the one read that walks the tree.
//
//   VORLIK_BENCH_STATUS_FILES (default 100000)  committed files, 1000 to a folder
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "core/ids.hpp"
#include "git_environment.hpp"
#include "services/git/git_command.hpp"
#include "services/git/git_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

struct Repository {
  fs::path root = fs::temp_directory_path() / ("vorlik-status-bench-" + new_uuid_v4());
  Environment env = bench::git_environment();

  Repository() {
    const std::size_t files = bench::env_size("VORLIK_BENCH_STATUS_FILES", 100000);
    for (std::size_t i = 0; i < files; ++i) {
      const fs::path folder = root / ("d" + std::to_string(i / 1000));
      if (i % 1000 == 0) fs::create_directories(folder);
      std::ofstream(folder / ("f" + std::to_string(i))) << i << "\n";
    }
    (void)services::run_git(env, root.native(), {"init", "-q", "-b", "main"}, 600000);
    (void)services::run_git(env, root.native(), {"add", "-A"}, 600000);
    (void)services::run_git(env, root.native(), {"commit", "-q", "-m", "files"}, 600000);
  }
  ~Repository() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Repository& repository() {
  static Repository instance;
  return instance;
}

double git_status_seconds(const Repository& repo) {
  const std::string command =
      "git -C '" + repo.root.native() + "' status --porcelain=v1 >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(std::system(command.c_str()));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GitStatusSnapshot(benchmark::State& state) {
  Repository& repo = repository();
  const services::GitHubApi api{HTTP_CLIENT()};
  double ours = 0;
  double raw = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto snapshot = services::git_status_snapshot(repo.env, api, repo.root.native(), false);
    benchmark::DoNotOptimize(snapshot);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    raw += git_status_seconds(repo);
    state.ResumeTiming();
  }
  state.counters["vs_git_status"] = ours / raw;
  double load = 0;
  if (getloadavg(&load, 1) == 1) state.counters["load1"] = load;
}
BENCHMARK(BM_GitStatusSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
