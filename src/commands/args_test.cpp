/*
 * Pins down how command arguments are read and the exact text of each refusal. Small argument
 * structs, mapped like those of real commands, cover optional values, a nested record and a
 * channel, while ById covers a required string. Each test builds a call, reads it with read_args
 * and checks either the value or the rejection text.
 */
#include <gtest/gtest.h>

#include "commands/declaration.hpp"

namespace vorlik::commands {
namespace {

// Optional members accept both an absent key and JSON null.
struct OptionalArgs {
  std::optional<bool> refresh;
  std::optional<std::string> dir;
};

// Nests one mapped struct in another, so faults can arise at either level.
struct RecordArgs {
  ById input;
};

// Reading this member opens a stream, so the outcome depends on the call's shell as well as on the
// JSON.
struct StreamArgs {
  EventChannel<std::string> channel;
};

}  // namespace
}  // namespace vorlik::commands

namespace vorlik {

template <>
struct JsonInput<commands::OptionalArgs> {
  static constexpr std::string_view name = "OptionalArgs";
  static constexpr auto fields = std::tuple{
      input_field("refresh", &commands::OptionalArgs::refresh),
      input_field("dir", &commands::OptionalArgs::dir),
  };
};

template <>
struct JsonInput<commands::RecordArgs> {
  static constexpr std::string_view name = "RecordArgs";
  static constexpr auto fields = std::tuple{input_field("input", &commands::RecordArgs::input)};
};

template <>
struct JsonInput<commands::StreamArgs> {
  static constexpr std::string_view name = "StreamArgs";
  static constexpr auto fields = std::tuple{input_field("channel", &commands::StreamArgs::channel)};
};

}  // namespace vorlik

namespace vorlik::commands {
namespace {

// The plain text a refused read answers the window with.
std::string rejection_text(const Rejection& rejection) {
  // Reading the value as a string throws if it is not one, so a refusal in the form of an error
  // record fails the test.
  return rejection.value.get<std::string>();
}

// The name is fixed because the expected texts quote it. No channel opener is set; a test that
// needs one adds it.
Call call_with(Json args) {
  Call call;
  call.name = "get_thread";
  call.args = std::move(args);
  return call;
}

TEST(Args, RequiredStringReadsOrNamesKeyCommandAndReason) {
  struct Case {
    Json args;
    std::string expected;  // the value, or the rejection text
    bool ok;
  };
  const std::string prefix = "invalid args `id` for command `get_thread`: ";
  // An empty string counts as a value, and keys are matched by exact case, so "ID" leaves `id`
  // missing. A null is present but of the wrong type, hence a different text from a missing key.
  // Scalars are quoted in the reason, as in integer `-3`, while sequences and maps are only named.
  const std::vector<Case> cases = {
      {{{"id", "thr_1"}}, "thr_1", true},
      {{{"id", ""}}, "", true},
      {Json::object(), prefix + "missing field `id`", false},
      {{{"ID", "thr_1"}}, prefix + "missing field `id`", false},
      {{{"id", nullptr}}, prefix + "invalid type: null, expected a string", false},
      {{{"id", true}}, prefix + "invalid type: boolean `true`, expected a string", false},
      {{{"id", -3}}, prefix + "invalid type: integer `-3`, expected a string", false},
      {{{"id", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string", false},
      {{{"id", Json::array()}}, prefix + "invalid type: sequence, expected a string", false},
      {{{"id", Json::object()}}, prefix + "invalid type: map, expected a string", false},
  };
  for (const auto& c : cases) {
    // The temporary call is gone after this statement, so the arguments read from it must not
    // borrow from it.
    auto read = read_args<ById>(call_with(c.args));
    // Stops here on a mismatch, since the next line reads the value or the error according to the
    // expected outcome.
    ASSERT_EQ(read.has_value(), c.ok) << c.args.dump();
    EXPECT_EQ(c.ok ? read->id : rejection_text(read.error()), c.expected) << c.args.dump();
  }
}

TEST(Args, OptionalArgumentsTakeMissingAndNullAsNone) {
  EXPECT_EQ(read_args<OptionalArgs>(call_with(Json::object()))->refresh, std::nullopt);
  EXPECT_EQ(read_args<OptionalArgs>(call_with({{"refresh", nullptr}}))->refresh, std::nullopt);
  EXPECT_EQ(read_args<OptionalArgs>(call_with({{"refresh", true}}))->refresh, true);
  // Optional does not mean lenient: a value of the wrong type is refused, not taken as none.
  EXPECT_EQ(rejection_text(read_args<OptionalArgs>(call_with({{"refresh", "yes"}})).error()),
            "invalid args `refresh` for command `get_thread`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(read_args<OptionalArgs>(call_with({{"dir", "src"}}))->dir, "src");
}

TEST(Args, ARequiredRecordMustBeAMapAndNamesItsOwnFaults) {
  const std::string prefix = "invalid args `input` for command `get_thread`: ";
  EXPECT_EQ(rejection_text(read_args<RecordArgs>(call_with({{"input", "all"}})).error()),
            prefix + "invalid type: string \"all\", expected a map");
  EXPECT_EQ(rejection_text(read_args<RecordArgs>(call_with({{"input", Json::array()}})).error()),
            prefix + "invalid type: sequence, expected a map");
  // A fault inside the record is reported under the outer key. With id set to 5 the text names
  // `input` and the integer, but not `id`; a missing inner field is named through its own reason,
  // as below.
  EXPECT_EQ(rejection_text(read_args<RecordArgs>(call_with({{"input", {{"id", 5}}}})).error()),
            prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(rejection_text(read_args<RecordArgs>(call_with({{"input", Json::object()}})).error()),
            prefix + "missing field `id`");
  EXPECT_EQ(read_args<RecordArgs>(call_with({{"input", {{"id", "a"}}}}))->input.id, "a");
}

TEST(Args, ChannelIsOpenedThroughTheCallsShell) {
  // Just enough of a channel to be opened; nothing is sent through it here.
  struct NullChannel : Channel {
    Result<void> send(Json) override { return {}; }
  };
  Call call = call_with({{"channel", "ch-7"}});
  // Stands in for the shell and knows one channel, so both success and the shell's own error can
  // be checked.
  call.open_channel = [](const Json& ref) -> Result<std::shared_ptr<Channel>> {
    if (ref != "ch-7") return fail(400, "unknown channel");
    return std::make_shared<NullChannel>();
  };
  EXPECT_NE(read_args<StreamArgs>(call)->channel.channel, nullptr);
  // The same call with another reference: the shell's message must appear as the reason in the
  // refusal.
  call.args["channel"] = "ch-8";
  EXPECT_EQ(rejection_text(read_args<StreamArgs>(call).error()),
            "invalid args `channel` for command `get_thread`: unknown channel");
  // This call has no opener either, yet the missing field is what gets reported, so that check
  // comes first.
  EXPECT_EQ(rejection_text(read_args<StreamArgs>(call_with(Json::object())).error()),
            "invalid args `channel` for command `get_thread`: missing field `channel`");
}

}  // namespace
}  // namespace vorlik::commands
