// A Pauli string acting on a CH-form, factor by factor.
#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/types/pauli.hpp"

namespace tarnwell {
namespace {

// Identity factors are skipped without looking at the index.
Status apply_factor(ChFormState& st, uint64_t q, PauliOperator op) {
  switch (op) {
    case PauliOperator::I: return {};
    case PauliOperator::X: return st.apply_x(q);
    case PauliOperator::Y: return st.apply_y(q);
    case PauliOperator::Z: return st.apply_z(q);
  }
  internal_error(kUnreachable);
}

}  // namespace

Status ChFormState::apply_pauli(const PauliString& pauli) {
  if (pauli.form() == PauliString::Form::Dense) {
    const auto& ops = pauli.dense_ops();
    for (uint64_t q = 0; q < ops.size(); ++q) {
      if (auto st = apply_factor(*this, q, ops[q]); !st) return st;
    }
  } else {
    for (const auto& [q, op] : pauli.sparse_terms()) {
      if (auto st = apply_factor(*this, q, op); !st) return st;
    }
  }
  return {};
}

}  // namespace tarnwell
