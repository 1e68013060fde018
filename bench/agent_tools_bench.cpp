// The agent tools beside the programs they stand in for, timed on the same files:
// grep (rg behind it, and the built-in search without rg) against raw rg on a large tree,
// read_file against cat, list_dir against ls. Each benchmark reports the tool's time, the raw
// program's time and their ratio.
//
//   VORLIK_BENCH_GREP_FILES (default 50000)  files in the searched tree, 100 to a folder
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/tools/tool_catalogue.hpp"
#include "bench_support.hpp"
#include "core/ids.hpp"
#include "core/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorlik;
using namespace vorlik::agent::tools;
using Clock = std::chrono::steady_clock;
using vorlik::bench::env_size;

const Environment login_env{{"PATH", "/usr/local/bin:/usr/bin:/bin"}};

struct Tree {
  fs::path root = fs::temp_directory_path() / ("vorlik-tools-bench-" + new_uuid_v4());
  std::size_t files = env_size("VORLIK_BENCH_GREP_FILES", 50000);

  Tree() {
    std::string body;
    for (int line = 0; line < 20; ++line) {
      body += "const value_" + std::to_string(line) + " = compute(input, options);\n";
    }
    for (std::size_t i = 0; i < files; ++i) {
      const fs::path folder = root / ("pkg" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(folder);
      std::ofstream out(folder / ("file" + std::to_string(i) + ".ts"));
      out << body;
      if (i % 1000 == 7) out << "// the rare needle lives here\n";
    }
    std::ofstream(root / "big.txt") << std::string(400'000, 'r');
    fs::create_directories(root / "wide");
    for (int i = 0; i < 6000; ++i) std::ofstream(root / "wide" / ("entry" + std::to_string(i)));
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

RepoToolContext context_with(const Environment& env) {
  return RepoToolContext{.repository_root = tree().root,
                         .login_env = std::make_shared<const Environment>(env)};
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void raw_program(std::string_view program, const std::vector<std::string>& arguments) {
  auto result =
      run_process(login_env, tree().root, std::nullopt, program, arguments, 60'000, 64'000);
  benchmark::DoNotOptimize(result);
}

// Times the tool and the raw program in turn, each iteration, and reports both.
void compare(benchmark::State& state, const std::function<std::string()>& tool,
             const std::function<void()>& raw) {
  double tool_s = 0;
  double raw_s = 0;
  std::size_t reply_chars = 0;
  for (auto _ : state) {
    const double t = seconds([&] { reply_chars = tool().size(); });
    raw_s += seconds(raw);
    tool_s += t;
    state.SetIterationTime(t);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["tool_ms"] = 1000 * tool_s / n;
  state.counters["raw_ms"] = 1000 * raw_s / n;
  state.counters["ratio"] = raw_s > 0 ? tool_s / raw_s : 0;
  state.counters["reply_bytes"] = static_cast<double>(reply_chars);
}

const std::vector<std::string> rg_arguments{
    "--line-number", "--no-heading", "--color", "never",  "-S",
    "--max-count",   "40",           "-e",      "needle", "."};

// The grep tool on the benchmark tree under `env`, against raw `rg` on the same query.
void grep_against_rg(benchmark::State& state, const Environment& env) {
  const auto context = context_with(env);
  compare(
      state,
      [&] {
        return exec_grep(context, {{"query", "needle"}});
      },
      [] { raw_program("rg", rg_arguments); });
  state.counters["files"] = static_cast<double>(tree().files);
}

void BM_GrepToolAgainstRawRg(benchmark::State& state) {
  grep_against_rg(state, login_env);
}
BENCHMARK(BM_GrepToolAgainstRawRg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// Without rg on the PATH the tool falls back to its own search.
void BM_FallbackGrepAgainstRawRg(benchmark::State& state) {
  grep_against_rg(state, Environment{{"PATH", "/nonexistent"}});
}
BENCHMARK(BM_FallbackGrepAgainstRawRg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReadFileAgainstCat(benchmark::State& state) {
  const auto context = context_with(login_env);
  compare(
      state,
      [&] {
        return exec_read_file(context, {{"path", "big.txt"}});
      },
      [] { raw_program("cat", {"big.txt"}); });
}
BENCHMARK(BM_ReadFileAgainstCat)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ListDirAgainstLs(benchmark::State& state) {
  const auto context = context_with(login_env);
  compare(
      state,
      [&] {
        return exec_list_dir(context, {{"path", "wide"}});
      },
      [] {
        raw_program("ls", {"-1A", "wide"});
      });
}
BENCHMARK(BM_ListDirAgainstLs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
