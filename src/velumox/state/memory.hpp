#pragma once
// Memory figures of the core's data; the library's are in tarnwell/core/memory.hpp.
#include <cstdint>

#include "tarnwell/core/memory.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace velumox {

// Memory one read-out or sampling call may spend on data that only saves
// time (kept eliminations, carried pairs): beyond it the same values are
// computed the slower way.
inline constexpr uint64_t kCacheBudgetBytes = uint64_t{512} << 20;

// Bytes of one kept elimination (InnerProductPlan) on n qubits, an upper
// bound: at most 3n + n(n-1) CX, n(n-1)/2 CZ and n each of Sdg, H and X, with
// room for the growth of the step list.
inline double plan_bytes(double n) {
  return (3.0 * n * n + 8.0 * n) * static_cast<double>(sizeof(tarnwell::InnerProductPlan::Step)) + 256.0;
}

// Bytes of a list of `terms` terms on n qubits: the list's elements (form
// records with their coefficients) and the arrays of every form.
inline double term_list_bytes(double terms, double n) {
  const double record = static_cast<double>(sizeof(Term)) - static_cast<double>(sizeof(ChFormState));
  return terms * (tarnwell::ch_form_bytes(n) + record);
}

}  // namespace velumox
