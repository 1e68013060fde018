// Cost of scan_repos over a large tree of folders: a cold scan walks every folder and runs git in
// every repository; a cached one answers from the application state. Beside the cold scan, as
// `vs_find_git`: `find` listing the repositories and the four plain git questions the scan
// answers (remote, branch, last commit, status) for each, eight repositories at a time.
//
// Sizes come from the environment so a quick run stays quick:
//   VORLIK_BENCH_SCAN_FOLDERS (default 50000)  folders under the root, two levels deep
//   VORLIK_BENCH_SCAN_REPOS (default 200)      of them made git repositories with one commit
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
#include "services/git_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

using vorlik::bench::env_size;

struct Tree {
  fs::path root = fs::temp_directory_path() / ("vorlik-scan-bench-" + new_uuid_v4());
  std::shared_ptr<settings::AppState> state = std::make_shared<settings::AppState>();

  Tree() {
    const std::size_t folders = env_size("VORLIK_BENCH_SCAN_FOLDERS", 50000);
    const std::size_t repos = env_size("VORLIK_BENCH_SCAN_REPOS", 200);
    const std::size_t per_top = 200;
    const auto env = std::make_shared<Environment>(bench::git_environment());
    const std::size_t repo_every =
        repos == 0 ? folders + 1 : std::max<std::size_t>(1, folders / repos);
    for (std::size_t i = 0; i < folders; ++i) {
      fs::path folder = root / ("d" + std::to_string(i / per_top)) / ("f" + std::to_string(i));
      fs::create_directories(folder);
      if (i % repo_every != 0 || i / repo_every >= repos) continue;
      std::ofstream(folder / "README") << "bench\n";
      (void)services::run_git(*env, folder.native(), {"init", "-q"}, 20000);
      (void)services::run_git(*env, folder.native(), {"add", "README"}, 20000);
      (void)services::run_git(*env, folder.native(), {"commit", "-q", "-m", "first"}, 20000);
    }
    state->settings = std::make_shared<settings::SharedSettings>();
    state->settings->value.repo_roots = {root};
    state->settings->value.repo_scan_depth = 6;
    state->login_env = env;
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Tree& tree() {
  static Tree instance;
  return instance;
}

// Seconds the raw counterpart takes over the tree.
double find_and_git_seconds(const fs::path& root) {
  const std::string command =
      "find '" + root.native() +
      "' -maxdepth 7 -name .git -prune -print | sed 's|/\\.git$||' | xargs -P 8 -I{} sh -c "
      "'git -C {} config --get remote.origin.url; git -C {} rev-parse --abbrev-ref HEAD; "
      "git -C {} log -1 --format=%cI; git -C {} status --porcelain' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(std::system(command.c_str()));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanReposCold(benchmark::State& state) {
  Tree& t = tree();
  std::size_t found = 0;
  double ours = 0;
  double raw = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto repos = services::scan_git_repos(*t.state, true);
    found = repos ? repos->size() : 0;
    benchmark::DoNotOptimize(found);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    raw += find_and_git_seconds(t.root);
    state.ResumeTiming();
  }
  state.counters["repos"] = static_cast<double>(found);
  state.counters["vs_find_git"] = ours / raw;
  // The machine is shared: its load belongs beside the figure.
  double load = 0;
  if (getloadavg(&load, 1) == 1) state.counters["load1"] = load;
}
BENCHMARK(BM_ScanReposCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScanReposCached(benchmark::State& state) {
  Tree& t = tree();
  (void)services::scan_git_repos(*t.state, true);
  for (auto _ : state) {
    auto repos = services::scan_git_repos(*t.state, false);
    benchmark::DoNotOptimize(repos);
  }
}
BENCHMARK(BM_ScanReposCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
