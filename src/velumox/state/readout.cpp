// Read-out of a decomposed state: squared norm, norm, normalised projection,
// inner product, Pauli expectation value and statevector.
//
// Every number here is a sum over pairs of CH-form inner products weighted by
// exact coefficients turned into doubles. The order of the pairs and of the
// additions is fixed, and so is each conversion, so that results repeat bit
// for bit. The elimination of a left term (InnerProductPlan) is built once and
// replayed on every right term it meets; the values are those of
// ChFormState::inner_product.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/types/pauli.hpp"
#include "velumox/state/coefficient_math.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/state/memory.hpp"
#include "velumox/stop.hpp"

namespace velumox {

using tarnwell::cadd;
using tarnwell::cmul;
using tarnwell::InnerProductPlan;

namespace {

using namespace coefficient_math;

}  // namespace

Result<double> StabilizerDecomposedState::norm_squared() const {
  const std::size_t L = terms.size();
  double sum = 0.0;
  tarnwell::ChFormState scratch;
  StopPoll& stop = stop_poll();
  for (std::size_t i = 0; i < L; ++i) {
    if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
    // Counted also for a zero coefficient: every pair is counted.
    sum += self_overlap(terms[i].form).re * squared_modulus(terms[i].coefficient);
    if (i + 1 == L) break;
    const InnerProductPlan plan(terms[i].form);
    for (std::size_t j = i + 1; j < L; ++j) {
      if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
      auto y = plan.overlap(terms[j].form, scratch);
      if (!y) return std::unexpected(Error::chform(std::move(y.error())));
      sum += 2.0 * real_of_product(*y, pair_weight(terms[i].coefficient, terms[j].coefficient));
    }
  }
  return abs_squared(global_factor) * sum;
}

Result<double> StabilizerDecomposedState::norm() const {
  auto s = norm_squared();
  if (!s) return std::unexpected(std::move(s.error()));
  return std::sqrt(*s);
}

Status StabilizerDecomposedState::project_normalized(uint64_t q, bool outcome) {
  // Work on a copy and commit only on success: a refused projection must not
  // cost the caller its state.
  StabilizerDecomposedState work = *this;
  if (auto st = work.project_unnormalized(q, outcome); !st) return st;
  auto s = work.norm_squared();
  if (!s) return std::unexpected(std::move(s.error()));
  if (*s < 0.0 || std::isnan(*s)) return std::unexpected(Error::impossible_projection(q, outcome));
  const double r = std::sqrt(*s);
  if (std::fabs(r) < 1e-12) return std::unexpected(Error::impossible_projection(q, outcome));
  work.global_factor = {work.global_factor.re / r, work.global_factor.im / r};
  *this = std::move(work);
  return {};
}

Result<Complex> StabilizerDecomposedState::inner_product(const StabilizerDecomposedState& other) const {
  const std::size_t L = terms.size();
  const std::size_t R = other.terms.size();
  Complex sum{0.0, 0.0};
  if (L != 0 && R != 0) {
    tarnwell::ChFormState scratch;
    StopPoll& stop = stop_poll();
    for (std::size_t i = 0; i < L; ++i) {
      const InnerProductPlan plan(terms[i].form);
      for (std::size_t j = 0; j < R; ++j) {
        if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
        auto x = plan.overlap(other.terms[j].form, scratch);
        if (!x) return std::unexpected(Error::chform(std::move(x.error())));
        sum = cadd(sum, cmul(*x, pair_weight(terms[i].coefficient, other.terms[j].coefficient)));
      }
    }
  }
  return cmul(cmul(tarnwell::conj(global_factor), sum), other.global_factor);
}

Result<double> StabilizerDecomposedState::exp_value(const PauliString& pauli) const {
  if (pauli.form() == PauliString::Form::Sparse) {
    uint64_t highest = 0;
    for (const auto& [q, op] : pauli.sparse_terms()) highest = std::max(highest, q);
    if (highest >= num_qubits) {
      // The highest index plus one, saturated: for index 2^64 - 1 the sum would wrap to 0.
      const uint64_t found = highest == std::numeric_limits<uint64_t>::max() ? highest : highest + 1;
      return std::unexpected(Error::invalid_pauli_string_length(num_qubits, found));
    }
  } else if (pauli.dense_ops().size() != num_qubits) {
    return std::unexpected(Error::invalid_pauli_string_length(num_qubits, pauli.dense_ops().size()));
  }

  const std::size_t L = terms.size();
  double d = 0.0;
  if (L == 0) return abs_squared(global_factor) * d;

  // Term j is the left operand of the pairs (i, j) for every i <= j, so later
  // terms are used more often. Keep the eliminations of as many of the last
  // terms as the budget allows; the others are rebuilt for each pair. Either
  // way the values are the same.
  const double fit = static_cast<double>(kCacheBudgetBytes) / plan_bytes(static_cast<double>(num_qubits));
  const std::size_t kept = static_cast<std::size_t>(std::min(static_cast<double>(L), std::floor(fit)));
  const std::size_t first_kept = L - kept;
  std::vector<InnerProductPlan> plans;
  plans.reserve(kept);
  StopPoll& stop = stop_poll();
  for (std::size_t k = first_kept; k < L; ++k) {
    if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
    plans.emplace_back(terms[k].form);
  }
  std::optional<InnerProductPlan> slot;
  auto left_plan = [&](std::size_t k) -> const InnerProductPlan& {
    if (k >= first_kept) return plans[k - first_kept];
    slot.emplace(terms[k].form);
    return *slot;
  };

  tarnwell::ChFormState image;
  tarnwell::ChFormState scratch;
  for (std::size_t i = 0; i < L; ++i) {
    if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
    image = terms[i].form;
    if (auto st = image.apply_pauli(pauli); !st) return std::unexpected(Error::chform(std::move(st.error())));
    auto x = left_plan(i).overlap(image, scratch);
    if (!x) return std::unexpected(Error::chform(std::move(x.error())));
    d += x->re * squared_modulus(terms[i].coefficient);
    for (std::size_t j = i + 1; j < L; ++j) {
      if (stop.tick(overlap_units(num_qubits))) return std::unexpected(Error::interrupted());
      auto y = left_plan(j).overlap(image, scratch);
      if (!y) return std::unexpected(Error::chform(std::move(y.error())));
      d += 2.0 * real_of_product(*y, pair_weight(terms[j].coefficient, terms[i].coefficient));
    }
  }
  return abs_squared(global_factor) * d;
}

Result<std::vector<Complex>> StabilizerDecomposedState::to_statevector() const {
  if (num_qubits > 28) return std::unexpected(Error::statevector_too_large(num_qubits));
  const std::size_t L = terms.size();
  // Every term must give a vector of the state's length; a term of another
  // qubit count is refused before any work rather than mixed in.
  for (std::size_t k = 0; k < L; ++k) {
    if (terms[k].form.num_qubits != num_qubits) {
      return std::unexpected(Error::chform(
          tarnwell::ChFormError::qubit_count_mismatch("calculating statevector", num_qubits, terms[k].form.num_qubits)));
    }
  }
  std::vector<Complex> acc(std::size_t{1} << num_qubits, Complex{0.0, 0.0});
  StopPoll& stop = stop_poll();
  for (std::size_t k = 0; k < L; ++k) {
    if (stop.tick(amplitude_units(acc.size()))) return std::unexpected(Error::interrupted());
    auto v = terms[k].form.to_statevector();
    if (!v) return std::unexpected(Error::chform(std::move(v.error())));
    if (v->size() != acc.size()) {
      tarnwell::internal_error("Statevector of a term has the wrong length.");
    }
    const Complex c = coefficient_value(terms[k].coefficient);
    for (std::size_t x = 0; x < acc.size(); ++x) acc[x] = cadd(acc[x], cmul((*v)[x], c));
  }
  for (auto& a : acc) a = cmul(a, global_factor);
  return acc;
}

}  // namespace velumox
