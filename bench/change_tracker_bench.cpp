// The change tracker on a large repository: the baseline over 100,000 tracked files, then the
// recording of a run that added 10,000 files and modified 1,000 (one row each, in a database file
// as the product keeps it), beside what the same answer costs git and the file system alone:
// `git status -uall` before and after plus reading every changed file once.
//
// VORLIK_BENCH_TRACKED, VORLIK_BENCH_ADDED and VORLIK_BENCH_MODIFIED change the three sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "agent/changes/change_tracker.hpp"
#include "core/ids.hpp"
#include "core/process_runner.hpp"
#include "core/wait.hpp"
#include "db/open.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::agent;

// Only an unset variable takes the fallback. A set one goes through `atoll`, so text that does not
// start with a number gives 0.
std::size_t size_from(const char* variable, std::size_t fallback) {
  const char* text = std::getenv(variable);
  return text ? static_cast<std::size_t>(std::atoll(text)) : fallback;
}

// Spreads the files 1,000 to a folder: file 1234 lands in `<folder>/1/file1234.txt`.
// `modify_files` rebuilds the same paths, so the two layouts have to change together.
void write_files(const std::filesystem::path& root, std::string_view folder, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto dir = root / folder / std::to_string(i / 1000);
    // An `ofstream` does not create missing folders, so the first file of each thousand creates
    // the folder for the rest.
    if (i % 1000 == 0) std::filesystem::create_directories(dir);
    std::ofstream(dir / ("file" + std::to_string(i) + ".txt")) << "content of file " << i << "\n";
  }
}

// Rewrites the first `count` tracked files.
void modify_files(const std::filesystem::path& root, std::size_t count, int run) {
  // The count has to stay within the number of tracked files, since opening a path that does not
  // exist yet would add a file instead of modifying one.
  for (std::size_t i = 0; i < count; ++i) {
    const auto file =
        root / "tracked" / std::to_string(i / 1000) / ("file" + std::to_string(i) + ".txt");
    // The run number makes the text differ from what the previous iteration committed, so git sees
    // a modification each time.
    std::ofstream(file) << "content of file " << i << " changed by run " << run << "\n";
  }
}

// Every changed path of the porcelain output, as `cat` would read it.
std::size_t read_changed_files(const std::filesystem::path& root, const std::string& status) {
  std::size_t bytes = 0;
  // Relies on the `-z` form, where a NUL ends every record, including the last.
  for (std::size_t at = 0; at < status.size();) {
    const std::size_t end = status.find('\0', at);
    const std::string path = status.substr(at + 3, end - at - 3);
    std::ifstream file(root / path, std::ios::binary);
    bytes += std::string(std::istreambuf_iterator<char>(file), {}).size();
    at = end + 1;
  }
  return bytes;
}

struct Fixture {
  Fixture() {
    // `HOME` points into the temporary folder and the system configuration is off, so the
    // machine's git settings cannot change the result. The identity has to come from here for the
    // commits to work.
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
    // Packed as a repository of this size is in use; the commit's own collection would run
    // in the background through the measurement.
    git({"-c", "gc.auto=0", "commit", "-q", "-m", "tracked files"});
    git({"gc", "-q"});
    // The database lies beside the repository, not inside it, so `git status` and `git add -A` do
    // not pick it up.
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

  std::string git(std::vector<std::string> arguments) {
    // `-C` is an option of git itself and has to precede the subcommand, hence the insertion at
    // the front.
    arguments.insert(arguments.begin(), {"-C", repo.string()});
    auto output =
        run_process(environment, std::nullopt, std::nullopt, "git", arguments, 600000, 1 << 28);
    // A failed start gives an empty string, which `read_changed_files` reads as no changes.
    return output ? std::move(output->stdout_text) : std::string();
  }

  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vorlik-bench-" + new_uuid_v4());
  // Initialised from `folder`, so it has to stay declared after it.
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
  const std::size_t modified = size_from("VORLIK_BENCH_MODIFIED", 1000);
  double baseline_s = 0;
  double record_s = 0;
  double raw_s = 0;
  int run = 0;
  for (auto _ : state) {
    const std::string run_id = "run-" + std::to_string(run);
    const auto started = Clock::now();
    auto tracker =
        capture_change_baseline("thr_1", run_id, fixture.repo, fixture.db, fixture.environment);
    const auto baselined = Clock::now();
    state.PauseTiming();
    write_files(fixture.repo, "added-" + std::to_string(run), added);
    // The increment comes last, so the run id, the added folder and the changed text of one
    // iteration share a number.
    modify_files(fixture.repo, modified, run++);
    state.ResumeTiming();
    const auto recording = Clock::now();
    record_run_changes(*tracker);
    const auto recorded = Clock::now();
    state.PauseTiming();
    const auto raw_started = Clock::now();
    (void)fixture.git({"status", "--porcelain=v1", "-uall", "-z"});
    // Both status reads run once the changes are in place. The first stands for the read before a
    // run, and only the second output is parsed.
    benchmark::DoNotOptimize(
        read_changed_files(fixture.repo, fixture.git({"status", "--porcelain=v1", "-uall", "-z"})));
    raw_s += std::chrono::duration<double>(Clock::now() - raw_started).count();
    // Committing leaves a clean tree, so the next baseline does not start with this run's changes.
    fixture.git({"add", "-A"});
    fixture.git({"-c", "gc.auto=0", "commit", "-q", "-m", "run"});
    state.ResumeTiming();
    baseline_s += std::chrono::duration<double>(baselined - started).count();
    record_s += std::chrono::duration<double>(recorded - recording).count();
    // Only the two tracker calls count: a baseline of 2 s and a recording of 3 s report 5 s,
    // without the file writing between them.
    state.SetIterationTime(
        std::chrono::duration<double>((baselined - started) + (recorded - recording)).count());
  }
  state.counters["baseline_s"] = benchmark::Counter(baseline_s, benchmark::Counter::kAvgIterations);
  state.counters["record_s"] = benchmark::Counter(record_s, benchmark::Counter::kAvgIterations);
  state.counters["git_and_cat_s"] = benchmark::Counter(raw_s, benchmark::Counter::kAvgIterations);
  // Both sides are sums over the same iterations, so the count cancels out and no average is
  // needed.
  state.counters["ratio_vs_git_and_cat"] = (baseline_s + record_s) / raw_s;
  state.counters["rows_per_run"] = static_cast<double>(added + modified);
}
// The fixture is built inside the benchmark function, so a fixed iteration count keeps the library
// from rebuilding it while it searches for a suitable one.
BENCHMARK(BM_ChangeTrackerOnLargeRepository)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
