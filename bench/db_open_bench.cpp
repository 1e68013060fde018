// Cost of the database paths that grow with the user's data: opening a large file (quick check,
// migrations already done, the recovery pass over every stored run state) and listing a
// project's threads. Each measured call runs in a forked child so that its peak resident
// memory is the call's own, not the fixture builder's.
//
// Sizes come from the environment so a quick run stays quick:
//   VORLIK_BENCH_DB_MB (default 1024)   total size of the database file
//   VORLIK_BENCH_RUNS (default 10000)   stored runs, half of them left "running"
//   VORLIK_BENCH_STATE_KB (default 50)  size of each stored run state
//   VORLIK_BENCH_THREADS (default 10000) threads in the listed project
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "core/ids.hpp"
#include "db/open.hpp"
#include "db/query.hpp"
#include "db/recovery.hpp"
#include "db/repos/threads.hpp"
#include "records/run_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

using vorlik::bench::env_size;

struct Sizes {
  std::size_t db_mb = env_size("VORLIK_BENCH_DB_MB", 1024);
  std::size_t runs = env_size("VORLIK_BENCH_RUNS", 10'000);
  std::size_t state_kb = env_size("VORLIK_BENCH_STATE_KB", 50);
  std::size_t threads = env_size("VORLIK_BENCH_THREADS", 10'000);
};

std::string run_state_text(const std::string& run_id, std::size_t bytes, bool running) {
  records::AgentRunState state;
  state.run_id = run_id;
  state.thread_id = "thr_bench";
  state.flow_name = "Bench";
  state.status = running ? "running" : "done";
  state.started_at = 1'700'000'000'000;
  if (!running) state.ended_at = 1'700'000'100'000;
  records::RunStep step;
  step.id = "s1";
  step.agent_name = "Coder";
  step.title = "Work";
  step.status = running ? "running" : "done";
  step.output = std::string(bytes, 'o');
  step.logs = {"started", "working"};
  state.steps.push_back(step);
  if (running) state.active_step_id = "s1";
  return records::write_run_state(state);
}

void check(const Result<void>& result) {
  if (!result) {
    std::fprintf(stderr, "fixture: %s\n", result.error().message.c_str());
    std::exit(1);
  }
}

// Built once per process: runs (half running), threads, and message filler up to the size.
const fs::path& fixture() {
  static const fs::path path = [] {
    const Sizes sizes;
    const fs::path folder = fs::temp_directory_path() / ("vorlik-bench-" + new_uuid_v4());
    const fs::path file = folder / "vorlik.db";
    static const fs::path to_remove = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(to_remove, ignored);
    });
    auto db = db::open_database(file);
    if (!db) {
      std::fprintf(stderr, "fixture: %s\n", db.error().message.c_str());
      std::exit(1);
    }
    auto lock = db::lock_db(**db);
    auto& connection = lock.connection();
    check(connection.execute(
        "BEGIN; INSERT INTO projects (id, name) VALUES ('proj_bench', 'Bench');"
        "INSERT INTO threads (id, project_id, title) VALUES ('thr_bench', 'proj_bench', 'Runs')"));
    for (std::size_t i = 0; i < sizes.threads; ++i) {
      auto insert = connection.prepare_cached(
          "INSERT INTO threads (id, project_id, title, session, updated_at) VALUES (?1, "
          "'proj_bench', ?2, '{\"provider\":\"codex\",\"model\":\"m\",\"effort\":null,\"fast\":"
          "false,\"role\":\"coder\"}', ?3)");
      check(insert->bind_all(new_id("thr"), "Thread " + std::to_string(i),
                             "2024-01-01T00:00:" + std::to_string(10 + i % 50) + ".000Z"));
      check(insert->run());
    }
    for (std::size_t i = 0; i < sizes.runs; ++i) {
      const std::string id = new_id("run");
      auto insert = connection.prepare_cached(
          "INSERT INTO agent_runs (id, thread_id, status, state) VALUES (?1, 'thr_bench', ?2, ?3)");
      const bool running = i % 2 == 0;
      check(insert->bind_all(id, running ? "running" : "done",
                             run_state_text(id, sizes.state_kb * 1024, running)));
      check(insert->run());
    }
    const std::string filler(64 * 1024, 'm');
    while (true) {
      // Checkpointed each round so the main file alone tells the size.
      check(connection.execute("COMMIT; PRAGMA wal_checkpoint(TRUNCATE); BEGIN"));
      if (fs::file_size(file) >= sizes.db_mb << 20) break;
      for (int i = 0; i < 256; ++i) {
        auto insert = connection.prepare_cached(
            "INSERT INTO messages (id, thread_id, role, content) VALUES (?1, 'thr_bench', 'user', "
            "?2)");
        check(insert->bind_all(new_id("msg"), filler));
        check(insert->run());
      }
    }
    check(connection.execute("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)"));
    return file;
  }();
  return path;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `work` in a child process after `prepare` ran in this one (neither is timed here):
// `work` times its own measured part and returns the seconds, or a negative number on failure.
// The child's peak resident memory is reported beside the time.
template <typename Prepare, typename Work>
double measure_in_child(benchmark::State& state, Prepare prepare, Work work) {
  long peak_kib = 0;
  double total = 0;
  for (auto _ : state) {
    prepare();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
      state.SkipWithError("pipe failed");
      return total;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      const double seconds = work();
      (void)::write(pipe_fds[1], &seconds, sizeof seconds);
      std::_Exit(0);
    }
    ::close(pipe_fds[1]);
    double seconds = -1;
    const bool got = ::read(pipe_fds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!got || seconds < 0) {
      state.SkipWithError("the measured call failed");
      return total;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  state.counters["child_peak_rss_kib"] = static_cast<double>(peak_kib);
  state.counters["db_mib"] = static_cast<double>(fs::file_size(fixture()) >> 20);
  return total;
}

double timed_open(const fs::path& path) {
  const auto start = Clock::now();
  auto db = db::open_database(path);
  return db ? seconds_since(start) : -1;
}

// Half of the stored runs were left running: the open repairs them. Every iteration opens a
// fresh copy of the fixture.
void BM_OpenDatabaseWithInterruptedRuns(benchmark::State& state) {
  const fs::path copy = fixture().parent_path() / "interrupted.db";
  measure_in_child(
      state, [&] { fs::copy_file(fixture(), copy, fs::copy_options::overwrite_existing); },
      [&] { return timed_open(copy); });
}

// A copy of the fixture whose interrupted runs were already repaired by one open.
const fs::path& steady_copy() {
  static const fs::path copy = [] {
    fs::path path = fixture().parent_path() / "steady.db";
    fs::copy_file(fixture(), path, fs::copy_options::overwrite_existing);
    if (auto opened = db::open_database(path); !opened) check(std::unexpected(opened.error()));
    return path;
  }();
  return copy;
}

// Every stored state read once through the SQLite C API, as the open's floor.
double timed_state_read(const fs::path& path) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  const auto start = Clock::now();
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, "SELECT sum(length(state)) FROM agent_runs", -1, &statement, nullptr);
  const bool read = sqlite3_step(statement) == SQLITE_ROW;
  const double seconds = seconds_since(start);
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return read ? seconds : -1;
}

// Nothing left to repair: the quick check and the recovery pass's reading of every state, beside
// reading every state once.
void BM_OpenDatabase(benchmark::State& state) {
  double raw = 0;
  const double open = measure_in_child(
      state, [&] { raw += timed_state_read(steady_copy()); },
      [] { return timed_open(steady_copy()); });
  state.counters["read_states_ms"] =
      benchmark::Counter(raw * 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio_vs_read_states"] = open / raw;
}

void BM_ListThreads(benchmark::State& state) {
  measure_in_child(
      state, [] {},
      [] {
        // The schema is current and the runs repaired: a plain connection is all the list needs.
        auto connection = db::Connection::open(steady_copy().string());
        if (!connection) return -1.0;
        db::Db db(std::move(*connection));
        const auto start = Clock::now();
        auto threads =
            db::query_list(db,
                           "SELECT * FROM threads WHERE project_id = ?1 AND archived = 0 "
                           "ORDER BY updated_at DESC",
                           db::read_thread_row, "proj_bench");
        if (!threads || threads->size() < Sizes().threads) return -1.0;
        return seconds_since(start);
      });
}

}  // namespace

BENCHMARK(BM_OpenDatabaseWithInterruptedRuns)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDatabase)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListThreads)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
