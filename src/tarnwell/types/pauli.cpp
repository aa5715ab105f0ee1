#include "tarnwell/types/pauli.hpp"

#include <algorithm>
#include <unordered_set>

#include "tarnwell/core/result.hpp"
#include "tarnwell/unicode/unicode.hpp"

namespace tarnwell {

namespace {

constexpr char kLetters[4] = {'I', 'X', 'Y', 'Z'};

ChFormError parse_error(std::string message) { return ChFormError::pauli_string_parsing_error(std::move(message)); }

// Reads ASCII decimal digits into an unsigned 64-bit value; false for any other
// byte (a digit of another script) or a value above 2^64 - 1.
bool parse_index(std::string_view digits, uint64_t& value) {
  uint64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v)) return false;
    if (__builtin_add_overflow(v, uint64_t(c - '0'), &v)) return false;
  }
  value = v;
  return true;
}

// The whole token must be one letter X, Y or Z in either case followed by one
// or more Nd digits. On success `op` is the letter's operator and `digits`
// the digit group.
bool match_sparse_term(std::string_view token, PauliOperator& op, std::string_view& digits) {
  if (token.size() < 2) return false;
  switch (token[0]) {
    case 'X':
    case 'x': op = PauliOperator::X; break;
    case 'Y':
    case 'y': op = PauliOperator::Y; break;
    case 'Z':
    case 'z': op = PauliOperator::Z; break;
    default: return false;
  }
  const std::string_view rest = token.substr(1);
  if (unicode::decimal_digit_run(rest, 0) != rest.size()) return false;
  digits = rest;
  return true;
}

Result<PauliString> parse_dense(std::string_view text) {
  std::vector<PauliOperator> ops;
  ops.reserve(text.size());
  std::size_t position = 0;
  for (std::size_t pos = 0; pos < text.size(); ++position) {
    const std::size_t start = pos;
    const char32_t cp = unicode::decode(text, pos);
    switch (cp) {
      case 'I': ops.push_back(PauliOperator::I); break;
      case 'X': ops.push_back(PauliOperator::X); break;
      case 'Y': ops.push_back(PauliOperator::Y); break;
      case 'Z': ops.push_back(PauliOperator::Z); break;
      default:
        return std::unexpected(parse_error("invalid character '" + std::string(text.substr(start, pos - start)) +
                                           "' at position " + std::to_string(position) +
                                           " in dense PauliString"));
    }
  }
  // The last character acts on qubit 0.
  std::reverse(ops.begin(), ops.end());
  return PauliString::dense(std::move(ops));
}

Result<PauliString> parse_sparse(std::string_view text) {
  std::vector<std::pair<uint64_t, PauliOperator>> terms;
  std::unordered_set<uint64_t> seen;
  std::size_t pos = 0;
  while (true) {
    pos += unicode::white_space_run(text, pos);
    if (pos >= text.size()) break;
    // The token runs to the next white space or the end.
    const std::size_t start = pos;
    while (pos < text.size()) {
      std::size_t next = pos;
      if (unicode::is_white_space(unicode::decode(text, next))) break;
      pos = next;
    }
    const std::string_view token = text.substr(start, pos - start);

    PauliOperator op;
    std::string_view digits;
    if (!match_sparse_term(token, op, digits))
      return std::unexpected(parse_error("invalid sparse Pauli term: '" + std::string(token) + "' in string: '" +
                                         std::string(text) + "'"));
    uint64_t index = 0;
    if (!parse_index(digits, index))
      return std::unexpected(parse_error("invalid qubit index: " + std::string(digits)));
    if (!seen.insert(index).second)
      return std::unexpected(parse_error("duplicate Pauli operator on qubit " + std::to_string(index) +
                                         " in string: '" + std::string(text) + "'"));
    terms.emplace_back(index, op);
  }
  return PauliString::sparse(std::move(terms));
}

}  // namespace

Result<PauliString> PauliString::from_str(std::string_view input) {
  const std::string_view text = unicode::trim(input);
  if (text.empty() || text == "I" || text == "i") return PauliString::sparse({});
  // Any ASCII digit selects the sparse form; digits of other scripts do not.
  const bool has_ascii_digit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return has_ascii_digit ? parse_sparse(text) : parse_dense(text);
}

std::string PauliString::to_string() const {
  std::string s;
  if (form_ == Form::Dense) {
    if (dense_.empty()) return "I";
    s.reserve(dense_.size());
    for (auto it = dense_.rbegin(); it != dense_.rend(); ++it) s += kLetters[static_cast<uint8_t>(*it) & 3];
    return s;
  }
  if (sparse_.empty()) return "I";
  for (std::size_t i = 0; i < sparse_.size(); ++i) {
    if (i) s += ' ';
    s += kLetters[static_cast<uint8_t>(sparse_[i].second) & 3];
    s += std::to_string(sparse_[i].first);
  }
  return s;
}

bool PauliString::is_identity() const {
  if (form_ == Form::Sparse) return sparse_.empty();
  return std::all_of(dense_.begin(), dense_.end(), [](PauliOperator op) { return op == PauliOperator::I; });
}

}  // namespace tarnwell
