// A long run under a steady stream of deltas: 30 steps of the run itself and 20 child runs, each
// with its own pump, fed 10,000 deltas per second in all. Reports the CPU time of the pumps, the
// snapshots and bytes that reach the window channel, and resident memory at the start, at its
// peak, half-way and at the end, which should stay flat once the live texts reach their caps. The
// pumps' share of a core is also given for the second half alone, when every text has long been
// at its cap. The runs save into a database file, as the app's do (write-ahead log included).
//
// Beside it, the raw counterpart: the states the runs ended with, saved to the same table at the
// same cadence straight through SQLite's C API, and messages of the same number and size handed
// to the same channel, with no run logic in between; run for a minute at most, as its share of a
// core is a rate.
//
// VORLIK_BENCH_SECONDS sets the length of the run (600 by default).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "agent/engine/event_pump.hpp"
#include "agent/engine/run_channels.hpp"
#include "agent/engine/run_records.hpp"
#include "agent/engine/run_reducer.hpp"
#include "core/ids.hpp"
#include "core/memory.hpp"
#include "db/open.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::agent;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSteps = 30;
constexpr int kChildren = 20;
constexpr int kDeltasPerSecond = 10000;
constexpr auto kTick = 10ms;

double thread_cpu_seconds() {
  timespec spent{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

double thread_cpu_seconds(std::thread& thread) {
  clockid_t clock{};
  timespec spent{};
  if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
  ::clock_gettime(clock, &spent);
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// What the window would receive: counted, not kept.
class CountingChannel : public ipc::Channel {
 public:
  Result<void> send(ipc::Json message) override { return send_text(to_json_text(message)); }
  Result<void> send_text(std::string message) override {
    return send_shared({.head = std::move(message)});
  }
  Result<void> send_shared(SharedText message) override {
    bytes += message.size();
    ++messages;
    return {};
  }
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> messages{0};
};

// What the pumps did, as the raw counterpart repeats it.
struct RawLoad {
  fs::path file;
  double messages_per_second = 0;
  std::size_t message_bytes = 0;
};

// The raw counterpart's share of a core over `duration`: every run's stored state written back
// at the pumps' save cadence, and the same stream of messages to a channel.
double raw_cpu_share(const RawLoad& load, std::chrono::seconds duration) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(load.file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return 0;
  }
  // The settings of the application's own connection.
  sqlite3_exec(handle,
               "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8192; "
               "PRAGMA wal_autocheckpoint = 4000",
               nullptr, nullptr, nullptr);
  // Each row alternates between its state and a variant of the same size that differs on every
  // page, as a pump's saves do: SQLite writes only the pages of a same-sized value that changed.
  // 'o' and 'i' stand in no JSON literal or escape, so the variant is valid JSON too.
  struct Saved {
    std::string id;
    std::string texts[2];
    std::size_t saves = 0;
  };
  std::vector<Saved> states;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(handle, "SELECT id, state FROM agent_runs", -1, &read, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    std::string text = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
    std::string variant = text;
    for (char& c : variant) c = c == 'o' ? 'i' : c == 'i' ? 'o' : c;
    states.push_back({.id = reinterpret_cast<const char*>(sqlite3_column_text(read, 0)),
                      .texts = {std::move(text), std::move(variant)}});
  }
  sqlite3_finalize(read);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(handle, "UPDATE agent_runs SET state = ?2 WHERE id = ?1", -1, &update,
                     nullptr);

  CountingChannel channel;
  const SharedText message{.body = std::make_shared<const std::string>(load.message_bytes, 'x')};
  const auto save_interval = PumpTimings{}.save_interval;
  const double cpu_start = thread_cpu_seconds();
  const auto start = Clock::now();
  std::vector<Clock::time_point> next_save;
  for (std::size_t i = 0; i < states.size(); ++i) {
    next_save.push_back(start +
                        save_interval * static_cast<long>(i) / static_cast<long>(states.size()));
  }
  double owed_messages = 0;
  for (auto next = start; Clock::now() - start < duration;) {
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (Clock::now() < next_save[i]) continue;
      next_save[i] += save_interval;
      const std::string& text = states[i].texts[states[i].saves++ % 2];
      sqlite3_bind_text(update, 1, states[i].id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(update, 2, text.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    owed_messages += load.messages_per_second * std::chrono::duration<double>(kTick).count();
    for (; owed_messages >= 1; owed_messages -= 1) (void)channel.send_shared(message);
    next += kTick;
    std::this_thread::sleep_until(next);
  }
  const double share = (thread_cpu_seconds() - cpu_start) /
                       std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(update);
  sqlite3_close(handle);
  return share;
}

struct Pumped {
  RunEventSender sender;
  std::thread thread;
};

// Starts a pump on a thread of its own and adds its CPU time to `cpu` when it ends.
Pumped start_pump(records::AgentRunState state, std::shared_ptr<LiveRun> run,
                  std::shared_ptr<db::Db> db, std::atomic<double>& cpu) {
  auto reducer = init_reducer_state(std::move(state), std::move(run), std::move(db), nullptr);
  flush_run_state(reducer, true);
  auto [sender, receiver] = new_run_event_queue();
  std::thread thread(
      [reducer = std::move(reducer), receiver = std::move(receiver), &cpu]() mutable {
        pump_run_events(std::move(reducer), std::move(receiver));
        double spent = thread_cpu_seconds();
        double seen = cpu.load();
        while (!cpu.compare_exchange_weak(seen, seen + spent)) {
        }
      });
  return {std::move(sender), std::move(thread)};
}

void BM_PumpUnderSteadyDeltas(benchmark::State& state) {
  const char* configured = std::getenv("VORLIK_BENCH_SECONDS");
  const auto seconds = std::chrono::seconds(configured ? std::atol(configured) : 600);
  const fs::path folder = fs::temp_directory_path() / ("vorlik-pump-bench-" + new_uuid_v4());
  struct RemoveFolder {
    const fs::path& folder;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } remove_folder{folder};
  auto db = db::open_database(folder / "vorlik.db");
  if (!db) {
    state.SkipWithError(db.error().message.c_str());
    return;
  }
  db::Db& database = **db;
  {
    auto lock = db::lock_db(database);
    (void)lock->execute(
        "INSERT INTO projects (id, name) VALUES ('proj_1', 'P');"
        "INSERT INTO threads (id, project_id, title) VALUES ('thr_1', 'proj_1', 'T')");
  }

  for (auto _ : state) {
    std::atomic<double> pump_cpu{0};
    auto channel = std::make_shared<CountingChannel>();
    auto parent =
        std::make_shared<LiveRun>(LiveRunInfo{.run_id = "run-parent", .thread_id = "thr_1"});
    attach_subscriber(*parent, channel);

    auto parent_state = new_run_state("run-parent", "thr_1", "Bench", "running");
    for (int i = 0; i < kSteps; ++i) {
      parent_state.steps.push_back(records::RunStep{.id = "step-" + std::to_string(i),
                                                    .agent_name = "Agent",
                                                    .title = "Agent",
                                                    .status = "pending"});
    }
    std::vector<Pumped> pumps;
    std::vector<std::pair<std::size_t, std::string>> targets;  // (pump, step id)
    pumps.push_back(start_pump(std::move(parent_state), parent, *db, pump_cpu));
    for (int i = 0; i < kSteps; ++i) targets.emplace_back(0, "step-" + std::to_string(i));
    for (int c = 0; c < kChildren; ++c) {
      const std::string id = "run_child-" + std::to_string(c);
      auto child = std::make_shared<LiveRun>(
          LiveRunInfo{.run_id = id, .thread_id = "thr_1", .parent_run_id = "run-parent"}, parent);
      add_child_run(*parent, child);
      auto child_state = new_run_state(id, "thr_1", "Child", "running");
      child_state.parent_run_id = "run-parent";
      child_state.steps.push_back(
          records::RunStep{.id = "sub", .agent_name = "Sub", .title = "Sub", .status = "pending"});
      pumps.push_back(start_pump(std::move(child_state), child, *db, pump_cpu));
      targets.emplace_back(pumps.size() - 1, "sub");
    }
    for (const auto& [pump, step] : targets) {
      push_event(pumps[pump].sender, StepStarted{.step_id = step, .iteration = 1});
    }

    const double rss_start = resident_mib();
    double rss_peak = rss_start;
    const std::string piece = "token streaming text with some width ";
    const int per_tick = kDeltasPerSecond / static_cast<int>(1s / kTick);
    const auto start = Clock::now();
    auto next = start;
    std::size_t sent = 0;
    std::optional<Clock::time_point> half_way;
    double cpu_at_half = 0;
    double rss_half = 0;
    while (Clock::now() - start < seconds) {
      if (!half_way && Clock::now() - start >= seconds / 2) {
        half_way = Clock::now();
        for (auto& pumped : pumps) cpu_at_half += thread_cpu_seconds(pumped.thread);
        rss_half = resident_mib();
      }
      for (int i = 0; i < per_tick; ++i, ++sent) {
        const auto& [pump, step] = targets[sent % targets.size()];
        if (sent % 50 == 0) {
          push_event(pumps[pump].sender, LogLine{step, "progress line " + std::to_string(sent)});
        } else {
          push_event(pumps[pump].sender, OutputDelta{step, piece});
        }
      }
      if (sent % (per_tick * 100) == 0) rss_peak = std::max(rss_peak, resident_mib());
      next += kTick;
      std::this_thread::sleep_until(next);
    }
    for (const auto& [pump, step] : targets) {
      push_event(pumps[pump].sender, StepFinished{.step_id = step, .ok = true});
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& pumped : pumps) {
      pumped.sender = RunEventSender(nullptr);
      pumped.thread.join();
    }
    state.SetIterationTime(elapsed);
    state.counters["deltas"] = static_cast<double>(sent);
    state.counters["pump_cpu_s"] = pump_cpu.load();
    state.counters["pump_cpu_share"] = pump_cpu.load() / elapsed;
    if (half_way) {
      state.counters["pump_cpu_share_second_half"] =
          (pump_cpu.load() - cpu_at_half) /
          std::chrono::duration<double>(Clock::now() - *half_way).count();
      state.counters["rss_half_mib"] = rss_half;
    }
    state.counters["window_messages"] = static_cast<double>(channel->messages.load());
    state.counters["window_mib"] = static_cast<double>(channel->bytes.load()) / (1 << 20);
    state.counters["rss_start_mib"] = rss_start;
    state.counters["rss_peak_mib"] = std::max(rss_peak, resident_mib());
    state.counters["rss_end_mib"] = resident_mib();

    const std::size_t messages = channel->messages.load();
    const RawLoad raw{.file = folder / "vorlik.db",
                      .messages_per_second = static_cast<double>(messages) / elapsed,
                      .message_bytes = messages ? channel->bytes.load() / messages : 0};
    const double raw_share = raw_cpu_share(raw, std::min(seconds, std::chrono::seconds(60)));
    state.counters["raw_cpu_share"] = raw_share;
    state.counters["ratio_vs_raw"] = raw_share > 0 ? pump_cpu.load() / elapsed / raw_share : 0;
  }
}
BENCHMARK(BM_PumpUnderSteadyDeltas)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // As the application starts: the pumps' large texts come and go in the memory it keeps.
  vorlik::tune_malloc_for_large_texts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
