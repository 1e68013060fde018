#pragma once

// A database-backed command environment for the thread and folder tests: calls go through the
// dispatcher, so argument reading and answers are exercised as the window sees them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent/engine/live_run_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "db/open.hpp"
#include "db/test_support.hpp"

namespace vorlik::commands::testing {

class ThreadCommandTest : public ::testing::Test {
 protected:
  ThreadCommandTest() {
    state->db = db::open_memory_database().value();
    env = CommandEnv{state, std::make_shared<FakeHost>()};
    db::testing::execute(db(), R"(
      INSERT INTO projects (id, name, kind) VALUES ('proj_code', 'Code', 'code');
      INSERT INTO projects (id, name, kind) VALUES ('proj_venture', 'Venture', 'venture');
    )");
  }

  db::Db& db() { return *state->db; }

  Answer run(const std::string& name, Json args) {
    PendingCall pending(name, std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env)) << name;
    return pending.wait();
  }

  // The answer's value, which must be a success.
  Json ok(const std::string& name, Json args) {
    Answer answer = run(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
  }

  // The {status, message} of a refusal, as one text "404 Thread not found".
  std::string refusal(const std::string& name, Json args) {
    Answer answer = run(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << ": " << answer.value.dump();
    if (answer.value.is_string()) return answer.value.get<std::string>();
    return std::to_string(answer.value.value("status", 0)) + " " +
           answer.value.value("message", std::string());
  }

  // A flow whose steps have these roles, each a single step.
  void add_flow(const std::string& id, const std::string& steps_json) {
    db::testing::execute(db(), "INSERT INTO flows (id, name, definition) VALUES ('" + id + "', '" +
                                   id + "', '{\"steps\":" + steps_json + "}')");
  }

  // A registered run of the thread, as the run engine leaves it while the run works.
  std::shared_ptr<agent::LiveRun> register_run(const std::string& thread_id) {
    auto run = std::make_shared<agent::LiveRun>(agent::LiveRunInfo{"run_live", thread_id});
    agent::insert_live_run(env.live_runs, run);
    return run;
  }

  std::shared_ptr<settings::AppState> state = std::make_shared<settings::AppState>();
  CommandEnv env;
};

}  // namespace vorlik::commands::testing
