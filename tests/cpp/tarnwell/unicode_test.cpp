/*
 * Tests the unicode module: the white-space and decimal-digit classifiers, the shape of the digit
 * range table, decoding code points with malformed bytes replaced, strict UTF-8 validation,
 * trimming, and the byte lengths of white-space and digit runs. A local encoder builds the UTF-8
 * inputs, so cases can name code points directly. The decoder is driven by a byte position that
 * each call advances.
 */
#include "tarnwell/unicode/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace uni = tarnwell::unicode;

namespace {

// UTF-8 of one code point.
std::string utf8(char32_t cp) {
  std::string s;
  // Encodes whatever value it is given without checking it, for example 0x3000 to E3 80 80. Any
  // value at or above 0x10000 takes the four-byte form.
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

TEST(UnicodeClasses, WhiteSpaceIsExactlyThePropertySet) {
  const char32_t listed[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F,
                             0x205F, 0x3000};
  int count = 0;
  // Walks every code point up to U+10FFFF, so any code point wrongly added to the white-space set
  // also fails the test.
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    bool expected = (cp >= 0x2000 && cp <= 0x200A);
    for (char32_t w : listed) expected = expected || cp == w;
    ASSERT_EQ(uni::is_white_space(cp), expected) << std::hex << uint32_t(cp);
    count += expected;
  }
  // 25 is the 14 listed code points plus the 11 in U+2000..U+200A.
  EXPECT_EQ(count, 25);
}

TEST(UnicodeClasses, DecimalDigits) {
  struct Case {
    char32_t cp;
    bool digit;
  };
  const Case cases[] = {
      {'0', true},     {'9', true},      {'/', false},     {':', false},     {'a', false},
      {0x0660, true},  {0x0669, true},   {0x065F, false},  {0x066A, false},  // Arabic-Indic
      {0x06F0, true},  {0x0966, true},                                       // Extended Arabic-Indic, Devanagari
      {0xFF10, true},  {0xFF19, true},   {0xFF1A, false},                    // full-width
      {0x1D7CE, true}, {0x1D7FF, true},                                      // mathematical digits
      {0x11F50, true}, {0x1E4F0, true},                                      // Kawi, Nag Mundari (Unicode 15)
      {0x00B2, false}, {0x00BD, false},  {0x2160, false},  {0x2460, false},  // No / Nl, not Nd
      {0x3007, false}, {0x10FFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(uni::is_decimal_digit(c.cp), c.digit) << std::hex << uint32_t(c.cp);
}

TEST(UnicodeClasses, DigitRangesAreSortedTenWide) {
  // Every Nd block is a run of ten digits (or a multiple of ten).
  for (std::size_t i = 0; i < uni::detail::kDecimalDigitRangeCount; ++i) {
    const auto& r = uni::detail::kDecimalDigitRanges[i];
    EXPECT_LE(r.first, r.last);
    EXPECT_EQ((r.last - r.first + 1) % 10, 0u) << std::hex << uint32_t(r.first);
    if (i) {
      // The previous range must end at least two below this start. That makes the table strictly
      // sorted with a gap between ranges, so touching ranges must be merged into one.
      EXPECT_LT(uni::detail::kDecimalDigitRanges[i - 1].last + 1, r.first);
    }
  }
}

TEST(UnicodeDecode, CodePointsAndMalformedBytes) {
  struct Case {
    std::string text;
    std::vector<char32_t> cps;
  };
  const Case cases[] = {
      {"", {}},
      {"aZ", {'a', 'Z'}},
      {utf8(0xA0) + utf8(0x3000) + utf8(0x1F600), {0xA0, 0x3000, 0x1F600}},
      {"\x80" "a", {0xFFFD, 'a'}},              // lone continuation byte
      {"\xC3", {0xFFFD}},                        // truncated
      {"\xC0\x80", {0xFFFD, 0xFFFD}},            // overlong NUL
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
      {std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const Case& c : cases) {
    std::vector<char32_t> got;
    // There is no increment here, so the loop ends only because decode moves pos forward by at
    // least one byte on every call.
    for (std::size_t pos = 0; pos < c.text.size();) got.push_back(uni::decode(c.text, pos));
    EXPECT_EQ(got, c.cps) << c.text;
    // The count must include each U+FFFD, so it matches decode one for one even on malformed
    // input.
    EXPECT_EQ(uni::count_code_points(c.text), c.cps.size());
  }
}

TEST(UnicodeDecode, StrictValidation) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The invalid cases cover a stray 0xFF, overlong two-, three- and four-byte forms, an encoded
  // surrogate, a value above U+10FFFF, and a sequence cut short at the end. Some of these follow a
  // run of plain ASCII.
  const Case cases[] = {
      {"", true},
      {"plain ascii text that is longer than eight bytes", true},
      {utf8(0x7FF) + utf8(0x800) + utf8(0xFFFF) + utf8(0x10000) + utf8(0x10FFFF), true},
      {utf8(0xFEFF) + "OPENQASM", true},
      {"abcdefgh\xFF", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xBF\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE3\x80", false},
      {"valid then \xE3\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(uni::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(UnicodeTrim, RemovesWhiteSpaceOnly) {
  const std::string bom = utf8(0xFEFF), zwsp = utf8(0x200B), ideo = utf8(0x3000), nbsp = utf8(0xA0);
  const std::string psep = utf8(0x2029), nel = utf8(0x85);
  struct Case {
    std::string text, trimmed, start, end;
  };
  // Only is_white_space code points are removed. A BOM, a zero-width space, the controls 0x1C and
  // 0x1F, a cut-off sequence and a lone continuation byte all stay. A space after a bad byte is
  // still trimmed.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n\v\f", "", "", ""},
      {" a b ", "a b", "a b ", " a b"},
      {ideo + nbsp + "X" + psep + nel, "X", "X" + psep + nel, ideo + nbsp + "X"},
      {bom + "x" + bom, bom + "x" + bom, bom + "x" + bom, bom + "x" + bom},
      {zwsp + "x ", zwsp + "x", zwsp + "x ", zwsp + "x"},
      {"\x1C" "x\x1F", "\x1C" "x\x1F", "\x1C" "x\x1F", "\x1C" "x\x1F"},
      {"x\xE3\x80", "x\xE3\x80", "x\xE3\x80", "x\xE3\x80"},  // a cut-off U+3000 is not white space
      {"\x80 ", "\x80", "\x80 ", "\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uni::trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(uni::trim_start(c.text), c.start) << c.text;
    EXPECT_EQ(uni::trim_end(c.text), c.end) << c.text;
  }
}

TEST(UnicodeRuns, WhiteSpaceAndDigitRunLengthsInBytes) {
  // The byte layout is: space at 0, U+3000 at 1..3, '1' at 4, U+0663 at 5..6, U+FF15 at 7..9, 'x'
  // at 10. So the white-space run from 0 is 1+3=4 bytes, and the digit run from 4 is 1+2+3=6
  // bytes.
  const std::string s = utf8(0x20) + utf8(0x3000) + "1" + utf8(0x0663) + utf8(0xFF15) + "x";
  EXPECT_EQ(uni::white_space_run(s, 0), 4u);
  EXPECT_EQ(uni::white_space_run(s, 4), 0u);
  EXPECT_EQ(uni::decimal_digit_run(s, 4), 1u + 2u + 3u);
  EXPECT_EQ(uni::decimal_digit_run(s, 0), 0u);
  // A start at the end of the string gives an empty run, not an error.
  EXPECT_EQ(uni::decimal_digit_run(s, s.size()), 0u);
}
