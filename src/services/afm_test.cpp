/*
 * Runs the sidecar functions against a real child process. FakeSidecar copies a stand-alone
 * program into a scratch folder, where files beside it set its reply, delay and exit status, and
 * where it leaves the request it read and its process id. Tests write the settings first, then
 * probe or generate, then compare the result or read back what the child left behind.
 */
#include "services/afm.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/json.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

using namespace std::chrono_literals;
using Generated = Result<std::string>;

void write_text(const std::filesystem::path& path, std::string_view text) {
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before a sidecar is started.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that does not exist reads as an empty string; the cancel test relies on this while it
// waits for the process id.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fake sidecar in a folder of its own, told what to answer through the files beside it.
struct FakeSidecar {
  // Must stay declared before `program`, whose initializer uses it.
  testing::ScratchDir folder;
  std::filesystem::path program = folder / "vorlik-afm";

  FakeSidecar() {
    std::filesystem::copy_file(VORLIK_FAKE_AFM_SIDECAR, program);
    // The owner needs the execute bit, or the copy could not be started.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  FakeSidecar& answers(std::string_view command, std::string_view reply) {
    // The file is named after the command, so "generate" is answered from generate.reply and
    // "availability" from availability.reply.
    write_text(folder / (std::string(command) + ".reply"), reply);
    return *this;
  }
  FakeSidecar& waits(int seconds) {
    write_text(folder / "delay", std::to_string(seconds));
    return *this;
  }
  FakeSidecar& exits_with(int status) {
    write_text(folder / "status", std::to_string(status));
    return *this;
  }

  // The three texts are fixed, and the request test below expects exactly these.
  Generated generate(const std::optional<std::vector<std::string>>& choices = std::nullopt,
                     std::stop_token cancel = {}) {
    return generate_with_afm_sidecar(program, "Name it", "Fix the checkout", "A short title",
                                     choices, std::move(cancel));
  }
};

TEST(Afm, WithoutASidecarNothingIsAvailableAndNothingGenerates) {
  // The test program has no sidecar beside it, and the development one is a macOS build.
  EXPECT_FALSE(locate_afm_sidecar());
  EXPECT_FALSE(probe_afm_availability());
  // The second call answers from the stored first result. That false then holds for the rest of
  // this test process, which is why other tests probe a given sidecar directly.
  EXPECT_FALSE(probe_afm_availability());
  EXPECT_EQ(generate_with_afm("i", "p", "g", {}),
            Generated(std::unexpected(AppError{404, "vorlik-afm sidecar not found"})));
}

TEST(Afm, OnlyAJsonTrueMakesTheModelAvailable) {
  struct Case {
    std::string reply;
    int status;
    bool available;
  };
  // The second case exits with 3 and still counts as available, because only the reply decides.
  // The others lack a JSON true under "available": a string, another key, an array, plain words,
  // or nothing.
  const std::vector<Case> cases = {
      {R"({"available":true})", 0, true},   {R"({"available":true,"reason":"ready"})", 3, true},
      {R"({"available":false})", 0, false}, {R"({"available":"true"})", 0, false},
      {R"({"ready":true})", 0, false},      {"[true]", 0, false},
      {"available: yes", 0, false},         {"", 0, false},
  };
  for (const auto& [reply, status, available] : cases) {
    FakeSidecar sidecar;
    sidecar.answers("availability", reply).exits_with(status);
    EXPECT_EQ(probe_afm_sidecar(sidecar.program), available) << reply;
  }

  FakeSidecar refused;
  // Without the execute bit the program cannot start, which covers the path where there is no
  // output at all.
  std::filesystem::permissions(refused.program, std::filesystem::perms::owner_read);
  EXPECT_FALSE(probe_afm_sidecar(refused.program));
}

TEST(Afm, ASidecarThatAnswersAfterTheProbesBoundCountsAsUnavailable) {
  FakeSidecar sidecar;
  // Six seconds is one more than the probe's bound of five. The reply itself says true, so only
  // the timeout can make the answer false.
  sidecar.answers("availability", R"({"available":true})").waits(6);
  EXPECT_FALSE(probe_afm_sidecar(sidecar.program));
}

TEST(Afm, TheReplyIsTheTextAsSentOrTheSidecarsOwnError) {
  // Outer spaces, a code fence and quotes must all come back unchanged, which shows that nothing
  // tidies the text on its way.
  const std::string fenced = "  ```\n1. \"Checkout Flow Redesign\".\n```  ";
  struct Case {
    std::string reply;
    int status;
    Generated result;
  };
  // Text beats an error beside it and a failing exit status, blank text gives way to the error,
  // and an empty error string is still passed on. A non-string error or a reply that is not an
  // object ends as "empty output".
  const std::vector<Case> cases = {
      {ordered_json{{"text", fenced}}.dump(), 0, fenced},
      {R"({"text":"Kept","error":"ignored"})", 0, "Kept"},
      {R"({"text":"Used anyway"})", 1, "Used anyway"},
      {R"({"text":"   "})", 0, std::unexpected(AppError{502, "vorlik-afm: empty output"})},
      {R"({"text":"  ","error":"model busy"})", 0, std::unexpected(AppError{502, "model busy"})},
      {R"({"error":""})", 0, std::unexpected(AppError{502, ""})},
      {R"({"error":5})", 0, std::unexpected(AppError{502, "vorlik-afm: empty output"})},
      {R"(["text"])", 0, std::unexpected(AppError{502, "vorlik-afm: empty output"})},
  };
  for (const auto& [reply, status, result] : cases) {
    FakeSidecar sidecar;
    sidecar.answers("generate", reply).exits_with(status);
    EXPECT_EQ(sidecar.generate(), result) << reply;
  }

  FakeSidecar garbage;
  garbage.answers("generate", "Checkout Flow Redesign");
  const auto unreadable = garbage.generate();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().status, 502);
  // Only the prefix is compared, since the rest is the JSON parser's own wording.
  EXPECT_TRUE(unreadable.error().message.starts_with("vorlik-afm output: "))
      << unreadable.error().message;

  FakeSidecar refused;
  std::filesystem::permissions(refused.program, std::filesystem::perms::owner_read);
  const auto unstarted = refused.generate();
  ASSERT_FALSE(unstarted);
  EXPECT_TRUE(unstarted.error().message.starts_with("vorlik-afm: ")) << unstarted.error().message;
}

TEST(Afm, TheRequestNamesItsKeysInOrderAndChoicesOnlyWhenGiven) {
  FakeSidecar sidecar;
  sidecar.answers("generate", R"({"text":"ok"})");
  ASSERT_TRUE(sidecar.generate());
  EXPECT_EQ(read_text(sidecar.folder / "request"),
            R"({"guide":"A short title","instructions":"Name it","prompt":"Fix the checkout"})");
  // The same sidecar is run again, and its second request takes the place of the first in the
  // file.
  ASSERT_TRUE(sidecar.generate(std::vector<std::string>{"feat: a", "fix: b"}));
  EXPECT_EQ(read_text(sidecar.folder / "request"),
            R"({"choices":["feat: a","fix: b"],"guide":"A short title","instructions":"Name it",)"
            R"("prompt":"Fix the checkout"})");
}

TEST(Afm, CancellingEndsTheCallAndTheSidecar) {
  FakeSidecar sidecar;
  // The delay is far longer than the canceller's wait of at most 400 × 25 ms, or 10 seconds. If
  // the id never shows up, the stop is requested all the same, and the check on `pid` fails
  // instead of the test hanging.
  sidecar.answers("generate", R"({"text":"too late"})").waits(30);
  std::stop_source cancel;
  pid_t pid = 0;
  std::jthread canceller([&] {
    // Once the sidecar has read its request and noted who it is, it is waiting.
    for (int i = 0; i < 400 && pid == 0; ++i) {
      std::this_thread::sleep_for(25ms);
      pid = std::atoi(read_text(sidecar.folder / "pid").c_str());
    }
    cancel.request_stop();
  });
  const auto result = sidecar.generate(std::nullopt, cancel.get_token());
  // Joining first makes the other thread's write to `pid` visible to the checks below.
  canceller.join();
  EXPECT_EQ(result, Generated(std::unexpected(AppError{499, "cancelled"})));
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie would still be
  // found, so ESRCH shows the child was both ended and reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace vorlik::services
