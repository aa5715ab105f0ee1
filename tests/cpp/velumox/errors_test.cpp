/*
 * Checks the two renderings of every error variant: `to_string` gives the text shown to users, and
 * `debug_string` gives the variant name with its fields. Wrapped errors (I/O, compile, binomial,
 * CH-form) show only the inner message as text, while their debug form nests the wrapper names
 * around the inner variant.
 */
#include <gtest/gtest.h>

#include "velumox/error.hpp"

using velumox::BinomialError;
using velumox::ChFormError;
using velumox::CompileError;
using velumox::Error;
using velumox::IoError;

TEST(CoreErrorText, DisplayAndDebugOfEveryVariant) {
  // Each case pairs a constructed error with the exact display text and the exact debug string it
  // must produce.
  struct Case {
    Error e;
    const char* text;
    const char* debug;
  };
  // Both `impossible_projection` outcomes are listed, because the text swaps |0> and |1> according
  // to `desired`.
  const Case cases[] = {
      {Error::qubit_index_out_of_bounds(5, 3), "Qubit index 5 is out of bounds for 3 qubits.",
       "QubitIndexOutOfBounds(5, 3)"},
      {Error::invalid_num_qubits(0), "Number of qubits must be greater than zero, got 0.", "InvalidNumQubits(0)"},
      {Error::gate_not_clifford("T"), "Attempted to convert a non-Clifford gate to a Clifford gate: T",
       "GateNotClifford(\"T\")"},
      {Error::statevector_too_large(29), "Calculating the statevector for a state with 29 qubits is not feasible.",
       "StatevectorTooLarge(29)"},
      {Error::non_clifford_gate_application("Tdg"), "Direct application of non-Clifford gate Tdg is not supported.",
       "NonCliffordGateApplication(\"Tdg\")"},
      {Error::qubit_count_mismatch("calculating inner product", 2, 3),
       "The qubit counts of the two states must match for calculating inner product, got 2 and 3.",
       "QubitCountMismatch { operation: \"calculating inner product\", left: 2, right: 3 }"},
      {Error::measurement_too_many_qubits(), "Measurements of more than 128 qubits are not supoprted.",
       "MeasurementTooManyQubits"},
      {Error::sampling_too_many_qubits(), "Sampling more than 128 qubits is not supported.", "SamplingTooManyQubits"},
      {Error::impossible_projection(2, true),
       "Impossible projection on qubit 2: cannot project determined state |0> onto |1>.",
       "ImpossibleProjection { qubit_index: 2, desired: true }"},
      {Error::impossible_projection(2, false),
       "Impossible projection on qubit 2: cannot project determined state |1> onto |0>.",
       "ImpossibleProjection { qubit_index: 2, desired: false }"},
      {Error::duplicate_qubit_index(1), "Duplicate qubit index found: 1.", "DuplicateQubitIndex(1)"},
      {Error::invalid_pauli_string_length(3, 6), "Invalid Pauli string length: expected 3, found 6.",
       "InvalidPauliStringLength { expected: 3, found: 6 }"},
      {Error::empty_qubit_indices(), "Qubit index list is empty.", "EmptyQubitIndices"},
      {Error::qasm_parsing_error("qreg declaration not found in QASM string."),
       "QASM parsing error: qreg declaration not found in QASM string.",
       "QasmParsingError(\"qreg declaration not found in QASM string.\")"},
      {Error::io(IoError::custom("WriteZero", "failed to write whole buffer")), "IO error: failed to write whole buffer",
       "Io(Custom { kind: WriteZero, error: \"failed to write whole buffer\" })"},
      {Error::compile(CompileError::gate_not_supported("CCX")), "Gate CCX is not supported.",
       "Compile(GateNotSupported(\"CCX\"))"},
      {Error::compile(CompileError::chform(ChFormError::invalid_num_qubits(0))),
       "Number of qubits must be greater than zero, got 0.", "Compile(ChForm(InvalidNumQubits(0)))"},
      {Error::binomial(BinomialError::ProbabilityNegativeOrNaN), "p < 0 or is NaN in binomial distribution",
       "Binomial(ProbabilityTooSmall)"},
      {Error::binomial(BinomialError::ProbabilityAboveOne), "p > 1 in binomial distribution",
       "Binomial(ProbabilityTooLarge)"},
      {Error::chform(ChFormError::invalid_num_qubits(0)), "Number of qubits must be greater than zero, got 0.",
       "ChForm(InvalidNumQubits(0))"},
      {Error::not_implemented("Measurement on a zero-norm state is not possible."),
       "Not implemented: Measurement on a zero-norm state is not possible.",
       "NotImplemented(\"Measurement on a zero-norm state is not possible.\")"},
  };
  // Both strings are compared in full, so any change to wording or punctuation fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.to_string(), c.text);
    EXPECT_EQ(c.e.debug_string(), c.debug);
  }
}
