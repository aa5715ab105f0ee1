#pragma once
// Pauli strings without phase, in dense or sparse form.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwell/error.hpp"

namespace tarnwell {

enum class PauliOperator : uint8_t { I = 0, X = 1, Y = 2, Z = 3 };

class PauliString {
 public:
  enum class Form : uint8_t { Dense = 0, Sparse = 1 };

  static PauliString dense(std::vector<PauliOperator> ops) {
    PauliString p;
    p.form_ = Form::Dense;
    p.dense_ = std::move(ops);
    return p;
  }
  static PauliString sparse(std::vector<std::pair<uint64_t, PauliOperator>> terms) {
    PauliString p;
    p.form_ = Form::Sparse;
    p.sparse_ = std::move(terms);
    return p;
  }

  // Reads the dense ("XIZ", qubit 0 last) or sparse ("X0 Z2") text form.
  static Result<PauliString> from_str(std::string_view text);
  std::string to_string() const;
  bool is_identity() const;

  Form form() const { return form_; }
  // Dense: element i acts on qubit i.
  const std::vector<PauliOperator>& dense_ops() const { return dense_; }
  // Sparse: (qubit, operator) pairs in the order written.
  const std::vector<std::pair<uint64_t, PauliOperator>>& sparse_terms() const { return sparse_; }

  friend bool operator==(const PauliString&, const PauliString&) = default;

 private:
  Form form_ = Form::Sparse;
  std::vector<PauliOperator> dense_;
  std::vector<std::pair<uint64_t, PauliOperator>> sparse_;
};

}  // namespace tarnwell
