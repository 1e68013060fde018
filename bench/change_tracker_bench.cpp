// The change tracker on a large repository: the baseline over 100,000 tracked files, then the
// recording of a run that added 10,000 files (one row each, in a database file as the product
// keeps it).
//
// VORLIK_BENCH_TRACKED and VORLIK_BENCH_ADDED change the two sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "agent/change_tracker.hpp"
#include "core/ids.hpp"
#include "core/process_runner.hpp"
#include "core/wait.hpp"
#include "db/open.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::agent;

std::size_t size_from(const char* variable, std::size_t fallback) {
  const char* text = std::getenv(variable);
  return text ? static_cast<std::size_t>(std::atoll(text)) : fallback;
}

void write_files(const std::filesystem::path& root, std::string_view folder, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto dir = root / folder / std::to_string(i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(dir);
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << "content of file " << i << "\n";
  }
}

struct Fixture {
  Fixture() {
    environment = {{"PATH", "/usr/bin:/bin"},
                   {"HOME", folder.string()},
                   {"GIT_CONFIG_NOSYSTEM", "1"},
                   {"GIT_AUTHOR_NAME", "Bench"},
                   {"GIT_AUTHOR_EMAIL", "bench@example.invalid"},
                   {"GIT_COMMITTER_NAME", "Bench"},
                   {"GIT_COMMITTER_EMAIL", "bench@example.invalid"}};
    std::filesystem::create_directories(repo);
    git({"init", "-q", "-b", "main"});
    write_files(repo, "tracked", size_from("VORLIK_BENCH_TRACKED", 100000));
    git({"add", "-A"});
    git({"commit", "-q", "-m", "tracked files"});
    auto opened = db::open_database(folder / "vorlik.db");
    if (opened) db = *opened;
    auto lock = db::lock_db(*db);
    (void)lock->execute(
        "INSERT INTO projects (id, name) VALUES ('proj_1', 'P');"
        "INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T')");
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void git(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    (void)run_process(environment, std::nullopt, std::nullopt, "git", arguments, 600000, 1 << 20);
  }

  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vorlik-bench-" + new_uuid_v4());
  std::filesystem::path repo = folder / "repo";
  Environment environment;
  std::shared_ptr<db::Db> db;
};

void BM_ChangeTrackerOnLargeRepository(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.db) {
    state.SkipWithError("database did not open");
    return;
  }
  const std::size_t added = size_from("VORLIK_BENCH_ADDED", 10000);
  double baseline_s = 0;
  double record_s = 0;
  int run = 0;
  for (auto _ : state) {
    const std::string run_id = "run-" + std::to_string(run);
    const auto started = Clock::now();
    auto tracker =
        capture_change_baseline("thr_1", run_id, fixture.repo, fixture.db, fixture.environment);
    const auto baselined = Clock::now();
    state.PauseTiming();
    write_files(fixture.repo, "added-" + std::to_string(run++), added);
    state.ResumeTiming();
    const auto recording = Clock::now();
    record_run_changes(*tracker);
    const auto recorded = Clock::now();
    baseline_s += std::chrono::duration<double>(baselined - started).count();
    record_s += std::chrono::duration<double>(recorded - recording).count();
    state.SetIterationTime(
        std::chrono::duration<double>((baselined - started) + (recorded - recording)).count());
  }
  state.counters["baseline_s"] = benchmark::Counter(baseline_s, benchmark::Counter::kAvgIterations);
  state.counters["record_s"] = benchmark::Counter(record_s, benchmark::Counter::kAvgIterations);
  state.counters["rows_per_run"] = static_cast<double>(added);
}
BENCHMARK(BM_ChangeTrackerOnLargeRepository)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
