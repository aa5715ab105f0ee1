/*
 * Builds the error values and their two fixed texts. Factories such as qubit_index_out_of_bounds
 * store a kind plus its numbers, flag, text, permutation or IoError in one ChFormError. to_string
 * gives the message users read, and debug_string gives the Name(..) form. Both switch over the
 * same kinds and read the same fields, so each kind needs its factory and a case in each switch.
 * Strings inside debug forms pass through debug_quote and numbers through u, and IoError supplies
 * its own two texts for the Io kind.
 */
#include "tarnwell/error.hpp"

#include <cstdio>
#include <cstring>

namespace tarnwell {

namespace {
std::string u(uint64_t x) { return std::to_string(x); }
// Joins the numbers with ", " inside brackets: {1, 0, 2} gives "[1, 0, 2]", and an empty list
// gives "[]".
std::string list_text(const std::vector<uint64_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += u(v[i]);
  }
  return s + "]";
}
}  // namespace

// The debug forms below ("Name(..)", "Name { field: .. }", "Os { code: .., message: .. }",
// "\u{..}" escapes) are fixed texts that callers match: keep them as they are.
std::string debug_quote(const std::string& s) {
  // Bytes are handled one at a time; anything not escaped below, including UTF-8 bytes past 0x7F
  // outside C2 80 to C2 9F, is copied as it is.
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // U+0080 to U+009F are control characters too; in UTF-8 they are C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
      out += buf;
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string IoError::to_string() const {
  // Code 0 marks an error with its own message; otherwise the text comes from strerror, followed
  // by " (os error 2)" for code 2.
  if (code == 0) return message;
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string IoError::debug_string() const {
  // Without an OS code the kind is printed as it stands, and only the message is quoted.
  if (code == 0) return "Custom { kind: " + kind + ", error: " + debug_quote(message) + " }";
  return "Os { code: " + std::to_string(code) + ", message: " + debug_quote(std::strerror(code)) + " }";
}

// Each factory sets its kind and only the fields that kind's texts read: a_ and b_ hold the first
// and second number in the order the texts print them.
ChFormError ChFormError::qubit_index_out_of_bounds(uint64_t index, uint64_t n) {
  ChFormError e(Kind::QubitIndexOutOfBounds);
  e.a_ = index;
  e.b_ = n;
  return e;
}
ChFormError ChFormError::invalid_num_qubits(uint64_t n) {
  ChFormError e(Kind::InvalidNumQubits);
  e.a_ = n;
  return e;
}
ChFormError ChFormError::duplicate_qubit_indices(uint64_t index) {
  ChFormError e(Kind::DuplicateQubitIndices);
  e.a_ = index;
  return e;
}
ChFormError ChFormError::impossible_projection(uint64_t q, bool desired) {
  ChFormError e(Kind::ImpossibleProjection);
  e.a_ = q;
  e.desired_ = desired;
  return e;
}
ChFormError ChFormError::qubit_count_mismatch(const char* operation, uint64_t left, uint64_t right) {
  ChFormError e(Kind::QubitCountMismatch);
  e.operation_ = operation;
  e.a_ = left;
  e.b_ = right;
  return e;
}
ChFormError ChFormError::invalid_permutation_length(uint64_t length, uint64_t n) {
  ChFormError e(Kind::InvalidPermutationLength);
  e.a_ = length;
  e.b_ = n;
  return e;
}
ChFormError ChFormError::invalid_permutation(std::vector<uint64_t> p) {
  ChFormError e(Kind::InvalidPermutation);
  e.permutation_ = std::move(p);
  return e;
}
ChFormError ChFormError::invalid_qubit_state_length(uint64_t length, uint64_t n) {
  ChFormError e(Kind::InvalidQubitStateLength);
  e.a_ = length;
  e.b_ = n;
  return e;
}
ChFormError ChFormError::cannot_discard_qubit(uint64_t index) {
  ChFormError e(Kind::CannotDiscardQubit);
  e.a_ = index;
  return e;
}
ChFormError ChFormError::qasm_parsing_error(std::string m) {
  ChFormError e(Kind::QasmParsingError);
  e.text_ = std::move(m);
  return e;
}
ChFormError ChFormError::pauli_string_parsing_error(std::string m) {
  ChFormError e(Kind::PauliStringParsingError);
  e.text_ = std::move(m);
  return e;
}
ChFormError ChFormError::io(IoError err) {
  ChFormError e(Kind::Io);
  e.io_ = std::move(err);
  return e;
}

// Fixed texts that callers match letter for letter, odd spots included: no
// blank between "onto" and "|", no full stop after the discard text.
std::string ChFormError::to_string() const {
  // Fields are read according to kind_ alone; ImpossibleProjection with a_ = 3 and desired_ true
  // reads "Impossible projection on qubit 3: cannot project determined state |0> onto|1>."
  switch (kind_) {
    case Kind::QubitIndexOutOfBounds:
      return "Qubit index " + u(a_) + " is out of bounds for " + u(b_) + " qubits.";
    case Kind::InvalidNumQubits:
      return "Number of qubits must be greater than zero, got " + u(a_) + ".";
    case Kind::DuplicateQubitIndices:
      return "Two-qubit gate requires two different qubit indices, but got the same: " + u(a_) + ".";
    case Kind::ImpossibleProjection:
      return "Impossible projection on qubit " + u(a_) + ": cannot project determined state |" +
             (desired_ ? "0" : "1") + "> onto|" + (desired_ ? "1" : "0") + ">.";
    case Kind::QubitCountMismatch:
      return std::string("The qubit counts of the two states must match for ") + operation_ + ", got " + u(a_) +
             " and " + u(b_) + ".";
    case Kind::InvalidPermutationLength:
      return "The length of the permutation (" + u(a_) + ") must match the number of qubits (" + u(b_) + ").";
    case Kind::InvalidPermutation:
      return "The provided permutation " + list_text(permutation_) + " is not a valid permutation of qubit indices.";
    case Kind::InvalidQubitStateLength:
      return "The length of the qubit state (" + u(a_) + ") does not match the number of qubits (" + u(b_) + ").";
    case Kind::CannotDiscardQubit:
      return "Cannot discard qubit " + u(a_) + " because it is not in a proper state";
    case Kind::QasmParsingError:
      return "QASM parsing error: " + text_;
    case Kind::PauliStringParsingError:
      return "Pauli string parsing error: " + text_;
    case Kind::Io:
      return "IO error: " + io_.to_string();
  }
  // Only reached when kind_ matches no case; the text is then empty.
  return {};
}

// Tuple-like kinds print their numbers in order, as in QubitIndexOutOfBounds(5, 4); kinds with
// named fields print those fields, and strings go through debug_quote so that quotes and control
// characters are escaped.
std::string ChFormError::debug_string() const {
  switch (kind_) {
    case Kind::QubitIndexOutOfBounds: return "QubitIndexOutOfBounds(" + u(a_) + ", " + u(b_) + ")";
    case Kind::InvalidNumQubits: return "InvalidNumQubits(" + u(a_) + ")";
    case Kind::DuplicateQubitIndices: return "DuplicateQubitIndices(" + u(a_) + ")";
    case Kind::ImpossibleProjection:
      return "ImpossibleProjection { qubit_index: " + u(a_) + ", desired: " + (desired_ ? "true" : "false") + " }";
    case Kind::QubitCountMismatch:
      return "QubitCountMismatch { operation: " + debug_quote(operation_) + ", left: " + u(a_) + ", right: " + u(b_) +
             " }";
    case Kind::InvalidPermutationLength: return "InvalidPermutationLength(" + u(a_) + ", " + u(b_) + ")";
    case Kind::InvalidPermutation: return "InvalidPermutation(" + list_text(permutation_) + ")";
    case Kind::InvalidQubitStateLength: return "InvalidQubitStateLength(" + u(a_) + ", " + u(b_) + ")";
    case Kind::CannotDiscardQubit: return "CannotDiscardQubit(" + u(a_) + ")";
    case Kind::QasmParsingError: return "QasmParsingError(" + debug_quote(text_) + ")";
    case Kind::PauliStringParsingError: return "PauliStringParsingError(" + debug_quote(text_) + ")";
    // The IoError's own debug form nests inside, as in Io(Os { code: 2, message: "..." }).
    case Kind::Io: return "Io(" + io_.debug_string() + ")";
  }
  // Only reached when kind_ matches no case.
  return {};
}

}  // namespace tarnwell
