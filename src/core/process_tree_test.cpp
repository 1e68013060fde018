/*
 * Checks ProcessTree on real shell scripts whose background processes leave the group, ignore
 * SIGTERM or outlive the root. Each script prints the pid of its background process, and start
 * waits for that line, so the process exists before follow is called. Deaths are polled for,
 * because a signal takes effect some time after it is sent.
 */
#include "core/process_tree.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "core/process.hpp"
#include "core/process_group.hpp"
#include "core/process_test_support.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::is_dead;

// A group leader running `script`, and the pid the script prints first.
struct Started {
  ChildProcess child;
  pid_t printed = 0;
};

Started start(const std::string& script) {
  auto child = spawn_process({.program = "/bin/sh",
                              .arguments = {"-c", script},
                              .stdout_mode = ChildStdio::pipe,
                              .new_process_group = true});
  EXPECT_TRUE(child.has_value());
  // Zeroed and read one byte short, so atoi finds a terminator.
  char line[32] = {};
  EXPECT_GT(::read(child->stdout_pipe.get(), line, sizeof line - 1), 0);
  return {std::move(*child), std::atoi(line)};
}

bool announces_root_exit(ProcessTree& tree) {
  Event exited;
  // If the root has already exited, the callback runs right here, so an early exit is not missed.
  // It is declared after `exited` and so destroyed before it.
  const std::stop_callback on_exit(tree.root_exited(), [&exited] { exited.set(); });
  return exited.wait_for(10s);
}

TEST(ProcessTree, EndsWhatLeftTheGroupEvenWhenItIgnoresTerm) {
  ignore_sigpipe();
  // A session of its own whose members ignore SIGTERM, as a stubborn tool's command would.
  auto started = start(R"(setsid sh -c 'trap "" TERM; sleep 60 & echo $!; wait' & wait)");
  auto tree = ProcessTree::follow(*started.child.id());
  ASSERT_TRUE(tree);
  const auto begun = std::chrono::steady_clock::now();
  (*tree)->end(300ms);
  kill_process_group(started.child);
  // The ignored SIGTERM is inherited by the sleep, so end has to use up the whole grace before
  // SIGKILL.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
  EXPECT_TRUE(eventually([&] { return is_dead(started.printed); }, 5s));
}

TEST(ProcessTree, TellsWhenTheRootExitsAndEndsWhatItLeftBehind) {
  ignore_sigpipe();
  // The half second keeps the root alive over several of the default 100 ms looks, so the sleeper
  // is seen before it is re-parented.
  auto started = start("setsid sleep 60 & echo $!; sleep 0.5");
  auto tree = ProcessTree::follow(*started.child.id());
  ASSERT_TRUE(tree);
  ASSERT_TRUE(announces_root_exit(**tree));
  // Following alone ends nothing; the sleeper dies through end below.
  EXPECT_FALSE(is_dead(started.printed));
  // Nothing that ends on SIGTERM waits for the grace.
  const auto begun = std::chrono::steady_clock::now();
  (*tree)->end(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
  EXPECT_TRUE(eventually([&] { return is_dead(started.printed); }, 5s));
  EXPECT_TRUE(started.child.wait());
}

TEST(ProcessTree, WhatTheRootLeftInItsGroupEndsWhileTheRootIsUnreaped) {
  ignore_sigpipe();
  // Gone before it could be seen as the root's child.
  auto started = start("sleep 60 & echo $!");
  auto tree = ProcessTree::follow(*started.child.id());
  ASSERT_TRUE(tree);
  ASSERT_TRUE(announces_root_exit(**tree));
  (*tree)->end(10s);
  EXPECT_TRUE(eventually([&] { return is_dead(started.printed); }, 5s));
  // Waiting comes last: reaping the root earlier would free its group id, and end would no longer
  // signal that group.
  EXPECT_TRUE(started.child.wait());
}

}  // namespace
}  // namespace vorlik
