/*
 * Checks the two renderings of ChFormError values: the plain text from to_string and the debug
 * form from debug_string. A table of built errors is compared against fixed strings, and a
 * separate case checks which characters the debug form escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnwell/error.hpp"

using tarnwell::ChFormError;
using tarnwell::IoError;

// Each case pairs one constructed error with its exact plain text and its debug text, so a change
// to either format breaks only the cases it touches.
TEST(ChFormErrorText, DisplayAndDebugOfEveryVariant) {
  struct Case {
    ChFormError e;
    const char* text;
    const char* debug;
  };
  // The string cases check debug quoting: quotes become \", a newline becomes \n and a backslash
  // is doubled, while the plain text keeps the raw characters. The io case expects OS code 2 shown
  // with its message in both forms.
  const Case cases[] = {
      {ChFormError::qubit_index_out_of_bounds(5, 3), "Qubit index 5 is out of bounds for 3 qubits.",
       "QubitIndexOutOfBounds(5, 3)"},
      {ChFormError::invalid_num_qubits(0), "Number of qubits must be greater than zero, got 0.", "InvalidNumQubits(0)"},
      {ChFormError::duplicate_qubit_indices(1),
       "Two-qubit gate requires two different qubit indices, but got the same: 1.", "DuplicateQubitIndices(1)"},
      {ChFormError::impossible_projection(2, true),
       "Impossible projection on qubit 2: cannot project determined state |0> onto|1>.",
       "ImpossibleProjection { qubit_index: 2, desired: true }"},
      {ChFormError::impossible_projection(0, false),
       "Impossible projection on qubit 0: cannot project determined state |1> onto|0>.",
       "ImpossibleProjection { qubit_index: 0, desired: false }"},
      {ChFormError::qubit_count_mismatch("calculating inner product", 2, 3),
       "The qubit counts of the two states must match for calculating inner product, got 2 and 3.",
       "QubitCountMismatch { operation: \"calculating inner product\", left: 2, right: 3 }"},
      {ChFormError::invalid_permutation_length(4, 3),
       "The length of the permutation (4) must match the number of qubits (3).", "InvalidPermutationLength(4, 3)"},
      {ChFormError::invalid_permutation({0, 0, 2}),
       "The provided permutation [0, 0, 2] is not a valid permutation of qubit indices.",
       "InvalidPermutation([0, 0, 2])"},
      {ChFormError::invalid_qubit_state_length(7, 3),
       "The length of the qubit state (7) does not match the number of qubits (3).", "InvalidQubitStateLength(7, 3)"},
      {ChFormError::cannot_discard_qubit(4), "Cannot discard qubit 4 because it is not in a proper state",
       "CannotDiscardQubit(4)"},
      {ChFormError::qasm_parsing_error("bad \"x\"\n"), "QASM parsing error: bad \"x\"\n",
       "QasmParsingError(\"bad \\\"x\\\"\\n\")"},
      {ChFormError::pauli_string_parsing_error("oops\\"), "Pauli string parsing error: oops\\",
       "PauliStringParsingError(\"oops\\\\\")"},
      {ChFormError::io(IoError::os(2)), "IO error: No such file or directory (os error 2)",
       "Io(Os { code: 2, message: \"No such file or directory\" })"},
  };
  // Both strings are checked for each case, so one error can fail its display check and its debug
  // check separately.
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.to_string(), c.text);
    EXPECT_EQ(c.e.debug_string(), c.debug);
  }
}

TEST(ChFormErrorText, DebugEscapesControlCharacters) {
  // C0 and C1 controls and DEL are escaped; other characters pass as they are.
  const std::string text = std::string("a\x01") + "\x7f" + "\xc2\x85" + "\xc2\x9f" + "\xc2\xa0" + "\xc3\xa9" + "\t";
  EXPECT_EQ(ChFormError::pauli_string_parsing_error(text).debug_string(),
            "PauliStringParsingError(\"a\\u{1}\\u{7f}\\u{85}\\u{9f}\xc2\xa0\xc3\xa9\\t\")");
}
