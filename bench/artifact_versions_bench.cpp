// Cost of the artifact fingerprints taken around every run: the snapshot reads every byte of
// every artifact of the project, and the recording after the run reads them all again and stores
// a version of each changed text. Each measured call runs in a forked child so that its peak
// resident memory is the call's own; it must stay far below the artifacts' total size.
//
// Sizes come from the environment so a quick run stays quick:
//   VORLIK_BENCH_ARTIFACTS (default 1000)     artifacts in the project: 10% prototypes, the rest
//   specs VORLIK_BENCH_ARTIFACTS_MB (default 500)   their total size, four fifths of it in the
//   prototypes VORLIK_BENCH_CHANGED_PERCENT (default 10) specs rewritten between the two
//   fingerprints
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "core/ids.hpp"
#include "db/open.hpp"
#include "services/artifacts_versions.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

using vorlik::bench::env_size;

struct Sizes {
  std::size_t artifacts = env_size("VORLIK_BENCH_ARTIFACTS", 1000);
  std::size_t total_mb = env_size("VORLIK_BENCH_ARTIFACTS_MB", 500);
  std::size_t changed_percent = env_size("VORLIK_BENCH_CHANGED_PERCENT", 10);
  std::size_t prototypes() const { return std::max<std::size_t>(1, artifacts / 10); }
  std::size_t specs() const { return artifacts - prototypes(); }
};

void write_file(const fs::path& path, std::size_t bytes, char fill) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string chunk(std::min<std::size_t>(bytes, 1 << 20), fill);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

struct Fixture {
  fs::path folder;
  fs::path root;
  std::shared_ptr<db::Db> db;
};

void fail_fixture(const std::string& why) {
  std::fprintf(stderr, "fixture: %s\n", why.c_str());
  std::exit(1);
}

const Fixture& fixture() {
  static const Fixture built = [] {
    const Sizes sizes;
    Fixture f;
    f.folder = fs::temp_directory_path() / ("vorlik-bench-" + new_uuid_v4());
    f.root = f.folder / "designs";
    static const fs::path to_remove = f.folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(to_remove, ignored);
    });
    const fs::path project = f.root / "proj_bench";
    const std::size_t total = sizes.total_mb << 20;
    const std::size_t per_prototype = total * 4 / 5 / sizes.prototypes();
    const std::size_t per_spec = total / 5 / std::max<std::size_t>(1, sizes.specs());
    for (std::size_t i = 0; i < sizes.prototypes(); ++i) {
      const fs::path site = project / ("site-" + std::to_string(i));
      write_file(site / "index.html", 4096, 'h');
      write_file(site / "css/site.css", 4096, 'c');
      write_file(site / "images/hero.png", per_prototype - 8192, 'p');
    }
    for (std::size_t i = 0; i < sizes.specs(); ++i) {
      write_file(project / "specs" / ("spec-" + std::to_string(i) + ".md"), per_spec, 's');
    }
    auto opened = db::open_database(f.folder / "vorlik.db");
    if (!opened) fail_fixture(opened.error().message);
    f.db = *opened;
    auto lock = db::lock_db(*f.db);
    auto done = lock->execute(
        "INSERT INTO projects (id, name) VALUES ('proj_bench', 'Bench');"
        "INSERT INTO threads (id, project_id, title) VALUES ('thr_bench', 'proj_bench', 'T');"
        "INSERT INTO agent_runs (id, thread_id, status, state) VALUES ('run_bench', 'thr_bench', "
        "'running', '{}')");
    if (!done) fail_fixture(done.error().message);
    return f;
  }();
  return built;
}

using Clock = std::chrono::steady_clock;

// Runs `work` in a child after `prepare` ran here; `work` answers its own measured seconds, or a
// negative number on failure. The child's peak resident memory is reported beside the time.
template <typename Prepare, typename Work>
void measure_in_child(benchmark::State& state, Prepare prepare, Work work) {
  long peak_kib = 0;
  for (auto _ : state) {
    prepare();
    int fds[2];
    if (::pipe(fds) != 0) return state.SkipWithError("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
      const double seconds = work();
      (void)::write(fds[1], &seconds, sizeof seconds);
      std::_Exit(0);
    }
    ::close(fds[1]);
    double seconds = -1;
    const bool got = ::read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!got || seconds < 0) return state.SkipWithError("the measured call failed");
    state.SetIterationTime(seconds);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  state.counters["child_peak_rss_kib"] = static_cast<double>(peak_kib);
  state.counters["artifacts_mib"] = static_cast<double>(Sizes().total_mb);
}

void BM_SnapshotArtifacts(benchmark::State& state) {
  const Fixture& f = fixture();
  measure_in_child(
      state, [] {},
      [&] {
        const auto start = Clock::now();
        auto snapshot = services::snapshot_artifacts(f.root, "proj_bench");
        if (!snapshot || !snapshot->unreadable.empty()) return -1.0;
        return std::chrono::duration<double>(Clock::now() - start).count();
      });
}

// The hook after a run: a fresh fingerprint of everything, then a row, a version and a thread
// link for each rewritten spec.
void BM_RecordRunArtifactVersions(benchmark::State& state) {
  const Fixture& f = fixture();
  const Sizes sizes;
  std::optional<services::ArtifactSnapshot> before;
  std::size_t round = 0;
  measure_in_child(
      state,
      [&] {
        before = services::snapshot_artifacts(f.root, "proj_bench").value();
        const std::size_t changed = sizes.specs() * sizes.changed_percent / 100;
        const char fill = static_cast<char>('a' + (++round % 26));
        for (std::size_t i = 0; i < changed; ++i) {
          const fs::path spec = f.root / "proj_bench/specs" / ("spec-" + std::to_string(i) + ".md");
          write_file(spec, fs::file_size(spec), fill);
        }
      },
      [&] {
        const auto start = Clock::now();
        const auto records = services::record_run_artifact_versions(
            {f.root, "proj_bench", "thr_bench", "run_bench", f.db, before});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return records.empty() && sizes.changed_percent > 0 ? -1.0 : seconds;
      });
}

BENCHMARK(BM_SnapshotArtifacts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordRunArtifactVersions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
