#include "commands/args.hpp"

#include <gtest/gtest.h>

namespace vorlik::commands {
namespace {

// The plain text a refused read answers the window with.
std::string rejection_text(const Rejection& rejection) {
  return rejection.value.get<std::string>();
}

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
    const Call call = call_with(c.args);
    auto read = read_string(call, "id");
    ASSERT_EQ(read.has_value(), c.ok) << c.args.dump();
    EXPECT_EQ(c.ok ? std::string(*read) : rejection_text(read.error()), c.expected)
        << c.args.dump();
  }
}

TEST(Args, OptionalReadersTakeMissingAndNullAsNone) {
  EXPECT_EQ(read_optional_bool(call_with(Json::object()), "refresh").value(), std::nullopt);
  EXPECT_EQ(read_optional_bool(call_with({{"refresh", nullptr}}), "refresh").value(), std::nullopt);
  EXPECT_EQ(read_optional_bool(call_with({{"refresh", true}}), "refresh").value(), true);
  EXPECT_EQ(rejection_text(read_optional_bool(call_with({{"refresh", "yes"}}), "refresh").error()),
            "invalid args `refresh` for command `get_thread`: invalid type: string \"yes\", "
            "expected a boolean");
  const Call call = call_with({{"dir", "src"}});
  EXPECT_EQ(read_optional_string(call, "dir").value(), "src");
}

TEST(Args, ChannelIsOpenedThroughTheCallsShell) {
  struct NullChannel : Channel {
    Result<void> send(Json) override { return {}; }
  };
  Call call = call_with({{"channel", "ch-7"}});
  call.open_channel = [](const Json& ref) -> Result<std::shared_ptr<Channel>> {
    if (ref != "ch-7") return fail(400, "unknown channel");
    return std::make_shared<NullChannel>();
  };
  EXPECT_TRUE(read_channel(call, "channel").has_value());
  call.args["channel"] = "ch-8";
  EXPECT_EQ(rejection_text(read_channel(call, "channel").error()),
            "invalid args `channel` for command `get_thread`: unknown channel");
}

}  // namespace
}  // namespace vorlik::commands
