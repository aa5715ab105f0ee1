/*
 * Decodes UTF-8 one code point at a time with strict checks, turns each malformed byte into
 * kReplacement, and builds on that the White_Space and Nd tests, the run lengths, validation and
 * trimming. decode_checked holds the only byte rules. decode, the run and count functions and
 * trim_end all step through it, so a malformed byte always advances the position by exactly one.
 */
#include "tarnwell/unicode/unicode.hpp"

#include <algorithm>
#include <cstdint>

namespace tarnwell::unicode {

namespace {

// Continuation bytes have the form 10xxxxxx.
inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed sequence at text[pos]; returns its length (0 when
// the bytes there are not a well-formed sequence) and the code point.
inline std::size_t decode_checked(std::string_view text, std::size_t pos, char32_t& cp) {
  // Unsigned bytes make the range tests below well defined; the caller must ensure pos < n.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which would be overlong, so
  // this range starts at 0xC2. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // When pos + 1 >= n, the second byte would lie past the end of the text.
    if (pos + 1 >= n || !is_continuation(s[pos + 1])) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (s[pos + 1] & 0x3F);
    return 1 + 1;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (pos + 2 >= n || !is_continuation(s[pos + 1]) || !is_continuation(s[pos + 2])) return 0;
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[pos + 1] & 0x3F) << 6) | (s[pos + 2] & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;  // overlong or surrogate
    cp = c;
    return 3;
  }
  // The lead byte 0xF4 followed by 0x90 or higher would exceed U+10FFFF; the check on c below
  // rejects that case.
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (pos + 3 >= n || !is_continuation(s[pos + 1]) || !is_continuation(s[pos + 2]) ||
        !is_continuation(s[pos + 3]))
      return 0;
    const char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(s[pos + 1] & 0x3F) << 12) |
                       (char32_t(s[pos + 2] & 0x3F) << 6) | (s[pos + 3] & 0x3F);
    // Values below 0x10000 would be overlong four-byte forms.
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    cp = c;
    return 4;
  }
  return 0;
}

}  // namespace

char32_t decode(std::string_view text, std::size_t& pos) {
  char32_t cp = 0;
  const std::size_t len = decode_checked(text, pos, cp);
  if (len == 0) {
    // Skipping just the first byte keeps every loop moving and resumes decoding at the next byte.
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode(text, pos);
  return count;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // ASCII fast path, eight bytes at a time.
    while (pos + 8 <= n) {
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= uint64_t(static_cast<unsigned char>(text[pos + k])) << (8 * k);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= n) break;
    char32_t cp;
    const std::size_t len = decode_checked(text, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

bool is_white_space(char32_t cp) {
  // This range covers tab through carriage return, plus space.
  if (cp < 0x80) return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20;
  switch (cp) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_decimal_digit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  const detail::CodePointRange* begin = detail::kDecimalDigitRanges;
  const detail::CodePointRange* end = begin + detail::kDecimalDigitRangeCount;
  // First range whose last code point is not below cp.
  const auto* it = std::lower_bound(begin, end, cp, [](const detail::CodePointRange& r, char32_t c) {
    return r.last < c;
  });
  return it != end && it->first <= cp;
}

std::size_t detail::white_space_run_general(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  while (pos < text.size()) {
    std::size_t next = pos;
    // A malformed byte decodes to U+FFFD, which is not white space, so the run ends there.
    if (!is_white_space(decode(text, next))) break;
    pos = next;
  }
  return pos - start;
}

std::size_t detail::decimal_digit_run_general(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_decimal_digit(decode(text, next))) break;
    pos = next;
  }
  return pos - start;
}

std::string_view trim_start(std::string_view text) {
  return text.substr(white_space_run(text, 0));
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      --end;
      continue;
    }
    // Find where the last code point starts: at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t pos = start;
    const char32_t cp = decode(text, pos);
    // A malformed or partial sequence does not end at end, so trimming stops there instead of
    // removing stray bytes.
    if (pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace tarnwell::unicode
