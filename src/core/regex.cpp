/*
 * Wraps PCRE2 behind Regex. compile turns a pattern and its options into one Compiled, held as
 * const, and the searches run it with match data of their own, so a search leaves nothing behind
 * in the pattern. Positions are byte offsets into the subject, not character counts. Errors carry
 * 400 when the engine rejects a pattern or gives up on a match, and 500 when memory runs out;
 * finding no match is an ordinary result.
 */
#include "core/regex.hpp"

// Must come before pcre2.h, which uses it to map names such as pcre2_match to their 8-bit
// versions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

namespace vorlik {

namespace {

// The engine's working memory per match, in KiB: a further bound next to the depth limit.
constexpr std::uint32_t heap_limit_kib = 64 * 1024;

std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  // Negative when the engine has no text for the code or the buffer is too small; the bare number
  // is reported then.
  if (length < 0) return fmt::format("regular expression error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// An empty view may carry no pointer, which the engine refuses even at length zero.
PCRE2_SPTR bytes_of(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

}  // namespace

// Owns both engine handles, so copying is deleted: two copies would free the same memory.
struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    // Both calls accept null, so a Compiled that compile abandons halfway is released the same
    // way.
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }

  // Sized from the pattern, so there is a slot for each of its groups. Null when memory runs out,
  // which callers check before matching.
  MatchData new_match_data() const {
    return MatchData(pcre2_match_data_create_from_pattern(code, nullptr));
  }

  // One attempt at `from`: the number of groups set (>0), PCRE2_ERROR_NOMATCH, or an error.
  int match(std::string_view subject, std::size_t from, std::uint32_t options,
            pcre2_match_data* data) const {
    return pcre2_match(code, bytes_of(subject), subject.size(), from, options, data, context);
  }

  // Valid only after a successful match into `data`. Pair i of the vector holds the begin and end
  // of group i, with group 0 the whole match.
  RegexMatch read_match(pcre2_match_data* data) const {
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch match;
    match.groups.reserve(groups + 1);
    for (std::uint32_t i = 0; i <= groups; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) {
        // Keeps a place for a group that took no part, so indexes still line up: `(a)|(b)` on "b"
        // gives 0-1, unset, 0-1.
        match.groups.emplace_back();
      } else {
        match.groups.push_back(RegexSpan{ovector[2 * i], ovector[2 * i + 1]});
      }
    }
    return match;
  }
};

// `subject` has to be the text that was searched, since a match stores offsets and no text. An
// index past the last group and a group that took no part both give nullopt.
std::optional<std::string_view> RegexMatch::group(std::string_view subject,
                                                  std::size_t index) const {
  if (index >= groups.size() || !groups[index]) return std::nullopt;
  return subject.substr(groups[index]->begin, groups[index]->end - groups[index]->begin);
}

Regex::Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
  // UCP extends classes such as \w and \d to Unicode. MATCH_INVALID_UTF lets a subject hold
  // malformed bytes, which then match nothing instead of failing the whole call.
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.multi_line) flags |= PCRE2_MULTILINE;
  if (options.dot_matches_new_line) flags |= PCRE2_DOTALL;

  auto compiled = std::make_shared<Compiled>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled->code =
      pcre2_compile(bytes_of(pattern), pattern.size(), flags, &error, &offset, nullptr);
  if (compiled->code == nullptr) {
    return fail(400, fmt::format("{} at offset {}", engine_message(error), offset));
  }
  // Without JIT support the interpreter runs the same pattern, only slower.
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);

  compiled->context = pcre2_match_context_create(nullptr);
  if (compiled->context == nullptr)
    return fail(500, "out of memory compiling a regular expression");
  // These bound the work of patterns that backtrack heavily. Exceeding one makes the match return
  // a negative code, which find and find_all report as an error, not as "no match".
  pcre2_set_match_limit(compiled->context, options.match_limit);
  pcre2_set_depth_limit(compiled->context, options.depth_limit);
  pcre2_set_heap_limit(compiled->context, heap_limit_kib);
  return Regex(std::move(compiled));
}

std::size_t Regex::group_count() const {
  std::uint32_t groups = 0;
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  return groups;
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  // The engine wants a zero-terminated name, which a view does not guarantee.
  const std::string terminated(name);
  const int number = pcre2_substring_number_from_name(
      compiled_->code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
  if (number < 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

Result<bool> Regex::is_match(std::string_view subject) const {
  // Goes through find, so an engine error reaches the caller instead of reading as false.
  const auto match = TRY(find(subject));
  return match.has_value();
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject, std::size_t from) const {
  // A start equal to the size is allowed, since `$` or an empty pattern can match there.
  if (from > subject.size()) return std::optional<RegexMatch>{};
  const MatchData data = compiled_->new_match_data();
  if (!data) return fail(500, "out of memory matching a regular expression");
  // Passes the whole subject with an offset, not a shortened view, so lookbehind sees the text
  // before `from` and `^` does not take it for the beginning.
  const int rc = compiled_->match(subject, from, 0, data.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>{};
  if (rc < 0) return fail(400, engine_message(rc));
  return std::optional(compiled_->read_match(data.get()));
}

Result<std::vector<RegexMatch>> Regex::find_all(std::string_view subject) const {
  const MatchData data = compiled_->new_match_data();
  if (!data) return fail(500, "out of memory matching a regular expression");
  std::vector<RegexMatch> matches;
  std::size_t from = 0;
  std::uint32_t options = 0;
  // Includes the end position, where an empty match is still possible. For `a*` on "ba" the result
  // is 0-0, 1-2 and 2-2.
  while (from <= subject.size()) {
    const int rc = compiled_->match(subject, from, options, data.get());
    if (rc == PCRE2_ERROR_NOMATCH) {
      // With no options the search covered the rest of the subject, so nothing is left to find.
      // With them it tried just this one position.
      if (options == 0) break;
      // The last match was empty and no non-empty one starts there: move on one character.
      ++from;
      // Passes over continuation bytes, so the next attempt starts on a character and not inside
      // one.
      while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) {
        ++from;
      }
      options = 0;
      continue;
    }
    if (rc < 0) return fail(400, engine_message(rc));
    matches.push_back(compiled_->read_match(data.get()));
    const RegexSpan span = matches.back().span();
    from = span.end;
    // After an empty match, the next attempt must be non-empty and start at the same place; a
    // plain search would find the same empty match forever.
    options = span.begin == span.end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return matches;
}

Result<std::string> Regex::replace_all(std::string_view subject,
                                       std::string_view replacement) const {
  const MatchData data = compiled_->new_match_data();
  if (!data) return fail(500, "out of memory matching a regular expression");
  // With OVERFLOW_LENGTH the engine goes on counting when the buffer is too small and reports the
  // size it needs.
  const std::uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // A first guess that often avoids a second run: a 10-byte subject and 3-byte replacement get 77
  // bytes.
  std::string out(subject.size() + replacement.size() + 64, '\0');
  // Two attempts are enough: the first writes the result or measures it, and the second has the
  // measured size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Goes in as the capacity and comes back as the length written, without the terminating zero.
    PCRE2_SIZE length = out.size();
    const int rc =
        pcre2_substitute(compiled_->code, bytes_of(subject), subject.size(), 0, options, data.get(),
                         compiled_->context, bytes_of(replacement), replacement.size(),
                         reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    // Other errors, such as a malformed replacement or a limit reached, would not be cured by a
    // larger buffer.
    if (rc != PCRE2_ERROR_NOMEMORY) return fail(400, engine_message(rc));
    // `length` now holds the size needed, with room for the terminating zero.
    out.assign(length, '\0');
  }
  return fail(500, "regular expression replacement did not fit its computed size");
}

}  // namespace vorlik
