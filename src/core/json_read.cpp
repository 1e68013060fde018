/*
 * Turns JSON text into a document and builds the reasons and paths that readers report on failure.
 * Parser events go to a builder that keeps a stack of open containers and writes each value
 * straight into its final place; an event that returns false stops the parse, and the recorded
 * error becomes the result. The error functions start with an empty path, which enclosing readers
 * extend on the way out. Floats are described in two steps: shortest digits first, then their
 * layout.
 */
#include "core/json_read.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "core/text.hpp"

namespace vorlik {

namespace {

// Counts open containers only, so a scalar inside the 128th one is still accepted.
constexpr std::size_t max_nesting = 128;

// Builds the document from the parser's events, so that a repeated key can be refused before the
// library's own object insertion silently keeps only one of them.
template <JsonDom J>
class DomBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  explicit DomBuilder(bool refuse_duplicates) : refuse_duplicates_(refuse_duplicates) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool value) { return put(J(value)); }
  bool number_integer(number_integer_t value) { return put(J(value)); }
  bool number_unsigned(number_unsigned_t value) { return put(J(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(J(value)); }
  bool string(string_t& value) { return put(J(std::move(value))); }
  bool binary(binary_t& value) { return put(J::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // A repeat is refused at its second key, before its value is read. When repeats are allowed,
  // operator[] returns the existing member and the next value overwrites it, which is how the last
  // one counts.
  bool key(string_t& name) {
    Frame& frame = frames_.back();
    if (refuse_duplicates_ && frame.container->contains(name)) {
      error_ = JsonError{fmt::format("duplicate field `{}`", name), path(false)};
      return false;
    }
    frame.key = name;
    pending_ = &(*frame.container)[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = json_error_from(error);
    return false;
  }

  JsonResult<J> finish(bool parsed) {
    if (error_) return std::unexpected(std::move(*error_));
    if (!parsed) return std::unexpected(JsonError{"invalid JSON", ""});
    return std::move(root_);
  }

 private:
  // `container` points into the document tree itself. A parent gains no elements or members while
  // its child is open, so growth of its storage cannot leave a pointer on the stack dangling.
  struct Frame {
    J* container;
    std::string key;  // objects: the key being read
  };

  // Must be called exactly once per value: in an array each call appends a null placeholder for
  // the caller to overwrite. In an object it relies on key() having set `pending_` just before.
  J* slot() {
    if (frames_.empty()) return &root_;
    J& container = *frames_.back().container;
    if (container.is_array()) {
      container.push_back(nullptr);
      return &container.back();
    }
    return pending_;
  }

  bool put(J value) {
    *slot() = std::move(value);
    return true;
  }

  bool open(J empty) {
    if (frames_.size() >= max_nesting) {
      error_ = JsonError{"recursion limit exceeded", path(true)};
      return false;
    }
    J* target = slot();
    *target = std::move(empty);
    frames_.push_back(Frame{target, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  // Where the parser stands; `with_current_key` adds the key whose value is being read.
  std::string path(bool with_current_key) const {
    // For `{"a":{"b":{"c":1,"c":1}}}` the stack holds three objects; the last one's key is left
    // out for a duplicate, giving `a.b`. Enclosing arrays contribute the index of their last
    // element, the one being read.
    std::string out;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& frame = frames_[i];
      if (frame.container->is_array()) {
        if (!frame.container->empty()) out += fmt::format("[{}]", frame.container->size() - 1);
      } else if (i + 1 < frames_.size() || with_current_key) {
        if (!out.empty()) out += '.';
        out += frame.key;
      }
    }
    return out;
  }

  bool refuse_duplicates_;
  J root_;
  std::vector<Frame> frames_;
  // A nested object may overwrite this freely, because its own slot was taken from it before the
  // object opened.
  J* pending_ = nullptr;
  std::optional<JsonError> error_;
};

template <JsonDom J>
JsonResult<J> parse_with(std::string_view text, bool refuse_duplicates) {
  DomBuilder<J> builder(refuse_duplicates);
  const bool parsed = J::sax_parse(text, &builder);
  return builder.finish(parsed);
}

// Rebuilds the layout the reader's wording uses from the shortest round-trip digits.
std::string layout_float(bool negative, std::string_view digits, int exponent) {
  // value = digits × 10^exponent; `point` is where the decimal point falls within the digits.
  const int length = static_cast<int>(digits.size());
  // For 1.25 the digits `125` with exponent -2 give point 1, so one digit goes before the decimal
  // point. The same digits with exponent -9 give point -6, which is below the plain range and
  // yields `1.25e-7`.
  const int point = length + exponent;
  std::string out = negative ? "-" : "";
  // 1e15 has point 16 and is written out in full; 1e16 has point 17 and becomes `1e16`.
  if (exponent >= 0 && point <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits.substr(0, point));
    out += '.';
    out.append(digits.substr(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace

template <JsonDom J>
JsonResult<J> parse_json(std::string_view text) {
  return parse_with<J>(text, false);
}

template <JsonDom J>
JsonResult<J> parse_json_strict(std::string_view text) {
  return parse_with<J>(text, true);
}

// The template bodies are defined here and not in the header, so other files link against these
// instantiations; a type added to JsonDom needs its own pair.
template JsonResult<json> parse_json<json>(std::string_view);
template JsonResult<ordered_json> parse_json<ordered_json>(std::string_view);
template JsonResult<json> parse_json_strict<json>(std::string_view);
template JsonResult<ordered_json> parse_json_strict<ordered_json>(std::string_view);

std::string describe_float(double value) {
  // -0.0 compares equal to 0, so only the sign bit can tell them apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  // Shortest round-trip form in scientific notation: "d.ddde±XX".
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
  if (ec != std::errc()) return fmt::format("{}", value);
  const std::string_view text(buffer, end);
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // Shifts the exponent from the d.ddd form to whole digits: `1.25e-07` gives digits `125` and -7
  // - 2 = -9.
  exponent -= static_cast<int>(digits.size()) - 1;
  return layout_float(value < 0, digits, exponent);
}

std::string describe_json_string(std::string_view text) {
  return "string " + debug_quote(text);
}

JsonError invalid_type_error(std::string_view described_value, std::string_view expected) {
  return JsonError{fmt::format("invalid type: {}, expected {}", described_value, expected), ""};
}

JsonError invalid_value_error(std::string_view described_value, std::string_view expected) {
  return JsonError{fmt::format("invalid value: {}, expected {}", described_value, expected), ""};
}

JsonError invalid_length_error(std::size_t length, std::string_view expected) {
  return JsonError{fmt::format("invalid length {}, expected {}", length, expected), ""};
}

JsonError missing_field_error(std::string_view key) {
  return JsonError{fmt::format("missing field `{}`", key), ""};
}

JsonError unknown_variant_error(std::string_view name, std::span<const std::string_view> variants) {
  std::string expected;
  if (variants.empty()) {
    return JsonError{fmt::format("unknown variant `{}`, there are no variants", name), ""};
  }
  if (variants.size() == 1) {
    expected = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    expected = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += fmt::format("`{}`", variants[i]);
    }
  }
  return JsonError{fmt::format("unknown variant `{}`, expected {}", name, expected), ""};
}

JsonError at_json_key(JsonError error, std::string_view key) {
  if (error.path.empty()) {
    error.path = key;
  } else if (error.path.front() == '[') {
    error.path = std::string(key) + error.path;
  } else {
    error.path = std::string(key) + "." + error.path;
  }
  return error;
}

JsonError at_json_index(JsonError error, std::size_t index) {
  std::string prefix = fmt::format("[{}]", index);
  // A dot is needed only before a key: index 0 in front of `[1]` gives `[0][1]`, in front of `id`
  // it gives `[0].id`.
  if (!error.path.empty() && error.path.front() != '[') prefix += '.';
  error.path = prefix + error.path;
  return error;
}

}  // namespace vorlik
