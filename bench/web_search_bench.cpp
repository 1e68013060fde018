// The web search's own work beside what it builds on: fusing five engines' lists of twenty
// against keying the same hits in a hash map as they come, and reducing a 2 MB page to readable
// text against gumbo's parse of the same page alone. Each reports both times and their ratio.
//
//   VORLIK_BENCH_PAGE_BYTES (default 2000000)  size of the extracted page
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.hpp"
#include "services/web/metasearch.hpp"
#include "services/web/readable.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::services::web;
using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& raw) {
  double ours_s = 0;
  double raw_s = 0;
  for (auto _ : state) {
    const double t = seconds(ours);
    raw_s += seconds(raw);
    ours_s += t;
    state.SetIterationTime(t);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours_s / n;
  state.counters["raw_ms"] = 1000 * raw_s / n;
  state.counters["ratio"] = raw_s > 0 ? ours_s / raw_s : 0;
}

std::vector<EngineAnswer> five_engines() {
  std::vector<EngineAnswer> answers;
  for (const EngineId engine : kEngineIds) {
    std::vector<EngineHit> hits;
    for (std::uint32_t i = 1; i <= 20; ++i) {
      // Half the pages are found by every engine, in tracking-laden variants.
      const std::uint32_t page = i % 2 == 0 ? i : i + 100 * static_cast<std::uint32_t>(engine);
      hits.push_back({"https://www.site" + std::to_string(page) +
                          ".example/articles/some-path/?id=7&utm_source=engine#top",
                      "A title of ordinary length " + std::to_string(page),
                      "A snippet of the kind a result page shows, a sentence or two long.", i});
    }
    answers.push_back({engine, 1.0F, std::move(hits)});
  }
  return answers;
}

void BM_FuseFiveEnginesAgainstAHashMap(benchmark::State& state) {
  const auto answers = five_engines();
  compare(
      state, [&] { benchmark::DoNotOptimize(fuse_results(answers, 20)); },
      [&] {
        std::unordered_map<std::string, float> keyed;
        for (const auto& answer : answers) {
          for (const auto& hit : *answer.result) keyed[hit.url] += 1.0F / hit.position;
        }
        benchmark::DoNotOptimize(keyed);
      });
}
BENCHMARK(BM_FuseFiveEnginesAgainstAHashMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::string article_page(std::size_t bytes) {
  std::string page = "<html><head><title>A long article</title></head><body><nav>menu</nav>";
  while (page.size() < bytes) {
    page +=
        "<section><h2>Heading</h2><p>Some <a href='/x'>linked</a> words and <b>bold</b> "
        "text in a paragraph of ordinary length.</p><ul><li>one</li><li>two</li></ul>"
        "<div><div><span>nested</span></div></div></section>";
  }
  return page + "</body></html>";
}

void BM_ExtractAPageAgainstGumboAlone(benchmark::State& state) {
  const std::string page =
      article_page(vorlik::bench::env_size("VORLIK_BENCH_PAGE_BYTES", 2'000'000));
  compare(
      state, [&] { benchmark::DoNotOptimize(readable_html(page)); },
      [&] {
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
      });
  state.counters["page_bytes"] = static_cast<double>(page.size());
  vorlik::bench::report_peak_memory(state);
}
BENCHMARK(BM_ExtractAPageAgainstGumboAlone)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
