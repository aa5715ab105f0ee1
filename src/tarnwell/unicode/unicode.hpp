#pragma once
// Unicode character classes on UTF-8 text: White_Space and decimal digits
// (general category Nd), code-point decoding and trimming. std::regex works on
// bytes and locale classes, so texts are matched by hand on code points.
#include <cstddef>
#include <string_view>

namespace tarnwell::unicode {

// Replacement for a byte that does not start a well-formed UTF-8 sequence.
inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point that starts at text[pos] and moves pos past it.
// Texts are expected to be valid UTF-8; a malformed sequence yields
// kReplacement for its first byte, so no input can read out of bounds.
// Requires pos < text.size().
char32_t decode(std::string_view text, std::size_t& pos);

// Number of code points in the text (malformed bytes count one each).
std::size_t count_code_points(std::string_view text);

// Strict validation: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Not U+001C-U+001F,
// U+200B or U+FEFF.
bool is_white_space(char32_t cp);

// General category Nd (any script's decimal digits, not only 0 to 9).
bool is_decimal_digit(char32_t cp);

namespace detail {
std::size_t white_space_run_general(std::string_view text, std::size_t pos);
std::size_t decimal_digit_run_general(std::string_view text, std::size_t pos);
}  // namespace detail

// Length in bytes of the White_Space run that starts at text[pos] (0 if none).
// ASCII is handled inline: these runs sit in every parser's inner loop.
inline std::size_t white_space_run(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return (i - pos) + detail::white_space_run_general(text, i);
    if (b != ' ' && (b < 0x09 || b > 0x0D)) break;
    ++i;
  }
  return i - pos;
}

// Length in bytes of the Nd run that starts at text[pos] (0 if none).
inline std::size_t decimal_digit_run(std::string_view text, std::size_t pos) {
  std::size_t i = pos;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return (i - pos) + detail::decimal_digit_run_general(text, i);
    if (b < '0' || b > '9') break;
    ++i;
  }
  return i - pos;
}

// White_Space removed from the start, the end or both ends.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

namespace detail {
struct CodePointRange {
  char32_t first;
  char32_t last;  // inclusive
};
// Generated table (unicode_tables.cpp), sorted and disjoint.
extern const CodePointRange kDecimalDigitRanges[];
extern const std::size_t kDecimalDigitRangeCount;
}  // namespace detail

}  // namespace tarnwell::unicode
