/*
 * Builds the program's error values and turns them into text. Each factory makes an error of one
 * kind and fills only the fields that kind reads: a_ and b_ for numbers, text_ for a gate name or
 * message, operation_, desired_, or a wrapped error. to_string gives the text shown to users, and
 * debug_string gives a structured form; both switch on kind_. Wrapped ChForm, Compile and Io
 * errors hand both texts to the inner error's own methods. In either method, each case reads only
 * the fields its factory sets.
 */
#include "velumox/error.hpp"

namespace velumox {

namespace {
// Decimal text of an unsigned count or index, which keeps the message lines short.
std::string u(uint64_t x) { return std::to_string(x); }
}  // namespace

// text_ holds only the gate's name; to_string wraps it in "Gate ... is not supported.".
CompileError CompileError::gate_not_supported(std::string gate) {
  CompileError e(Kind::GateNotSupported);
  e.text_ = std::move(gate);
  return e;
}
CompileError CompileError::chform(ChFormError err) {
  CompileError e(Kind::ChForm);
  e.chform_ = std::move(err);
  return e;
}
// The message is the complete text: to_string returns it unchanged, with no prefix.
CompileError CompileError::out_of_memory(std::string message) {
  CompileError e(Kind::OutOfMemory);
  e.text_ = std::move(message);
  return e;
}
// An interruption carries no data, so only the kind is set.
CompileError CompileError::interrupted() { return CompileError(Kind::Interrupted); }
std::string CompileError::to_string() const {
  switch (kind_) {
    case Kind::GateNotSupported: return "Gate " + text_ + " is not supported.";
    case Kind::ChForm: return chform_.to_string();
    case Kind::OutOfMemory: return text_;
    case Kind::Interrupted: return "Interrupted.";
  }
  // Reached only when kind_ holds a value outside the named enumerators; such a value gives an
  // empty text.
  return {};
}
std::string CompileError::debug_string() const {
  switch (kind_) {
    case Kind::GateNotSupported: return "GateNotSupported(" + tarnwell::debug_quote(text_) + ")";
    case Kind::ChForm: return "ChForm(" + chform_.debug_string() + ")";
    case Kind::OutOfMemory: return "OutOfMemory(" + tarnwell::debug_quote(text_) + ")";
    case Kind::Interrupted: return "Interrupted";
  }
  return {};
}

// a_ is the index and b_ the qubit count: (5, 3) gives "Qubit index 5 is out of bounds for 3
// qubits.".
Error Error::qubit_index_out_of_bounds(uint64_t index, uint64_t n) {
  Error e(Kind::QubitIndexOutOfBounds);
  e.a_ = index;
  e.b_ = n;
  return e;
}
Error Error::invalid_num_qubits(uint64_t n) {
  Error e(Kind::InvalidNumQubits);
  e.a_ = n;
  return e;
}
Error Error::gate_not_clifford(std::string gate) {
  Error e(Kind::GateNotClifford);
  e.text_ = std::move(gate);
  return e;
}
Error Error::statevector_too_large(uint64_t n) {
  Error e(Kind::StatevectorTooLarge);
  e.a_ = n;
  return e;
}
Error Error::non_clifford_gate_application(std::string gate) {
  Error e(Kind::NonCliffordGateApplication);
  e.text_ = std::move(gate);
  return e;
}
// operation_ names the operation for the message; a_ and b_ are the left and right qubit counts,
// in that order.
Error Error::qubit_count_mismatch(const char* operation, uint64_t left, uint64_t right) {
  Error e(Kind::QubitCountMismatch);
  e.operation_ = operation;
  e.a_ = left;
  e.b_ = right;
  return e;
}
Error Error::measurement_too_many_qubits() { return Error(Kind::MeasurementTooManyQubits); }
Error Error::sampling_too_many_qubits() { return Error(Kind::SamplingTooManyQubits); }
// desired_ is the outcome that was asked for; the message calls the determined state the other
// one.
Error Error::impossible_projection(uint64_t q, bool desired) {
  Error e(Kind::ImpossibleProjection);
  e.a_ = q;
  e.desired_ = desired;
  return e;
}
Error Error::duplicate_qubit_index(uint64_t index) {
  Error e(Kind::DuplicateQubitIndex);
  e.a_ = index;
  return e;
}
Error Error::invalid_pauli_string_length(uint64_t expected, uint64_t found) {
  Error e(Kind::InvalidPauliStringLength);
  e.a_ = expected;
  e.b_ = found;
  return e;
}
Error Error::empty_qubit_indices() { return Error(Kind::EmptyQubitIndices); }
Error Error::qasm_parsing_error(std::string message) {
  Error e(Kind::QasmParsingError);
  e.text_ = std::move(message);
  return e;
}
Error Error::io(IoError err) {
  Error e(Kind::Io);
  e.io_ = std::move(err);
  return e;
}
Error Error::compile(CompileError err) {
  Error e(Kind::Compile);
  e.compile_ = std::move(err);
  return e;
}
// Only ProbabilityNegativeOrNaN is told apart; every other value prints as the p > 1 case.
Error Error::binomial(BinomialError err) {
  Error e(Kind::Binomial);
  e.binomial_ = err;
  return e;
}
Error Error::chform(ChFormError err) {
  Error e(Kind::ChForm);
  e.chform_ = std::move(err);
  return e;
}
Error Error::not_implemented(std::string message) {
  Error e(Kind::NotImplemented);
  e.text_ = std::move(message);
  return e;
}
Error Error::interrupted() { return Error(Kind::Interrupted); }

// Fixed texts that callers match letter for letter, odd spots included:
// "supoprted", no full stop after the gate-not-Clifford name, a blank after
// "onto" (unlike the library's text), the lower-case binomial texts.
std::string Error::to_string() const {
  switch (kind_) {
    // Each case builds its text from the fields set by the matching factory above.
    case Kind::QubitIndexOutOfBounds: return "Qubit index " + u(a_) + " is out of bounds for " + u(b_) + " qubits.";
    case Kind::InvalidNumQubits: return "Number of qubits must be greater than zero, got " + u(a_) + ".";
    case Kind::GateNotClifford: return "Attempted to convert a non-Clifford gate to a Clifford gate: " + text_;
    case Kind::StatevectorTooLarge:
      return "Calculating the statevector for a state with " + u(a_) + " qubits is not feasible.";
    case Kind::NonCliffordGateApplication:
      return "Direct application of non-Clifford gate " + text_ + " is not supported.";
    case Kind::QubitCountMismatch:
      // Starting from std::string makes each + a concatenation; a string literal cannot be added
      // directly to another literal or to a character pointer.
      return std::string("The qubit counts of the two states must match for ") + operation_ + ", got " + u(a_) +
             " and " + u(b_) + ".";
    case Kind::MeasurementTooManyQubits: return "Measurements of more than 128 qubits are not supoprted.";
    case Kind::SamplingTooManyQubits: return "Sampling more than 128 qubits is not supported.";
    case Kind::ImpossibleProjection:
      // With desired_ true the text reads "cannot project determined state |0> onto |1>"; with
      // false it reads "|1> onto |0>".
      return "Impossible projection on qubit " + u(a_) + ": cannot project determined state |" +
             (desired_ ? "0" : "1") + "> onto |" + (desired_ ? "1" : "0") + ">.";
    case Kind::DuplicateQubitIndex: return "Duplicate qubit index found: " + u(a_) + ".";
    case Kind::InvalidPauliStringLength:
      return "Invalid Pauli string length: expected " + u(a_) + ", found " + u(b_) + ".";
    case Kind::EmptyQubitIndices: return "Qubit index list is empty.";
    case Kind::QasmParsingError: return "QASM parsing error: " + text_;
    case Kind::Io: return "IO error: " + io_.to_string();
    case Kind::Compile: return compile_.to_string();
    case Kind::Binomial:
      // Both branches are C strings, which become the returned std::string.
      return binomial_ == BinomialError::ProbabilityNegativeOrNaN ? "p < 0 or is NaN in binomial distribution"
                                                                  : "p > 1 in binomial distribution";
    case Kind::ChForm: return chform_.to_string();
    case Kind::NotImplemented: return "Not implemented: " + text_;
    case Kind::Interrupted: return "Interrupted.";
  }
  // Same fallback as in CompileError::to_string: a kind_ outside the named enumerators gives an
  // empty text.
  return {};
}

// Debug forms, as fixed as the texts above.
std::string Error::debug_string() const {
  using tarnwell::debug_quote;
  switch (kind_) {
    case Kind::QubitIndexOutOfBounds: return "QubitIndexOutOfBounds(" + u(a_) + ", " + u(b_) + ")";
    case Kind::InvalidNumQubits: return "InvalidNumQubits(" + u(a_) + ")";
    case Kind::GateNotClifford: return "GateNotClifford(" + debug_quote(text_) + ")";
    case Kind::StatevectorTooLarge: return "StatevectorTooLarge(" + u(a_) + ")";
    case Kind::NonCliffordGateApplication: return "NonCliffordGateApplication(" + debug_quote(text_) + ")";
    case Kind::QubitCountMismatch:
      // The operation name is quoted, while the counts print bare, as in a field list.
      return "QubitCountMismatch { operation: " + debug_quote(operation_) + ", left: " + u(a_) + ", right: " + u(b_) +
             " }";
    case Kind::MeasurementTooManyQubits: return "MeasurementTooManyQubits";
    case Kind::SamplingTooManyQubits: return "SamplingTooManyQubits";
    case Kind::ImpossibleProjection:
      return "ImpossibleProjection { qubit_index: " + u(a_) + ", desired: " + (desired_ ? "true" : "false") + " }";
    case Kind::DuplicateQubitIndex: return "DuplicateQubitIndex(" + u(a_) + ")";
    case Kind::InvalidPauliStringLength:
      return "InvalidPauliStringLength { expected: " + u(a_) + ", found: " + u(b_) + " }";
    case Kind::EmptyQubitIndices: return "EmptyQubitIndices";
    case Kind::QasmParsingError: return "QasmParsingError(" + debug_quote(text_) + ")";
    case Kind::Io: return "Io(" + io_.debug_string() + ")";
    case Kind::Compile: return "Compile(" + compile_.debug_string() + ")";
    case Kind::Binomial:
      // The debug names differ from the enumerator: ProbabilityNegativeOrNaN prints as
      // ProbabilityTooSmall, and any other value prints as ProbabilityTooLarge.
      return std::string("Binomial(") +
             (binomial_ == BinomialError::ProbabilityNegativeOrNaN ? "ProbabilityTooSmall" : "ProbabilityTooLarge") + ")";
    case Kind::ChForm: return "ChForm(" + chform_.debug_string() + ")";
    case Kind::NotImplemented: return "NotImplemented(" + debug_quote(text_) + ")";
    case Kind::Interrupted: return "Interrupted";
  }
  // Reached only for a kind_ outside the named enumerators, which gives an empty string.
  return {};
}

}  // namespace velumox
