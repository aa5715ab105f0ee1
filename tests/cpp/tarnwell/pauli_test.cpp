/*
 * Tests how PauliString::from_str reads text and how to_string prints it back. A text may be a run
 * of operator letters, read as the dense form, or whitespace-separated letter-and-index terms,
 * read as the sparse form. The table tests check, for each text, the form and value produced, the
 * printed text and is_identity. For each refused text they check the error kind and the exact
 * message. Further tests check that printed text reads back to the same value, that canonical text
 * reparses to itself, and that is_identity works for both forms.
 */
#include "tarnwell/types/pauli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using tarnwell::ChFormError;
using tarnwell::PauliOperator;
using tarnwell::PauliString;

namespace {

// Short aliases so the case tables below stay one line per case.
constexpr PauliOperator I = PauliOperator::I, X = PauliOperator::X, Y = PauliOperator::Y, Z = PauliOperator::Z;

PauliString dense(std::vector<PauliOperator> ops) { return PauliString::dense(std::move(ops)); }
PauliString sparse(std::vector<std::pair<uint64_t, PauliOperator>> t) { return PauliString::sparse(std::move(t)); }

// One readable text, the value from_str must return for it, the text to_string must then print,
// and the expected is_identity result.
struct Accepted {
  std::string text;
  PauliString value;
  std::string printed;
  bool identity;
};

// One unreadable text and the exact message the error must carry.
struct Refused {
  std::string text;
  std::string message;  // the parser's message, without the error's prefix
};

const std::string kArabic3 = "\xD9\xA3";       // U+0663 ARABIC-INDIC DIGIT THREE
const std::string kFullWidth1 = "\xEF\xBC\x91";  // U+FF11 FULLWIDTH DIGIT ONE
const std::string kIdeoSpace = "\xE3\x80\x80";   // U+3000
const std::string kNbsp = "\xC2\xA0";            // U+00A0

}  // namespace

// Dense text is the operator list reversed, so "XIZ" reads as dense({Z, I, X}). Blank text, "I"
// and "i" all give the empty sparse identity. Sparse letters are case-insensitive, leading zeros
// in an index are dropped ("X01" prints "X1"), and terms print in the order given. Any whitespace,
// including U+3000 and U+00A0, separates terms and prints as one space. Outer whitespace is
// trimmed even around dense text.
TEST(PauliStringText, AcceptedTexts) {
  const Accepted cases[] = {
      {"XIZ", dense({Z, I, X}), "XIZ", false},
      {"II", dense({I, I}), "II", true},
      {"Y", dense({Y}), "Y", false},
      {"ZZYX", dense({X, Y, Z, Z}), "ZZYX", false},
      {"", sparse({}), "I", true},
      {"   ", sparse({}), "I", true},
      {"I", sparse({}), "I", true},
      {"i", sparse({}), "I", true},
      {" \t i \n", sparse({}), "I", true},
      {"X0 z2", sparse({{0, X}, {2, Z}}), "X0 Z2", false},
      {"Z2 X0", sparse({{2, Z}, {0, X}}), "Z2 X0", false},
      {"X01", sparse({{1, X}}), "X1", false},
      {"y7", sparse({{7, Y}}), "Y7", false},
      {"X0", sparse({{0, X}}), "X0", false},
      {"X18446744073709551615", sparse({{18446744073709551615ull, X}}), "X18446744073709551615", false},
      {"X0\tZ1", sparse({{0, X}, {1, Z}}), "X0 Z1", false},
      {"X0" + kIdeoSpace + "Z1" + kNbsp + kNbsp + "y3", sparse({{0, X}, {1, Z}, {3, Y}}), "X0 Z1 Y3", false},
      {kIdeoSpace + " XIZ\r\n", dense({Z, I, X}), "XIZ", false},
      {"  X3   Y10  ", sparse({{3, X}, {10, Y}}), "X3 Y10", false},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = PauliString::from_str(c.text);
    // ASSERT ends this case on a refusal and streams the parser's message, so later lines never
    // dereference an empty result.
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    // The form is checked on its own as well as through value equality.
    EXPECT_EQ(got->form(), c.value.form());
    EXPECT_EQ(*got, c.value);
    EXPECT_EQ(got->to_string(), c.printed);
    EXPECT_EQ(got->is_identity(), c.identity);
  }
}

// In this table, texts without an ASCII digit fail as dense text and those with one fail as sparse
// terms. Sparse errors quote the trimmed whole text. An index above 18446744073709551615 or
// containing non-ASCII digits is refused with the digits as written, leading zeros included.
TEST(PauliStringText, RefusedTextsWithExactMessages) {
  const Refused cases[] = {
      {"xiz", "invalid character 'x' at position 0 in dense PauliString"},
      {"X Z", "invalid character ' ' at position 1 in dense PauliString"},
      {"XIQ", "invalid character 'Q' at position 2 in dense PauliString"},
      {"  XX\tZ ", "invalid character '\t' at position 2 in dense PauliString"},
      {"X" + kIdeoSpace + "Z", "invalid character '" + kIdeoSpace + "' at position 1 in dense PauliString"},
      // Positions count characters, not bytes.
      {"X" + kArabic3, "invalid character '" + kArabic3 + "' at position 1 in dense PauliString"},
      {"\xC3\xA9\xC3\xA9X!", "invalid character '\xC3\xA9' at position 0 in dense PauliString"},
      {"XX\xC3\xA9!", "invalid character '\xC3\xA9' at position 2 in dense PauliString"},
      {kFullWidth1 + kFullWidth1 + "Xq", "invalid character '" + kFullWidth1 + "' at position 0 in dense PauliString"},
      {"ZZ" + kFullWidth1 + "!", "invalid character '" + kFullWidth1 + "' at position 2 in dense PauliString"},
      {"X1 Y01", "duplicate Pauli operator on qubit 1 in string: 'X1 Y01'"},
      {" X1 Y01 ", "duplicate Pauli operator on qubit 1 in string: 'X1 Y01'"},
      {"I0", "invalid sparse Pauli term: 'I0' in string: 'I0'"},
      {"X1,Y2", "invalid sparse Pauli term: 'X1,Y2' in string: 'X1,Y2'"},
      {"XIZ 2", "invalid sparse Pauli term: 'XIZ' in string: 'XIZ 2'"},
      {"X0 2", "invalid sparse Pauli term: '2' in string: 'X0 2'"},
      {"X0 Y", "invalid sparse Pauli term: 'Y' in string: 'X0 Y'"},
      {"X-1", "invalid sparse Pauli term: 'X-1' in string: 'X-1'"},
      {"X+1", "invalid sparse Pauli term: 'X+1' in string: 'X+1'"},
      {"XY1", "invalid sparse Pauli term: 'XY1' in string: 'XY1'"},
      {"X1a", "invalid sparse Pauli term: 'X1a' in string: 'X1a'"},
      {"X18446744073709551616", "invalid qubit index: 18446744073709551616"},
      {"X000000000000000000000018446744073709551616", "invalid qubit index: 000000000000000000000018446744073709551616"},
      {"X99999999999999999999999", "invalid qubit index: 99999999999999999999999"},
      {"X1 Y" + kArabic3, "invalid qubit index: " + kArabic3},
      {"X1 Y2" + kFullWidth1, "invalid qubit index: 2" + kFullWidth1},
      // The first failure in text order wins.
      {"X1 Y1 Q2", "duplicate Pauli operator on qubit 1 in string: 'X1 Y1 Q2'"},
      {"Q2 X1 Y1", "invalid sparse Pauli term: 'Q2' in string: 'Q2 X1 Y1'"},
      {"X1 Y" + kArabic3 + " X1", "invalid qubit index: " + kArabic3},
      {"X99999999999999999999 X1 X1", "invalid qubit index: 99999999999999999999"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = PauliString::from_str(c.text);
    // On an unexpected success, the printed value is streamed for diagnosis.
    ASSERT_FALSE(got.has_value()) << got->to_string();
    EXPECT_EQ(got.error().kind(), ChFormError::Kind::PauliStringParsingError);
    // text() must be the bare message, and to_string() must prefix it exactly once.
    EXPECT_EQ(got.error().text(), c.message);
    EXPECT_EQ(got.error().to_string(), "Pauli string parsing error: " + c.message);
  }
}

// Printing then reading must give back the value and the same printed text. The 70-operator dense
// string and the largest 64-bit index check that long strings and the index bound survive.
TEST(PauliStringText, PrintedTextReadsBackToTheSameValue) {
  struct Case {
    PauliString value;
    PauliString read_back;
  };
  const Case cases[] = {
      {dense({X, Y, Z, I}), dense({X, Y, Z, I})},
      {dense({I, I}), dense({I, I})},
      {dense(std::vector<PauliOperator>(70, Y)), dense(std::vector<PauliOperator>(70, Y))},
      {sparse({}), sparse({})},
      {sparse({{5, Z}, {0, Y}, {18446744073709551615ull, X}}), sparse({{5, Z}, {0, Y}, {18446744073709551615ull, X}})},
      // Values the reader never makes: both print as I, which reads as the sparse identity.
      {dense({}), sparse({})},
      {dense({I}), sparse({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.to_string());
    const auto back = PauliString::from_str(c.value.to_string());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.read_back);
    EXPECT_EQ(back->to_string(), c.value.to_string());
  }
}

// Reading, printing and reading again must give the same text and value; for example "Z0010"
// prints "Z10", which reads back as itself.
TEST(PauliStringText, CanonicalTextIsAFixedPoint) {
  const char* texts[] = {"xIz", "x1  y002\tz3", "Z0010", "IIXI", " i ", "y0"};
  for (const char* t : texts) {
    const auto first = PauliString::from_str(t);
    if (!first) continue;  // refused texts have no canonical form
    const auto second = PauliString::from_str(first->to_string());
    ASSERT_TRUE(second.has_value()) << t;
    EXPECT_EQ(second->to_string(), first->to_string()) << t;
    EXPECT_EQ(*second, *first) << t;
  }
}

// Identity holds for an empty or all-I operator list in either form, and an empty dense string
// prints "I", the same text as the sparse identity.
TEST(PauliStringIdentity, DenseAndSparseForms) {
  EXPECT_TRUE(dense({}).is_identity());
  EXPECT_TRUE(dense({I, I, I}).is_identity());
  EXPECT_FALSE(dense({I, Z, I}).is_identity());
  EXPECT_TRUE(sparse({}).is_identity());
  EXPECT_FALSE(sparse({{3, X}}).is_identity());
  EXPECT_EQ(dense({}).to_string(), "I");
}
