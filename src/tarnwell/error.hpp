#pragma once
// The library's error type: twelve variants, each with one fixed display text.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tarnwell {

// An input/output failure: either an operating-system error code (text
// "{strerror} (os error {code})") or a failure that carries its own message.
struct IoError {
  int code = 0;             // errno value; 0 for a failure with its own message
  std::string message;      // used when code == 0
  std::string kind = "Other";  // debug name of a custom failure (e.g. "InvalidData", "WriteZero")

  static IoError os(int code) { return IoError{code, {}, {}}; }
  static IoError custom(std::string kind, std::string message) { return IoError{0, std::move(message), std::move(kind)}; }
  std::string to_string() const;
  std::string debug_string() const;
};

class ChFormError {
 public:
  enum class Kind : uint8_t {
    QubitIndexOutOfBounds,
    InvalidNumQubits,
    DuplicateQubitIndices,
    ImpossibleProjection,
    QubitCountMismatch,
    InvalidPermutationLength,
    InvalidPermutation,
    InvalidQubitStateLength,
    CannotDiscardQubit,
    QasmParsingError,
    PauliStringParsingError,
    Io,
  };

  static ChFormError qubit_index_out_of_bounds(uint64_t index, uint64_t num_qubits);
  static ChFormError invalid_num_qubits(uint64_t num_qubits);
  static ChFormError duplicate_qubit_indices(uint64_t index);
  static ChFormError impossible_projection(uint64_t qubit_index, bool desired);
  static ChFormError qubit_count_mismatch(const char* operation, uint64_t left, uint64_t right);
  static ChFormError invalid_permutation_length(uint64_t length, uint64_t num_qubits);
  static ChFormError invalid_permutation(std::vector<uint64_t> permutation);
  static ChFormError invalid_qubit_state_length(uint64_t length, uint64_t num_qubits);
  static ChFormError cannot_discard_qubit(uint64_t index);
  static ChFormError qasm_parsing_error(std::string message);
  static ChFormError pauli_string_parsing_error(std::string message);
  static ChFormError io(IoError error);

  Kind kind() const { return kind_; }
  // Payload accessors; which ones carry meaning depends on the kind.
  uint64_t first() const { return a_; }    // index / count / length
  uint64_t second() const { return b_; }   // qubit count / right
  bool desired() const { return desired_; }
  const char* operation() const { return operation_; }
  const std::string& text() const { return text_; }
  const std::vector<uint64_t>& permutation() const { return permutation_; }
  const IoError& io_error() const { return io_; }

  std::string to_string() const;
  std::string debug_string() const;

  friend bool operator==(const ChFormError& x, const ChFormError& y) {
    return x.kind_ == y.kind_ && x.a_ == y.a_ && x.b_ == y.b_ && x.desired_ == y.desired_ &&
           x.text_ == y.text_ && x.permutation_ == y.permutation_ &&
           std::string(x.operation_ ? x.operation_ : "") == std::string(y.operation_ ? y.operation_ : "");
  }

 private:
  explicit ChFormError(Kind k) : kind_(k) {}
  Kind kind_;
  uint64_t a_ = 0, b_ = 0;
  bool desired_ = false;
  const char* operation_ = nullptr;
  std::string text_;
  std::vector<uint64_t> permutation_;
  IoError io_;
};

template <class T>
using Result = std::expected<T, ChFormError>;
using Status = Result<void>;

// Debug rendering of a text: double quotes with backslash escapes.
std::string debug_quote(const std::string& s);

}  // namespace tarnwell
