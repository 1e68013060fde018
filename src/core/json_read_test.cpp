/*
 * Checks parsing, error wording and record reading against exact expected results. Tables pair
 * JSON text with the reason or path it must produce, so a change in that wording fails here. The
 * scalar, integer and array readers are tried on their own first, then a sample record with five
 * fields combines several of them, and the last test nests records inside an array to check how
 * the path is put together. The tests share helpers and name tables but no state that changes.
 */
#include "core/json_read.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vorlik {
namespace {

// Gives a text for a success too, so an unexpected success shows up as a readable mismatch instead
// of reading an error that is not there.
template <typename T>
std::string reason_of(const JsonResult<T>& result) {
  return result ? std::string("(no error)") : result.error().reason;
}

TEST(ParseJson, RefusesRepeatedKeysAtAnyDepthWhenStrict) {
  struct Case {
    std::string text;
    JsonError error;
  };
  // The path names the object holding the repeat, not the repeated key: `steps[1]` is the second
  // step, whose `id` comes twice.
  const Case cases[] = {
      {R"({"a":1,"a":2})", {"duplicate field `a`", ""}},
      {R"({"steps":[{"id":"x"},{"id":"y","id":"z"}]})", {"duplicate field `id`", "steps[1]"}},
      {R"({"a":{"b":{"c":1,"c":1}}})", {"duplicate field `c`", "a.b"}},
  };
  for (const auto& c : cases) {
    const auto strict = parse_json_strict(c.text);
    ASSERT_FALSE(strict) << c.text;
    EXPECT_EQ(strict.error(), c.error) << c.text;
    EXPECT_TRUE(parse_json(c.text)) << c.text;
    EXPECT_EQ(parse_json_strict<ordered_json>(c.text).error(), c.error) << c.text;
  }
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").value()["a"], 2);
  // Equal keys in different objects are not repeats.
  const std::string nested = R"({"a":{"a":1,"b":{"c":[1,{"d":2}]}},"b":[{"a":1},{"a":2}],"c":{}})";
  // The keys in each object are already in alphabetical order, so the text comes back unchanged
  // whether or not the document type sorts its keys.
  EXPECT_EQ(to_json_text(parse_json_strict(nested).value()), nested);
  EXPECT_EQ(to_json_text(parse_json_strict<ordered_json>(nested).value()), nested);
}

TEST(ParseJson, KeepsTheInputOrderWhenAskedAndNumberKinds) {
  // `1e3` is a whole number but is kept as a float because of its exponent, hence `1000.0`; `1`
  // has no minus sign and is stored as unsigned.
  const auto value = parse_json_strict<ordered_json>(R"({"z":1,"a":-2,"m":3.0,"n":1e3})").value();
  EXPECT_EQ(to_json_text(value), R"({"z":1,"a":-2,"m":3.0,"n":1000.0})");
  EXPECT_TRUE(value["z"].is_number_unsigned());
  EXPECT_TRUE(value["m"].is_number_float());
}

TEST(ParseJson, SyntaxErrorsNameLineAndColumn) {
  // Empty text, content after a complete document, a cut-off literal and a byte that is not valid
  // UTF-8. Only the start of the reason is compared, so the parser's own detail may vary.
  for (const std::string text : {"", "{\"a\":1} x", "{\n  \"a\": tru }", "\"\xff\""}) {
    const auto parsed = parse_json_strict(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().reason.starts_with("parse error at line ")) << parsed.error().reason;
  }
  EXPECT_TRUE(
      parse_json("{\n  \"a\": tru }").error().reason.starts_with("parse error at line 2, column"));
}

TEST(ParseJson, RefusesNestingBeyondTheLimit) {
  // The 129th bracket arrives with 128 containers open and is refused; the 128 brackets below just
  // fit.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(reason_of(parse_json(deep)), "recursion limit exceeded");
  const std::string fine = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(fine));
}

TEST(DescribeJsonValue, NamesEachKindAsTheReaderDoes) {
  struct Case {
    std::string text;
    std::string description;
  };
  // The float cases sit around the layout limits: 1e15 has 16 digits before the point and is
  // written in full, 1e16 would need 17 and switches to an exponent; 0.00001 has four zeros after
  // the point, and one more gives `1e-6`. The 23-digit integer does not fit 64 bits, so it is
  // stored and described as a double.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"2.0", "floating point `2.0`"},
      {"1.5", "floating point `1.5`"},
      {"-0.25", "floating point `-0.25`"},
      {"1e3", "floating point `1000.0`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {"12345678901234567890123", "floating point `1.2345678901234568e22`"},
      {"0.0001", "floating point `0.0001`"},
      {"0.00001", "floating point `0.00001`"},
      {"0.000001", "floating point `1e-6`"},
      {"1.25e-7", "floating point `1.25e-7`"},
      {"0.0", "floating point `0.0`"},
      {R"("say \"hi\"\n\u0001")", R"(string "say \"hi\"\n\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_json_value(parse_json(c.text).value()), c.description) << c.text;
  }
}

TEST(ReadJsonInteger, RefusesFractionsExponentsAndValuesOutOfRange) {
  struct Case {
    std::string text;
    std::string i64;  // the value read, or the reason
    std::string u32;
  };
  // 4294967296 is one more than u32 holds and 9223372036854775808 one more than i64 holds, so both
  // are integers out of range. 99999999999999999999 exceeds u64 as well; the parser turns it into
  // a double, and the failure becomes an invalid type instead of an invalid value.
  const Case cases[] = {
      {"42", "42", "42"},
      {"-1", "-1", "invalid value: integer `-1`, expected u32"},
      {"3.0", "invalid type: floating point `3.0`, expected i64",
       "invalid type: floating point `3.0`, expected u32"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64",
       "invalid type: floating point `1000.0`, expected u32"},
      {"4294967296", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected u32"},
      {"-9223372036854775808", "-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u32"},
      {"99999999999999999999", "invalid type: floating point `1e20`, expected i64",
       "invalid type: floating point `1e20`, expected u32"},
      {R"("5")", R"(invalid type: string "5", expected i64)",
       R"(invalid type: string "5", expected u32)"},
      {"null", "invalid type: null, expected i64", "invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    const json value = parse_json(c.text).value();
    const auto as_i64 = read_json_i64(value);
    EXPECT_EQ(as_i64 ? std::to_string(*as_i64) : as_i64.error().reason, c.i64) << c.text;
    const auto as_u32 = read_json_integer<std::uint32_t>(value);
    EXPECT_EQ(as_u32 ? std::to_string(*as_u32) : as_u32.error().reason, c.u32) << c.text;
  }
  // A signed -1 must be refused by the range check rather than wrap to the largest u64.
  EXPECT_EQ(read_json_u64(json(-1)).error().reason, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_json_u64(json(1.5)).error().reason,
            "invalid type: floating point `1.5`, expected u64");
}

TEST(ReadJsonScalars, AcceptOnlyTheirOwnKind) {
  EXPECT_EQ(read_json_f64(json(3)).value(), 3.0);
  EXPECT_EQ(read_json_f64(json(-2.5)).value(), -2.5);
  EXPECT_EQ(reason_of(read_json_f64(json("1"))), R"(invalid type: string "1", expected f64)");
  EXPECT_EQ(reason_of(read_json_string(json(true))),
            "invalid type: boolean `true`, expected a string");
  EXPECT_EQ(reason_of(read_json_bool(json("true"))),
            R"(invalid type: string "true", expected a boolean)");
  EXPECT_EQ(reason_of(read_json_array(json::object(), read_json_i64)),
            "invalid type: map, expected a sequence");
  // Reading stops at element 1, so the 3 is not reached; the path is the index alone because no
  // key encloses the array.
  const auto bad_element = read_json_array(parse_json("[1,[2],3]").value(), read_json_i64);
  EXPECT_EQ(bad_element.error(), (JsonError{"invalid type: sequence, expected i64", "[1]"}));
}

// A record read the way callers of the reader build theirs.
enum class Kind { ollama, codex, claude };
// The order must match the enumerators of Kind, since read_kind casts the index found here
// straight to the enum: `claude` is index 2.
constexpr std::array<std::string_view, 3> kind_names = {"ollama", "codex", "claude"};
constexpr std::array<std::string_view, 2> level_names = {"low", "high"};

struct Session {
  Kind kind = Kind::ollama;
  std::string model;
  std::optional<std::size_t> level;
  bool fast = false;
  std::string role;
};

// The return type is spelled out because the record reader takes the value type from the
// JsonResult a reader returns; a bare Kind has none.
const auto read_kind = [](const auto& value) -> JsonResult<Kind> {
  return static_cast<Kind>(TRY(read_json_unit_variant(value, kind_names)));
};
const auto read_level = [](const auto& value) {
  return read_json_unit_variant(value, level_names);
};

template <JsonDom J>
JsonResult<Session> read_session(const J& value) {
  // The record keeps a pointer to `value`, which must therefore live until finish(). The 5 must
  // equal the number of fields read below, as the array form is checked against it.
  auto record = TRY(JsonRecordReader<J>::open(value, "struct Session", 5));
  Session session;
  // The order of these calls is the order of the array form, as each call takes the next position.
  // A required key missing from an object leaves a default value here until finish() reports it.
  session.kind = TRY(record.required("kind", read_kind));
  session.model = TRY(record.required("model", read_json_string));
  session.level = TRY(record.optional("level", read_level));
  session.fast = TRY(record.required("fast", read_json_bool));
  session.role = TRY(record.or_default("role", read_json_string, std::string("coder")));
  TRY(record.finish());
  return session;
}

TEST(JsonRecordReader, ReadsObjectsAndArraysOfFields) {
  const auto from_object = read_session(
      parse_json(R"({"kind":{"claude":null},"model":"m","fast":true,"extra":[1]})").value());
  ASSERT_TRUE(from_object) << from_object.error().reason;
  EXPECT_EQ(from_object->kind, Kind::claude);
  EXPECT_FALSE(from_object->level);
  EXPECT_EQ(from_object->role, "coder");

  const auto from_array = read_session(parse_json(R"(["codex","m",null,false,"r"])").value());
  ASSERT_TRUE(from_array) << from_array.error().reason;
  EXPECT_EQ(from_array->kind, Kind::codex);
  EXPECT_EQ(from_array->role, "r");

  // The keys come in a different order from the calls in read_session; the object form looks them
  // up by name, so only the array form depends on order.
  const auto ordered =
      read_session(parse_json_strict<ordered_json>(
                       R"({"role":"x","fast":false,"level":"high","model":"","kind":"ollama"})")
                       .value());
  ASSERT_TRUE(ordered) << ordered.error().reason;
  EXPECT_EQ(ordered->level, 1u);
}

TEST(JsonRecordReader, ReportsTheReadersStandardReasons) {
  struct Case {
    std::string text;
    JsonError error;
  };
  // Three elements run out when `fast` asks for position 3, and that fails at once instead of
  // waiting for finish(). With six elements every field reads well, and finish() then refuses the
  // surplus. The path is empty in both cases because the record itself is at fault.
  const Case cases[] = {
      {R"({"kind":"codex","fast":true})", {"missing field `model`", ""}},
      {R"({"kind":"Codex","model":"m","fast":true})",
       {"unknown variant `Codex`, expected one of `ollama`, `codex`, `claude`", "kind"}},
      {R"({"kind":"codex","model":"m","fast":true,"level":"max"})",
       {"unknown variant `max`, expected `low` or `high`", "level"}},
      {R"({"kind":{},"model":"m","fast":true})",
       {"invalid value: map, expected map with a single key", "kind"}},
      {R"({"kind":{"codex":null,"claude":null},"model":"m","fast":true})",
       {"invalid value: map, expected map with a single key", "kind"}},
      {R"({"kind":{"codex":1},"model":"m","fast":true})",
       {"invalid type: integer `1`, expected unit", "kind"}},
      {R"({"kind":5,"model":"m","fast":true})",
       {"invalid type: integer `5`, expected string or map", "kind"}},
      {R"({"kind":"codex","model":"m","fast":"yes"})",
       {R"(invalid type: string "yes", expected a boolean)", "fast"}},
      // A wrong value is reported before a missing key, as the reader goes through every key first.
      {R"({"model":"m","fast":"yes"})",
       {R"(invalid type: string "yes", expected a boolean)", "fast"}},
      {R"({"kind":"codex","model":null,"fast":true})",
       {"invalid type: null, expected a string", "model"}},
      {"7", {"invalid type: integer `7`, expected struct Session", ""}},
      {R"(["codex","m",null])", {"invalid length 3, expected struct Session with 5 elements", ""}},
      {R"(["codex","m",null,true,"r",1])",
       {"invalid length 6, expected fewer elements in array", ""}},
  };
  for (const auto& c : cases) {
    const json value = parse_json(c.text).value();
    const auto read = read_session(value);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // Four fields of the array form: the defaulted last one may be left out.
  EXPECT_TRUE(read_session(parse_json(R"(["codex","m",null,true])").value()));
}

TEST(JsonRecordReader, PathsLeadToTheOffendingValue) {
  const auto read_step = [](const json& value) -> JsonResult<std::int64_t> {
    auto record = TRY(JsonRecordReader<json>::open(value, "struct Step", 1));
    const auto iteration = TRY(record.required("iteration", read_json_i64));
    // Without this check a step lacking `iteration` would pass as 0, the default value required()
    // returns for a missing key.
    TRY(record.finish());
    return iteration;
  };
  const auto read_steps = [&](const json& value) { return read_json_array(value, read_step); };
  // Kept in a named variable because open() is deleted for temporaries: the record only points at
  // the document.
  const json state = parse_json_strict(R"({"steps":[{"iteration":1},{"iteration":2.0}]})").value();
  auto record = JsonRecordReader<json>::open(state, "struct State", 1).value();
  const auto steps = record.required("steps", read_steps);
  ASSERT_FALSE(steps);
  // 2.0 fails under the key `iteration`, the array reader puts `[1].` in front, and the outer
  // record adds `steps` with no dot before the bracket.
  EXPECT_EQ(json_error_text(steps.error()),
            "invalid type: floating point `2.0`, expected i64 at steps[1].iteration");
}

}  // namespace
}  // namespace vorlik
