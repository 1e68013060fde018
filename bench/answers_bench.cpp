// Cost of the command answers that grow with the user's data, in process and in release builds:
// each command is called through the dispatcher until its answer's text (what the window
// receives) is ready, beside the same rows read through the SQLite C API on a connection of
// its own. A call never blocks its caller, so every read, the raw one too, runs on the command
// worker pool and hands its result back; the raw read on the caller's own thread is printed
// beside, to show what that hop costs. The test host's private memory over 20 large lists is
// measured in a process of its own.
//
// Sizes come from the environment so a quick run stays quick:
//   VORLIK_BENCH_PROJECTS (default 100)   projects listed by list_projects
//   VORLIK_BENCH_MESSAGES (default 500)   messages of the listed thread
//   VORLIK_BENCH_CALLS (default 20)       list_threads calls of 10,000 threads to the test host
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "commands/dispatcher.hpp"
#include "commands/task.hpp"
#include "core/ids.hpp"
#include "core/memory.hpp"
#include "core/process.hpp"
#include "db/open.hpp"
#include "db/query.hpp"

#ifdef VORLIK_TESTHOST_PATH
#include <httplib.h>
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vorlik;

using Clock = std::chrono::steady_clock;
using vorlik::bench::env_size;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU time of every thread of the process: a command runs on a worker while the caller
// waits, and on a shared machine the time a thread waits for a core says nothing of the code.
double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What one measured call cost: elapsed time and CPU time.
struct Cost {
  double wall = 0;
  double cpu = 0;

  Cost& operator+=(const Cost& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

template <typename Work>
Cost measured(Work&& work) {
  const auto start = Clock::now();
  const double cpu_start = process_cpu_seconds();
  work();
  return {seconds_since(start), process_cpu_seconds() - cpu_start};
}

void check(const Result<void>& result) {
  if (!result) {
    std::fprintf(stderr, "fixture: %s\n", result.error().message.c_str());
    std::exit(1);
  }
}

// Text as users write it: quotes, back slashes, line breaks, tabs and letters outside ASCII.
std::string message_text(std::size_t i) {
  std::string text = "Here is the change for step " + std::to_string(i) +
                     ":\n\n```cpp\nconst auto name = \"value\\n\";\n\tif (a < b) return;\n```\n";
  while (text.size() < 1500) {
    text += "Ünïcödé — «quoted» text with \"double quotes\" and a path C:\\src\\x. ";
  }
  return text;
}

const char* const kSessions[] = {
    R"({"provider":"codex","model":"gpt-5","effort":"high","fast":false,"role":"coder"})",
    R"({"provider":"claude-code","model":"sonnet","effort":null,"fast":false,"role":"reviewer"})",
    R"({"provider":"openai","model":"gpt-4.1","effort":"low","fast":true,"role":"coder"})",
};

void insert_threads(db::Connection& connection, const std::string& project_id, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    auto insert = connection.prepare_cached(
        "INSERT INTO threads (id, project_id, title, kind, flow_id, session, branch_name, "
        "updated_at) VALUES (?1, ?2, ?3, 'build', ?4, ?5, ?6, ?7)");
    const bool plain = i % 4 == 0;
    check(insert->bind_all(
        new_id("thr"), project_id, "Fix the \"login\" page — ünïcode " + std::to_string(i),
        plain ? std::nullopt : std::optional<std::string>("flow_default"),
        plain ? std::nullopt : std::optional<std::string>(kSessions[i % 3]),
        plain ? std::nullopt : std::optional<std::string>("feature/x-" + std::to_string(i)),
        "2024-01-01T00:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) +
            ".000Z"));
    check(insert->run());
  }
}

// The data every measurement reads, built once per process in a file of its own.
struct Fixture {
  fs::path folder;
  fs::path file;
  std::shared_ptr<db::Db> db;
};

const Fixture& fixture() {
  static const Fixture built = [] {
    Fixture f;
    f.folder = fs::temp_directory_path() / ("vorlik-answers-bench-" + new_uuid_v4());
    f.file = f.folder / "vorlik.db";
    static const fs::path to_remove = f.folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(to_remove, ignored);
    });
    auto db = db::open_database(f.file);
    if (!db) {
      std::fprintf(stderr, "fixture: %s\n", db.error().message.c_str());
      std::exit(1);
    }
    f.db = *db;
    auto lock = db::lock_db(*f.db);
    auto& connection = lock.connection();
    check(connection.execute("BEGIN"));
    const std::size_t projects = env_size("VORLIK_BENCH_PROJECTS", 100);
    for (std::size_t i = 0; i < projects; ++i) {
      auto insert = connection.prepare_cached(
          "INSERT INTO projects (id, name, repo_path, repo_name, kind, updated_at) VALUES (?1, "
          "?2, ?3, ?4, ?5, ?6)");
      // The first two hold the listed threads.
      const std::string name = i == 0   ? std::string("small")
                               : i == 1 ? std::string("large")
                                        : "Project \"" + std::to_string(i) + "\"";
      check(insert->bind_all(
          i < 2 ? "proj_" + name : new_id("proj"), name,
          i % 3 == 0 ? std::nullopt : std::optional<std::string>("/home/user/src/repo" + name),
          "repo" + std::to_string(i), i % 5 == 0 ? "venture" : "code",
          "2024-02-01T00:00:" + std::to_string(10 + i % 50) + ".000Z"));
      check(insert->run());
    }
    insert_threads(connection, "proj_small", 200);
    insert_threads(connection, "proj_large", 10'000);
    check(connection.execute(
        "INSERT INTO threads (id, project_id, title) VALUES ('thr_talk', 'proj_small', 'Talk')"));
    const std::size_t messages = env_size("VORLIK_BENCH_MESSAGES", 500);
    for (std::size_t i = 0; i < messages; ++i) {
      auto insert = connection.prepare_cached(
          "INSERT INTO messages (id, thread_id, role, content, run_id, created_at) VALUES (?1, "
          "'thr_talk', ?2, ?3, ?4, ?5)");
      check(insert->bind_all(new_id("msg"), i % 2 == 0 ? "user" : "assistant", message_text(i),
                             i % 2 == 0 ? std::nullopt : std::optional<std::string>(new_id("run")),
                             "2024-03-01T00:00:00." + std::to_string(100 + i % 900) + "Z"));
      check(insert->run());
    }
    check(connection.execute("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)"));
    return f;
  }();
  return built;
}

// The rows of `sql` read through the C API, every column's bytes touched: the floor a command
// answer competes with. Prepared once, as the application's statement cache does.
class RawQuery {
 public:
  explicit RawQuery(const char* sql) {
    sqlite3_open_v2(fixture().file.c_str(), &handle_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(handle_, sql, -1, &statement_, nullptr);
  }
  ~RawQuery() {
    sqlite3_finalize(statement_);
    sqlite3_close(handle_);
  }
  RawQuery(const RawQuery&) = delete;
  RawQuery& operator=(const RawQuery&) = delete;

  // The cost of reading every row on the caller's thread; `parameter` binds ?1 when given.
  Cost read(const char* parameter) {
    return measured([&] { read_rows(parameter); });
  }

  // The same read run on a worker of the command pool, waited for as a command's answer is.
  Cost read_on_worker(const char* parameter) {
    return measured([&] {
      auto done = std::make_shared<std::promise<void>>();
      auto finished = done->get_future();
      commands::spawn_task([this, parameter, done] {
        read_rows(parameter);
        done->set_value();
      });
      finished.get();
    });
  }

 private:
  void read_rows(const char* parameter) {
    if (parameter != nullptr) sqlite3_bind_text(statement_, 1, parameter, -1, SQLITE_STATIC);
    std::size_t bytes = 0;
    while (sqlite3_step(statement_) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement_);
      for (int i = 0; i < columns; ++i) {
        const unsigned char* text = sqlite3_column_text(statement_, i);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement_, i));
        if (text != nullptr) bytes += text[0];
      }
    }
    sqlite3_reset(statement_);
    benchmark::DoNotOptimize(bytes);
  }

  sqlite3* handle_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// The text the window receives for the call, from the dispatcher's answer: its envelope, as
// the window's bridge writes it.
ipc::FramedText answer_text(ipc::Answer answer) {
  const std::string_view head =
      answer.ok ? R"({"id":1,"ok":true,"value":)" : R"({"id":1,"ok":false,"value":)";
  return ipc::frame_answer(std::move(answer), head, "}");
}

const commands::CommandEnv& command_env() {
  static const commands::CommandEnv env = [] {
    commands::CommandEnv made;
    made.state = std::make_shared<settings::AppState>();
    made.state->db = fixture().db;
    return made;
  }();
  return env;
}

// From the call to its answer's text; the text's size in `bytes`, or none when it failed.
Cost timed_command(const char* name, const ipc::Json& args, std::optional<std::size_t>& bytes) {
  return measured([&] {
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto answered = promise->get_future();
    ipc::Call call;
    call.name = name;
    call.args = args;
    call.responder = ipc::Responder([promise](ipc::Answer a) { promise->set_value(std::move(a)); });
    if (!commands::dispatch_command(call, command_env())) return;
    ipc::Answer answer = answered.get();
    const bool ok = answer.ok;
    const ipc::FramedText text = answer_text(std::move(answer));
    if (ok) bytes = text.view().size();
  });
}

// Each iteration reads the raw rows, then calls the command, so both meet the same load.
void measure_command(benchmark::State& state, const char* name, const ipc::Json& args,
                     const char* sql, const char* parameter) {
  RawQuery raw(sql);
  Cost raw_total;
  Cost inline_raw_total;
  Cost command_total;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    raw_total += raw.read_on_worker(parameter);
    inline_raw_total += raw.read(parameter);
    std::optional<std::size_t> bytes;
    const Cost cost = timed_command(name, args, bytes);
    if (!bytes) return state.SkipWithError("the command failed");
    answer_bytes = *bytes;
    command_total += cost;
    state.SetIterationTime(cost.wall);
  }
  const auto average = [](double seconds) {
    return benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
  };
  state.counters["raw_ms"] = average(raw_total.wall);
  state.counters["ratio_vs_raw"] = command_total.wall / raw_total.wall;
  state.counters["cpu_ms"] = average(command_total.cpu);
  state.counters["raw_cpu_ms"] = average(raw_total.cpu);
  state.counters["cpu_ratio_vs_raw"] = command_total.cpu / raw_total.cpu;
  // Without the hop to a worker and back, which a one-row answer cannot hide.
  state.counters["inline_raw_ms"] = average(inline_raw_total.wall);
  state.counters["ratio_vs_inline_raw"] = command_total.wall / inline_raw_total.wall;
  state.counters["answer_kib"] = static_cast<double>(answer_bytes) / 1024;
}

const char* const kThreadsSql =
    "SELECT * FROM threads WHERE project_id = ?1 AND archived = 0 ORDER BY updated_at DESC, id";

void BM_ListThreads200(benchmark::State& state) {
  measure_command(state, "list_threads", {{"projectId", "proj_small"}}, kThreadsSql, "proj_small");
}

void BM_ListThreads10000(benchmark::State& state) {
  measure_command(state, "list_threads", {{"projectId", "proj_large"}}, kThreadsSql, "proj_large");
}

void BM_ListProjects(benchmark::State& state) {
  measure_command(state, "list_projects", ipc::Json::object(),
                  "SELECT * FROM projects ORDER BY updated_at DESC", nullptr);
}

void BM_GetThread(benchmark::State& state) {
  measure_command(state, "get_thread", {{"id", "thr_talk"}}, "SELECT * FROM threads WHERE id = ?1",
                  "thr_talk");
}

void BM_ListThreadMessages(benchmark::State& state) {
  measure_command(state, "list_thread_messages", {{"id", "thr_talk"}},
                  "SELECT * FROM messages WHERE thread_id = ?1 ORDER BY created_at ASC, id ASC",
                  "thr_talk");
}

BENCHMARK(BM_ListThreads200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListThreads10000)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListProjects)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetThread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListThreadMessages)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef VORLIK_TESTHOST_PATH

// Private_Clean + Private_Dirty of the process, in KiB.
double private_kib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  double total = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      total += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return total;
}

// The first line the host prints: "listening http://127.0.0.1:PORT/?token=…".
int read_port(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  const auto colon = line.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

// The test host on a copy of the fixture, asked for the 10,000 threads repeatedly; its private
// memory before the first call and after the last, beside the answer's size.
void BM_TesthostMemory(benchmark::State& state) {
  const fs::path home = fixture().folder / "home";
  fs::create_directories(home);
  const fs::path copy = fixture().folder / "testhost.db";
  fs::copy_file(fixture().file, copy, fs::copy_options::overwrite_existing);
  Environment variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["HOME"] = home.string();
  variables["XDG_DATA_HOME"] = (home / "data").string();
  variables["VORLIK_DB"] = copy.string();
  const std::string token = new_uuid_v4();
  // Another build's test host (VORLIK_BENCH_TESTHOST) gives the figures to compare with.
  const char* other = std::getenv("VORLIK_BENCH_TESTHOST");
  const std::string program = other != nullptr && *other != '\0' ? other : VORLIK_TESTHOST_PATH;
  auto child = spawn_process(SpawnRequest{.program = program,
                                          .arguments = {"--port", "0", "--token", token},
                                          .environment = variables,
                                          .stdout_mode = ChildStdio::pipe,
                                          .stderr_mode = ChildStdio::null});
  if (!child) return state.SkipWithError("cannot start the test host");
  const int pid = *child->id();
  const int port = read_port(child->stdout_pipe.get());
  const std::size_t calls = env_size("VORLIK_BENCH_CALLS", 20);
  double before = 0;
  double after = 0;
  double peak = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    before = private_kib(pid);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < calls; ++i) {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(60));
      auto response = client.Post("/ipc/list_threads", httplib::Headers{{"X-Vorlik-Token", token}},
                                  R"({"projectId":"proj_large"})", "application/json");
      if (!response || response->status != 200) {
        return state.SkipWithError("the test host did not answer");
      }
      bytes = response->body.size();
      peak = std::max(peak, private_kib(pid));
    }
    state.SetIterationTime(seconds_since(start) / static_cast<double>(calls));
    after = private_kib(pid);
  }
  ::kill(pid, SIGTERM);
  (void)child->wait();
  state.counters["private_before_mib"] = before / 1024;
  state.counters["private_after_mib"] = after / 1024;
  state.counters["private_peak_mib"] = peak / 1024;
  state.counters["answer_mib"] = static_cast<double>(bytes) / (1024 * 1024);
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_TesthostMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

int main(int argc, char** argv) {
  // As the application and the test host start.
  tune_malloc_for_large_texts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
