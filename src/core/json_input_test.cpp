/*
 * Runs small sample records through `read_json_input` and the type generator, so that one
 * declaration is checked on both sides. The structs hold the members and their initial values, and
 * the `JsonInput` specialisations bind JSON keys to those members. JSON text is parsed, read into
 * a record or refused with a reason and a path, then compared whole. The generator tests ask
 * `TsDeclarations` for a type and compare the full text it has gathered, so a change to a sample
 * record must be carried into the expected strings too.
 */
#include "core/json_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "core/json_shape_ts.hpp"

namespace vorlik {
namespace {

struct LoopIn {
  std::string to;
  // The initial value doubles as the default: `or_default()` leaves the member untouched when
  // `maxLoops` is absent, so a loop of only `{"to":"s1"}` reads as 2.
  std::int64_t max_loops = 2;
};

struct StepIn {
  std::string provider;
  std::string name = "Step";
  std::optional<double> temperature;
  // The outer optional tells whether the key was sent, the inner one whether it held a value:
  // absent gives an empty outer, null a present outer with an empty inner.
  std::optional<std::optional<std::string>> folder;
  std::optional<LoopIn> loop;
  std::vector<std::string> tags;
};

// The reader casts the index of the matched name to the enum, so the enumerators must count from
// zero in the order of `kTintNames`: "blue" is found at 1 and becomes `Tint::blue`.
enum class Tint { red, blue };
constexpr std::array<std::string_view, 2> kTintNames = {"red", "blue"};

// Sent as an object or as the array of its fields.
struct PaletteIn {
  std::optional<std::map<Tint, std::int64_t>> weights;
  std::optional<Tint> main;
  std::optional<std::optional<std::string>> label;
};

}  // namespace

// A specialisation has to stand in a namespace enclosing its template, so the unnamed namespace is
// closed before these and reopened after them.
template <>
struct JsonEnum<Tint> {
  static constexpr WireNames names{"Tint", kTintNames};
};

template <>
struct JsonInput<PaletteIn> {
  static constexpr std::string_view name = "PaletteIn";
  static constexpr bool array_form = true;
  // With the array form the order here is part of the format: element 0 is `weights`, 1 is `main`,
  // 2 is `label`. Reordering the fields changes what an array means.
  static constexpr auto fields = std::tuple{
      input_field("weights", &PaletteIn::weights),
      input_field("main", &PaletteIn::main),
      input_field("label", &PaletteIn::label),
  };
};

template <>
struct JsonInput<LoopIn> {
  static constexpr std::string_view name = "LoopIn";
  static constexpr auto fields = std::tuple{
      input_field("to", &LoopIn::to),
      input_field("maxLoops", &LoopIn::max_loops).or_default(),
  };
};

template <>
struct JsonInput<StepIn> {
  static constexpr std::string_view name = "StepIn";
  static constexpr auto fields = std::tuple{
      input_field("provider", &StepIn::provider),
      input_field("name", &StepIn::name).or_default(),
      input_field("temperature", &StepIn::temperature),
      input_field("folder", &StepIn::folder),
      input_field("loop", &StepIn::loop),
      input_field("tags", &StepIn::tags).or_default(),
  };
};

namespace {

JsonResult<StepIn> read(std::string_view text) {
  return read_json_input<StepIn>(ordered_json::parse(text));
}

TEST(JsonInput, EachPresenceReadsAbsentNullAndValueApart) {
  const StepIn least = read(R"({"provider":"codex","extra":1})").value();
  EXPECT_EQ(least.name, "Step");
  EXPECT_EQ(least.temperature, std::nullopt);
  EXPECT_EQ(least.folder, std::nullopt);
  EXPECT_EQ(least.loop.has_value(), false);

  const StepIn nulls = read(R"({"provider":"codex","temperature":null,"folder":null})").value();
  EXPECT_EQ(nulls.temperature, std::nullopt);
  // A present outer optional around an empty one; comparing with `std::nullopt` would test for the
  // absent key instead.
  EXPECT_EQ(nulls.folder, std::make_optional(std::optional<std::string>()));

  const StepIn full =
      read(R"({"provider":"c","name":"","temperature":1,"folder":"f","loop":{"to":"s1"},)"
           R"("tags":["a"]})")
          .value();
  // An empty string is a value like another and replaces the default "Step".
  EXPECT_EQ(full.name, "");
  EXPECT_EQ(full.temperature, 1.0);
  EXPECT_EQ(full.folder, std::optional<std::optional<std::string>>("f"));
  EXPECT_EQ(full.loop->to, "s1");
  EXPECT_EQ(full.loop->max_loops, 2);
  EXPECT_EQ(full.tags, std::vector<std::string>{"a"});
}

TEST(JsonInput, RefusalsCarryTheReadersReasonAndPath) {
  struct Case {
    std::string text;
    JsonError error;
  };
  // Each level puts its key in front of the path on the way out, hence `loop.maxLoops`. A missing
  // key is named in the message alone, so the path stops at the record lacking it: "" at the top,
  // `loop` inside. The `maxLoops` case lacks `to` as well, but the wrong value ends the reading
  // first.
  const std::vector<Case> cases = {
      {R"({"name":"n"})", {"missing field `provider`", ""}},
      // A wrong value is reported before a missing key that precedes it.
      {R"({"name":5})", {"invalid type: integer `5`, expected a string", "name"}},
      {R"({"provider":"c","name":null})", {"invalid type: null, expected a string", "name"}},
      {R"({"provider":"c","loop":{"maxLoops":1.5}})",
       {"invalid type: floating point `1.5`, expected i64", "loop.maxLoops"}},
      {R"({"provider":"c","loop":{}})", {"missing field `to`", "loop"}},
      {R"({"provider":"c","tags":["a",1]})",
       {"invalid type: integer `1`, expected a string", "tags[1]"}},
      {R"(["c"])", {"invalid type: sequence, expected struct StepIn", ""}},
      {R"("c")", {"invalid type: string \"c\", expected struct StepIn", ""}},
  };
  for (const auto& c : cases) {
    const auto result = read(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

TEST(JsonInput, TheFrontEndTypeMarksWhatMayBeLeftOutOrNull) {
  TsDeclarations declarations;
  EXPECT_EQ(declarations.type<StepIn>(), "StepIn");
  // A defaulted field gets `?` without null, since null would go to its value's reader and be
  // refused. Both kinds of optional come out alike, though the reader tells them apart for
  // `folder`.
  EXPECT_EQ(declarations.text(),
            "export interface StepIn {\n"
            "  provider: string;\n"
            "  name?: string;\n"
            "  temperature?: number | null;\n"
            "  folder?: string | null;\n"
            "  loop?: LoopIn | null;\n"
            "  tags?: string[];\n"
            "}\n"
            "\n"
            "export interface LoopIn {\n"
            "  to: string;\n"
            "  maxLoops?: number;\n"
            "}\n");
}

TEST(JsonInput, EnumsMapsAndTheArrayFormReadByWireNames) {
  const auto palette = [](std::string_view text) {
    return read_json_input<PaletteIn>(ordered_json::parse(text));
  };
  // An enum value may also come as an object with the name as its one key and null beneath it, as
  // `main` does here.
  const PaletteIn object = palette(R"({"weights":{"blue":2,"red":1},"main":{"red":null}})").value();
  EXPECT_EQ(object.weights, (std::map<Tint, std::int64_t>{{Tint::red, 1}, {Tint::blue, 2}}));
  EXPECT_EQ(object.main, Tint::red);
  EXPECT_EQ(object.label, std::nullopt);

  const PaletteIn array = palette(R"([null,"blue",null])").value();
  EXPECT_EQ(array.weights, std::nullopt);
  EXPECT_EQ(array.main, Tint::blue);
  EXPECT_EQ(array.label, std::make_optional(std::optional<std::string>()));
  // Indexes past the end count as absent, so an empty array is accepted here because no field is
  // required; `label` is then none, unlike the null in the array above.
  EXPECT_EQ(palette("[]").value().label, std::nullopt);

  struct Case {
    std::string text;
    JsonError error;
  };
  // A bad map key is reported at the map, `weights`, while a bad value adds its own key,
  // `weights.red`. Array elements are still reported by field key: the 5 at index 1 gives `main`.
  // Four elements for three fields are refused before any is read.
  const std::vector<Case> cases = {
      {R"({"main":"green"})", {"unknown variant `green`, expected `red` or `blue`", "main"}},
      {R"({"weights":{"Red":1}})", {"unknown variant `Red`, expected `red` or `blue`", "weights"}},
      {R"({"weights":{"red":"1"}})", {"invalid type: string \"1\", expected i64", "weights.red"}},
      {R"({"weights":[1]})", {"invalid type: sequence, expected a map", "weights"}},
      {R"([null,null,null,null])", {"invalid length 4, expected fewer elements in array", ""}},
      {R"([null,5])", {"invalid type: integer `5`, expected string or map", "main"}},
  };
  for (const auto& c : cases) {
    const auto result = palette(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }

  TsDeclarations declarations;
  declarations.type<PaletteIn>();
  EXPECT_EQ(declarations.text(),
            "export interface PaletteIn {\n"
            "  weights?: Partial<Record<Tint, number>> | null;\n"
            "  main?: Tint | null;\n"
            "  label?: string | null;\n"
            "}\n"
            "\n"
            "export type Tint = \"red\" | \"blue\";\n");
}

}  // namespace
}  // namespace vorlik
