// Cost of list_project_files on one very large folder: every entry is read, typed, named and
// sorted by its lower-cased name.
//
//   VORLIK_BENCH_LIST_ENTRIES (default 100000)  entries in the folder, one in ten a folder
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "core/ids.hpp"
#include "services/project_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

using vorlik::bench::env_size;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("vorlik-list-bench-" + new_uuid_v4());

  Folder() {
    const std::size_t entries = env_size("VORLIK_BENCH_LIST_ENTRIES", 100000);
    fs::create_directories(root);
    for (std::size_t i = 0; i < entries; ++i) {
      // Mixed case and a shared stem, so the case-free comparison has work to do.
      std::string name = (i % 3 == 0 ? "Entry_" : "entry_") + std::to_string(i * 7919 % entries);
      if (i % 10 == 0) {
        fs::create_directory(root / name);
      } else {
        std::ofstream(root / (name + ".txt"));
      }
    }
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void BM_ListProjectFiles(benchmark::State& state) {
  static Folder folder;
  std::size_t listed = 0;
  for (auto _ : state) {
    auto entries = services::list_files_in_root(folder.root, std::nullopt);
    listed = entries ? entries->size() : 0;
    benchmark::DoNotOptimize(listed);
  }
  state.counters["entries"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListProjectFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
