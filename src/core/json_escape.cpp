#include "core/json_escape.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace vorlik {

namespace {

// What a byte becomes inside a JSON string: itself, a short escape, or `\u00XX` in lower case,
// as the library writes them. An entry is eight bytes, so it is copied in one move.
struct EscapedByte {
  std::array<char, 7> text;
  std::uint8_t size;
};
static_assert(sizeof(EscapedByte) == 8);

constexpr std::array<EscapedByte, 256> kEscapedBytes = [] {
  std::array<EscapedByte, 256> table{};
  constexpr std::string_view hex = "0123456789abcdef";
  for (std::size_t c = 0; c < table.size(); ++c) {
    auto& entry = table[c];
    const auto put = [&entry](std::string_view text) {
      std::ranges::copy(text, entry.text.begin());
      entry.size = static_cast<std::uint8_t>(text.size());
    };
    switch (c) {
      case '"':
        put("\\\"");
        break;
      case '\\':
        put("\\\\");
        break;
      case '\b':
        put("\\b");
        break;
      case '\f':
        put("\\f");
        break;
      case '\n':
        put("\\n");
        break;
      case '\r':
        put("\\r");
        break;
      case '\t':
        put("\\t");
        break;
      default:
        if (c < 0x20) {
          put(std::string_view("\\u00", 4));
          entry.text[4] = hex[c >> 4];
          entry.text[5] = hex[c & 0xF];
          entry.size = 6;
        } else {
          entry.text[0] = static_cast<char>(c);
          entry.size = 1;
        }
    }
  }
  return table;
}();

// The most one byte of input grows to, and what a write may pass the end of the text it
// writes: whole table entries and whole blocks are stored at once.
constexpr std::size_t kMostPerByte = 6;
constexpr std::size_t kOverrun = 32;

char* put_escaped(char* to, char byte) {
  const auto& entry = kEscapedBytes[static_cast<unsigned char>(byte)];
  std::memcpy(to, &entry, sizeof entry);
  return to + entry.size;
}

#ifdef __SSE2__
constexpr std::size_t kBlock = 16;

__m128i load_block(const char* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

void store_block(char* to, __m128i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
}

// One bit for each of the sixteen bytes that needs an escape: a control character, '"' or '\\'.
// Bytes from 0x80 up never do.
unsigned escape_mask(__m128i block) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// Escapes a block at a time from `from` while it is before `stop`, reading up to two blocks
// past each position; answers the end of what it wrote, which may run a block past `stop`.
// Each block is stored whole first, so a clean one is done in one move; in one with escapes,
// each escape is followed by the next sixteen bytes of input, which puts the clean run up to
// the next escape in place.
char* escape_blocks(char* to, const char*& from, const char* stop) {
  for (; from < stop; from += kBlock) {
    const __m128i block = load_block(from);
    store_block(to, block);
    unsigned mask = escape_mask(block);
    unsigned done = 0;
    for (; mask != 0; mask &= mask - 1) {
      const auto at = static_cast<unsigned>(std::countr_zero(mask));
      to = put_escaped(to + (at - done), from[at]);
      done = at + 1;
      store_block(to, load_block(from + done));
    }
    to += kBlock - done;
  }
  return to;
}
#endif

#ifdef __SSE2__
// The wider path moves 32 bytes at a time and writes the escapes of a block without a branch
// per escape: text as users write it has one every dozen bytes or so, and a branch taken that
// often and that irregularly is mostly mispredicted. Each eight bytes are spread over their
// places by one shuffle, chosen by which of them need an escape; an escaped byte becomes its
// letter ('n' for a line feed; a quote and a back slash stay themselves) and takes the back
// slash in front from lane 8 of the shuffled register. Blocks holding a control character
// written as `\u00XX` go byte by byte, as such characters hardly occur in text.
constexpr std::size_t kWideBlock = 32;

struct Spreads {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> lanes;
  std::array<std::uint8_t, 256> sizes;
};

constexpr Spreads kSpreads = [] {
  Spreads made{};
  for (std::size_t escaped = 0; escaped < 256; ++escaped) {
    auto& lanes = made.lanes[escaped];
    lanes.fill(0x80);
    std::uint8_t size = 0;
    for (std::uint8_t at = 0; at < 8; ++at) {
      if ((escaped >> at) & 1U) lanes[size++] = 8;
      lanes[size++] = at;
    }
    made.sizes[escaped] = size;
  }
  return made;
}();

// Checks UTF-8 32 bytes at a time beside the escaper, which loads every block anyway: each byte
// is looked at with the three before it, across block edges, by three table lookups (on the high
// and low halves of the byte before and the high half of the byte itself) whose common bits
// name what is wrong with the pair: a lead byte without its continuation bytes or a continuation
// byte without its lead, an overlong form, a surrogate, a value past U+10FFFF. Whether the third
// and fourth bytes of a sequence are continuation bytes is checked against the lead two and
// three bytes back. A block of ASCII needs none of it unless the block before ended inside a
// sequence.
class Utf8Blocks {
 public:
  __attribute__((target("avx2"))) Utf8Blocks()
      : error_(_mm256_setzero_si256()),
        previous_(_mm256_setzero_si256()),
        previous_incomplete_(_mm256_setzero_si256()) {}

  __attribute__((target("avx2"))) void add(__m256i block) {
    if (_mm256_movemask_epi8(block) == 0) {
      error_ = _mm256_or_si256(error_, previous_incomplete_);
    } else {
      const __m256i before = preceding(block, 1);
      error_ = _mm256_or_si256(
          error_, _mm256_xor_si256(pair_errors(before, block), continuations_due(block)));
      // Whether the block ends inside a sequence: a lead of two bytes or more in the last byte,
      // of three or more in the one before, or of four in the one before that.
      const __m256i last_leads =
          _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                           static_cast<char>(0xDF), static_cast<char>(0xBF));
      previous_incomplete_ = _mm256_subs_epu8(block, last_leads);
    }
    previous_ = block;
  }

  // Whether every block added, the last one padded with ASCII after the text's end, was UTF-8.
  __attribute__((target("avx2"))) bool valid() const { return _mm256_testz_si256(error_, error_); }

 private:
  static constexpr std::uint8_t kTooShort = 1 << 0;      // lead followed by ASCII or another lead
  static constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation byte
  static constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
  static constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
  static constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
  static constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1
  static constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
  static constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
  static constexpr std::uint8_t kTwoContinuations = 1 << 7;
  static constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

  // The bytes of `block` moved `count` places on, the last ones of the block before in front.
  __attribute__((target("avx2"))) __m256i preceding(__m256i block, int count) const {
    const __m256i seam = _mm256_permute2x128_si256(previous_, block, 0x21);
    switch (count) {
      case 1:
        return _mm256_alignr_epi8(block, seam, 15);
      case 2:
        return _mm256_alignr_epi8(block, seam, 14);
      default:
        return _mm256_alignr_epi8(block, seam, 13);
    }
  }

  __attribute__((target("avx2"))) static __m256i lookup(__m256i halves,
                                                        const std::array<std::uint8_t, 16>& table) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(row), halves);
  }

  __attribute__((target("avx2"))) static __m256i high_halves(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
  }

  __attribute__((target("avx2"))) static __m256i pair_errors(__m256i before, __m256i block) {
    static constexpr std::array<std::uint8_t, 16> kByHighOfBefore = {
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTwoContinuations,
        kTwoContinuations,
        kTwoContinuations,
        kTwoContinuations,
        kTooShort | kOverlong2,
        kTooShort,
        kTooShort | kOverlong3 | kSurrogate,
        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
    static constexpr std::array<std::uint8_t, 16> kByLowOfBefore = {
        kCarry | kOverlong3 | kOverlong2 | kOverlong4,
        kCarry | kOverlong2,
        kCarry,
        kCarry,
        kCarry | kTooLarge,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
        kCarry | kTooLarge | kTooLarge1000,
        kCarry | kTooLarge | kTooLarge1000};
    constexpr std::uint8_t kContinuation80 =
        kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4;
    constexpr std::uint8_t kContinuation90 =
        kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge;
    constexpr std::uint8_t kContinuationA0 =
        kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge;
    static constexpr std::array<std::uint8_t, 16> kByHighOfByte = {
        kTooShort, kTooShort, kTooShort,       kTooShort,       kTooShort,       kTooShort,
        kTooShort, kTooShort, kContinuation80, kContinuation90, kContinuationA0, kContinuationA0,
        kTooShort, kTooShort, kTooShort,       kTooShort};
    return _mm256_and_si256(
        _mm256_and_si256(lookup(high_halves(before), kByHighOfBefore),
                         lookup(_mm256_and_si256(before, _mm256_set1_epi8(0x0F)), kByLowOfBefore)),
        lookup(high_halves(block), kByHighOfByte));
  }

  // The high bit set on each byte that must be a third or fourth byte of a sequence; a pair of
  // continuation bytes is right exactly there.
  __attribute__((target("avx2"))) __m256i continuations_due(__m256i block) const {
    const __m256i third =
        _mm256_subs_epu8(preceding(block, 2), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(preceding(block, 3), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    return _mm256_and_si256(_mm256_or_si256(third, fourth),
                            _mm256_set1_epi8(static_cast<char>(0x80)));
  }

  __m256i error_;
  __m256i previous_;
  __m256i previous_incomplete_;
};

__attribute__((target("avx2"))) char* spread_eight(char* to, __m128i bytes, unsigned escaped) {
  const __m128i lanes =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSpreads.lanes[escaped].data()));
  store_block(to, _mm_shuffle_epi8(bytes, lanes));
  return to + kSpreads.sizes[escaped];
}

// Escapes whole 32-byte blocks from `from` while they end before `end`; answers the end of what
// it wrote, which may run 32 bytes past it. Each block goes to `utf8` too when it is given.
__attribute__((target("avx2"))) char* escape_wide_blocks(char* to, const char*& from,
                                                         const char* end, Utf8Blocks* utf8) {
  // Kept in registers while the blocks are written, not read back after each store.
  Utf8Blocks checked;
  if (utf8 != nullptr) checked = *utf8;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i top_control = _mm256_set1_epi8(0x1F);
  const __m256i top_low_nibble = _mm256_set1_epi8(0x0F);
  // The letter of each short escape, by the control character's value below 16.
  const __m256i letters = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0));
  const __m128i backslashes = _mm_set1_epi8('\\');
  for (; end - from >= static_cast<std::ptrdiff_t>(kWideBlock); from += kWideBlock) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    if (utf8 != nullptr) checked.add(block);
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(block, top_control), block);
    const auto escaped = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
        control,
        _mm256_or_si256(_mm256_cmpeq_epi8(block, quote), _mm256_cmpeq_epi8(block, backslash)))));
    if (escaped == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), block);
      to += kWideBlock;
      continue;
    }
    const __m256i below_16 = _mm256_cmpeq_epi8(_mm256_min_epu8(block, top_low_nibble), block);
    const __m256i letter = _mm256_and_si256(_mm256_shuffle_epi8(letters, block), below_16);
    const __m256i lettered =
        _mm256_xor_si256(_mm256_cmpeq_epi8(letter, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
    const auto long_escapes = static_cast<unsigned>(_mm256_movemask_epi8(control)) &
                              ~static_cast<unsigned>(_mm256_movemask_epi8(lettered));
    if (long_escapes != 0) {
      for (std::size_t at = 0; at < kWideBlock; ++at) to = put_escaped(to, from[at]);
      continue;
    }
    const __m256i written = _mm256_blendv_epi8(block, letter, lettered);
    const __m128i low = _mm256_castsi256_si128(written);
    const __m128i high = _mm256_extracti128_si256(written, 1);
    to = spread_eight(to, _mm_unpacklo_epi64(low, backslashes), escaped & 0xFFU);
    to = spread_eight(to, _mm_unpackhi_epi64(low, backslashes), (escaped >> 8) & 0xFFU);
    to = spread_eight(to, _mm_unpacklo_epi64(high, backslashes), (escaped >> 16) & 0xFFU);
    to = spread_eight(to, _mm_unpackhi_epi64(high, backslashes), escaped >> 24);
  }
  if (utf8 != nullptr) *utf8 = checked;
  return to;
}
#endif

// Whether none of the bytes of `text`, which is shorter than a few blocks, needs an escape (nor,
// when `ascii_only`, is outside ASCII, which makes it UTF-8 too), looked at eight bytes at a time
// (the last eight overlapping the ones before). Most short texts (ids, times, names) are such,
// and are then copied as they stand.
bool needs_no_escape(std::string_view text, bool ascii_only) {
  if (text.size() < 8) {
    return std::ranges::all_of(text, [ascii_only](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return kEscapedBytes[byte].size == 1 && (!ascii_only || byte < 0x80);
    });
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // Whether some byte of `word` is below `bound` (at most 0x80).
  const auto has_below = [](std::uint64_t word, std::uint64_t bound) {
    return ((word - kOnes * bound) & ~word & kHighBits) != 0;
  };
  for (std::size_t at = 0;; at += 8) {
    at = std::min(at, text.size() - 8);
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (has_below(word, 0x20) || has_below(word ^ (kOnes * '"'), 1) ||
        has_below(word ^ (kOnes * '\\'), 1) || (ascii_only && (word & kHighBits) != 0)) {
      return false;
    }
    if (at == text.size() - 8) return true;
  }
}

#ifdef __SSE2__
// Whether the wide escaper's blocks, and then the bytes after the last whole one up to `end`,
// were UTF-8.
__attribute__((target("avx2"))) bool ends_utf8(Utf8Blocks& utf8, const char* from,
                                               const char* end) {
  std::array<char, kWideBlock> last;
  last.fill(' ');
  std::memcpy(last.data(), from, static_cast<std::size_t>(end - from));
  utf8.add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(last.data())));
  return utf8.valid();
}
#endif

// Writes the escaped `text` at `to`, which has room for `kMostPerByte` bytes per input byte
// plus `kOverrun`; answers the end of what it wrote, or null when `check_utf8` is set and the
// text is not UTF-8.
char* escape_into(char* to, std::string_view text, [[maybe_unused]] EscapeWidth width,
                  bool check_utf8) {
  const char* from = text.data();
  const char* const end = from + text.size();
#ifdef __SSE2__
  if (width == EscapeWidth::avx2 && check_utf8 && text.size() >= kWideBlock) {
    Utf8Blocks utf8;
    to = escape_wide_blocks(to, from, end, &utf8);
    if (!ends_utf8(utf8, from, end)) return nullptr;
  } else {
    if (check_utf8 && !is_valid_utf8(text)) return nullptr;
    if (width == EscapeWidth::avx2) to = escape_wide_blocks(to, from, end, nullptr);
  }
  if (end - from >= static_cast<std::ptrdiff_t>(2 * kBlock)) {
    to = escape_blocks(to, from, end - (2 * kBlock - 1));
  }
  const auto left = static_cast<std::size_t>(end - from);
  if (needs_no_escape({from, left}, false)) {
    std::memcpy(to, from, left);
    return to + left;
  }
  // The last bytes are read from a copy padded with bytes that need no escape; what is written
  // for the padding is taken back.
  std::array<char, 4 * kBlock> last;
  last.fill(' ');
  std::memcpy(last.data(), from, left);
  const char* padded = last.data();
  to = escape_blocks(to, padded, last.data() + left);
  return to - (padded - (last.data() + static_cast<std::ptrdiff_t>(left)));
#else
  if (check_utf8 && !is_valid_utf8(text)) return nullptr;
  while (from != end) to = put_escaped(to, *from++);
  return to;
#endif
}

// Text is escaped in pieces of this size, so the room set aside for the worst case stays small
// however long the text.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

bool processor_has(EscapeWidth width) {
#ifdef __SSE2__
  if (width == EscapeWidth::avx2) {
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    return has_avx2;
  }
#endif
  return width == EscapeWidth::sse2;
}

namespace {

// The length of the next piece of `text`, cut before a byte that starts a character so that
// each piece of UTF-8 text is UTF-8 in itself, and a text that is not has a piece that is not.
// A cut before a continuation byte is made only in text that is not UTF-8.
std::size_t next_piece(std::string_view text) {
  if (text.size() <= kPiece) return text.size();
  std::size_t size = kPiece;
  const auto continues = [&] { return (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80; };
  for (int back = 0; back < 3 && continues(); ++back) --size;
  return size;
}

bool append_escaped(std::string& out, std::string_view text, EscapeWidth width, bool check_utf8) {
  // Set up for whole blocks and a UTF-8 check, a short text would cost more than its copy.
  constexpr std::size_t kShortText = 64;
  if (text.size() <= kShortText && needs_no_escape(text, check_utf8)) {
    out += text;
    return true;
  }
  const std::size_t before = out.size();
  while (!text.empty()) {
    const auto piece = text.substr(0, next_piece(text));
    text.remove_prefix(piece.size());
    const std::size_t start = out.size();
    bool valid = true;
    out.resize_and_overwrite(
        start + piece.size() * kMostPerByte + kOverrun, [&](char* buffer, std::size_t) {
          const char* written = escape_into(buffer + start, piece, width, check_utf8);
          valid = written != nullptr;
          return valid ? static_cast<std::size_t>(written - buffer) : start;
        });
    if (!valid) {
      out.resize(before);
      return false;
    }
  }
  return true;
}

EscapeWidth widest_width() {
  static const EscapeWidth widest =
      processor_has(EscapeWidth::avx2) ? EscapeWidth::avx2 : EscapeWidth::sse2;
  return widest;
}

}  // namespace

void append_json_escaped_as(std::string& out, std::string_view text, EscapeWidth width) {
  append_escaped(out, text, width, false);
}

bool append_utf8_json_escaped_as(std::string& out, std::string_view text, EscapeWidth width) {
  return append_escaped(out, text, width, true);
}

void append_json_escaped(std::string& out, std::string_view text) {
  append_json_escaped_as(out, text, widest_width());
}

bool append_utf8_json_escaped(std::string& out, std::string_view text) {
  return append_utf8_json_escaped_as(out, text, widest_width());
}

}  // namespace vorlik
