#pragma once
// The simulator core's error type and the compiler's error.
#include <cstdint>
#include <expected>
#include <string>

#include "tarnwell/error.hpp"

namespace velumox {

using tarnwell::ChFormError;
using tarnwell::IoError;

enum class BinomialError : uint8_t { ProbabilityNegativeOrNaN, ProbabilityAboveOne };

class CompileError {
 public:
  // OutOfMemory: the stabilizer terms a circuit needs cannot fit in memory;
  // refused before anything is built (raised as MemoryError in Python).
  // Interrupted: the caller's stop hook ended the compilation (velumox/stop.hpp).
  enum class Kind : uint8_t { GateNotSupported, ChForm, OutOfMemory, Interrupted };

  static CompileError gate_not_supported(std::string gate);
  static CompileError chform(ChFormError e);
  static CompileError out_of_memory(std::string message);
  static CompileError interrupted();

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const ChFormError& chform_error() const { return chform_; }

  std::string to_string() const;
  std::string debug_string() const;

 private:
  explicit CompileError(Kind k) : kind_(k), chform_(ChFormError::invalid_num_qubits(0)) {}
  Kind kind_;
  std::string text_;
  ChFormError chform_;
};

class Error {
 public:
  enum class Kind : uint8_t {
    QubitIndexOutOfBounds,
    InvalidNumQubits,
    GateNotClifford,
    StatevectorTooLarge,
    NonCliffordGateApplication,
    QubitCountMismatch,
    MeasurementTooManyQubits,
    SamplingTooManyQubits,
    ImpossibleProjection,
    DuplicateQubitIndex,
    InvalidPauliStringLength,
    EmptyQubitIndices,
    QasmParsingError,
    Io,
    Compile,
    Binomial,
    ChForm,
    NotImplemented,
    // The caller's stop hook ended the operation (velumox/stop.hpp). The
    // Python module never shows its text: it raises what the hook left set.
    Interrupted,
  };

  static Error qubit_index_out_of_bounds(uint64_t index, uint64_t num_qubits);
  static Error invalid_num_qubits(uint64_t num_qubits);
  static Error gate_not_clifford(std::string gate);
  static Error statevector_too_large(uint64_t num_qubits);
  static Error non_clifford_gate_application(std::string gate);
  static Error qubit_count_mismatch(const char* operation, uint64_t left, uint64_t right);
  static Error measurement_too_many_qubits();
  static Error sampling_too_many_qubits();
  static Error impossible_projection(uint64_t qubit_index, bool desired);
  static Error duplicate_qubit_index(uint64_t index);
  static Error invalid_pauli_string_length(uint64_t expected, uint64_t found);
  static Error empty_qubit_indices();
  static Error qasm_parsing_error(std::string message);
  static Error io(IoError error);
  static Error compile(CompileError error);
  static Error binomial(BinomialError error);
  static Error chform(ChFormError error);
  static Error not_implemented(std::string message);
  static Error interrupted();

  Kind kind() const { return kind_; }
  uint64_t first() const { return a_; }
  uint64_t second() const { return b_; }
  bool desired() const { return desired_; }
  const std::string& text() const { return text_; }
  const IoError& io_error() const { return io_; }
  const CompileError& compile_error() const { return compile_; }
  BinomialError binomial_error() const { return binomial_; }
  const ChFormError& chform_error() const { return chform_; }
  // True when the error reports memory that cannot be had (a compile refusal).
  bool is_out_of_memory() const {
    return kind_ == Kind::Compile && compile_.kind() == CompileError::Kind::OutOfMemory;
  }
  // True when the caller's stop hook ended the operation (also inside Compile).
  bool is_interrupted() const {
    return kind_ == Kind::Interrupted ||
           (kind_ == Kind::Compile && compile_.kind() == CompileError::Kind::Interrupted);
  }

  std::string to_string() const;
  std::string debug_string() const;

 private:
  explicit Error(Kind k)
      : kind_(k), compile_(CompileError::gate_not_supported({})), chform_(ChFormError::invalid_num_qubits(0)) {}
  Kind kind_;
  uint64_t a_ = 0, b_ = 0;
  bool desired_ = false;
  const char* operation_ = nullptr;
  std::string text_;
  IoError io_;
  CompileError compile_;
  BinomialError binomial_ = BinomialError::ProbabilityNegativeOrNaN;
  ChFormError chform_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// Wraps a library status/result once, where it enters the core.
inline Status wrap(tarnwell::Status s) {
  if (!s) return std::unexpected(Error::chform(std::move(s.error())));
  return {};
}

}  // namespace velumox
