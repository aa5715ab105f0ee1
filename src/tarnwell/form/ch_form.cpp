// Creation and the gate updates of a CH-form. The left multiplications are
// the shared kernels of kernel.hpp; the right multiplications of U_C here are
// the plain column updates, one at a time (the resolution does its own in one
// sweep).
#include <bit>
#include <string>

#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

using detail::add8;

// Builds |0...0>: G and F start as identity, M as all zero, gamma, v and s as zeros, omega as 1
// and phase as 0, so U_C and U_H are both the identity.
Result<ChFormState> ChFormState::create(uint64_t n) {
  if (n == 0) return std::unexpected(ChFormError::invalid_num_qubits(0));
  // Three n x n matrices must stay addressable: refuse n^2 > 2^63 - 1 before
  // any size is computed from n.
  uint64_t cells = 0;
  // The product is checked before use, e.g. n = 2^32 wraps to 0 in 64 bits and is caught by the
  // overflow flag, not by the bound.
  if (__builtin_mul_overflow(n, n, &cells) || cells > uint64_t{0x7fffffffffffffff}) {
    // A size that cannot be laid out is not returned as a ChFormError; it goes to internal_error
    // instead.
    internal_error("a CH-form of " + std::to_string(n) + " qubits cannot be laid out");
  }
  ChFormState st;
  st.G = BitMatrix::identity(n);
  st.F = BitMatrix::identity(n);
  st.M = BitMatrix(n, n);
  st.gamma.assign(static_cast<std::size_t>(n), 0);
  st.v = BitVector(n);
  st.s = BitVector(n);
  st.num_qubits = n;
  st.omega = Complex{1.0, 0.0};
  st.phase = 0;
  return st;
}

// ---- left multiplications ---------------------------------------------------

namespace {

// Runs fn on a view of the form with the row width fixed where it is small.
template <class Fn>
void with_view(ChFormState& st, Fn&& fn) {
  // by_width picks a row width from the word count and hands fn a View whose width is a
  // compile-time constant, so the kernels are instantiated per width.
  detail::by_width(st.s.num_words(), [&](auto w) { fn(detail::View<decltype(w)::value>(st)); });
}

}  // namespace

Status ChFormState::apply_s(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  // S and Sdg share one kernel and differ only in the eighths value passed: 6 here, 2 for Sdg.
  with_view(*this, [&](const auto& vw) { detail::left_s(vw, q, 6); });
  return {};
}

Status ChFormState::apply_sdg(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  with_view(*this, [&](const auto& vw) { detail::left_s(vw, q, 2); });
  return {};
}

Status ChFormState::apply_x(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  with_view(*this, [&](const auto& vw) { detail::left_x(vw, q); });
  return {};
}

Status ChFormState::apply_cx(uint64_t control, uint64_t target) {
  if (auto c = check_two(control, target); !c) return c;
  // A single CX is passed as a run of length one whose second-operand callback returns target for
  // every index.
  with_view(*this, [&](const auto& vw) { detail::cx_run<false>(vw, control, 1, [target](std::size_t) { return target; }); });
  return {};
}

Status ChFormState::apply_cz(uint64_t a, uint64_t b) {
  if (auto c = check_two(a, b); !c) return c;
  with_view(*this, [&](const auto& vw) { detail::cz_run<false>(vw, a, 1, [b](std::size_t) { return b; }); });
  return {};
}

Status ChFormState::apply_h(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  // The Hadamard kernel needs working masks, one buffer sized to the row's word count, allocated
  // per call.
  detail::MaskBuffer masks(s.num_words());
  detail::by_width(s.num_words(), [&](auto w) { detail::hadamard(detail::View<decltype(w)::value>(*this, masks.data()), q); });
  return {};
}

// ---- right multiplications of U_C -----------------------------------------

Status ChFormState::right_multiply_s(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  // Column q of M takes column q of F; every row with F[i][q] set gains 6 eighths, e.g. gamma 4
  // becomes (4 + 6) & 7 = 2, so gamma stays even.
  M.col_xor(q, F, q);
  for (uint64_t i = 0; i < num_qubits; ++i) {
    if (F.get(i, q)) gamma[i] = add8(gamma[i], 6);
  }
  return {};
}

Status ChFormState::right_multiply_cx(uint64_t control, uint64_t target) {
  if (auto c = check_two(control, target); !c) return c;
  // Each of the three updates touches a different matrix, so their order does not matter.
  G.col_xor(control, G, target);
  F.col_xor(target, F, control);
  M.col_xor(control, M, target);
  return {};
}

Status ChFormState::right_multiply_cz(uint64_t a, uint64_t b) {
  if (auto c = check_two(a, b); !c) return c;
  // Both M columns read F, which is not modified here; rows where F has both a and b set gain 4
  // eighths.
  M.col_xor(a, F, b);
  M.col_xor(b, F, a);
  for (uint64_t i = 0; i < num_qubits; ++i) {
    if (F.get(i, a) && F.get(i, b)) gamma[i] = add8(gamma[i], 4);
  }
  return {};
}

// ---- gates built on the updates --------------------------------------------

Status ChFormState::apply_z(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  // Only gamma[q] changes, by 4 eighths mod 8, e.g. 6 becomes 2.
  gamma[q] = add8(gamma[q], 4);
  return {};
}

Status ChFormState::apply_y(uint64_t q) {
  // Y = i X Z
  if (auto c = check_one(q); !c) return c;
  // The index is checked before gamma changes, so the apply_x below cannot fail and leave gamma
  // half-updated; phase then gains 2 eighths for the factor i.
  gamma[q] = add8(gamma[q], 4);
  if (auto r = apply_x(q); !r) return r;
  phase = add8(phase, 2);
  return {};
}

Status ChFormState::apply_sqrt_x(uint64_t q) {
  // H, S, H on one qubit; the first call's index check rejects a bad q before anything changes.
  if (auto r = apply_h(q); !r) return r;
  if (auto r = apply_s(q); !r) return r;
  return apply_h(q);
}

Status ChFormState::apply_sqrt_xdg(uint64_t q) {
  if (auto r = apply_h(q); !r) return r;
  if (auto r = apply_sdg(q); !r) return r;
  return apply_h(q);
}

Status ChFormState::apply_swap(uint64_t a, uint64_t b) {
  // Both indices are checked up front, so none of the three CX can fail after an earlier one has
  // been applied.
  if (auto c = check_two(a, b); !c) return c;
  if (auto r = apply_cx(a, b); !r) return r;
  if (auto r = apply_cx(b, a); !r) return r;
  return apply_cx(a, b);
}

Status ChFormState::apply_gate(const CliffordGate& gate) {
  switch (gate.kind) {
    case CliffordKind::H: return apply_h(gate.q0);
    case CliffordKind::X: return apply_x(gate.q0);
    case CliffordKind::Y: return apply_y(gate.q0);
    case CliffordKind::Z: return apply_z(gate.q0);
    case CliffordKind::S: return apply_s(gate.q0);
    case CliffordKind::Sdg: return apply_sdg(gate.q0);
    case CliffordKind::SqrtX: return apply_sqrt_x(gate.q0);
    case CliffordKind::SqrtXdg: return apply_sqrt_xdg(gate.q0);
    case CliffordKind::CX: return apply_cx(gate.q0, gate.q1);
    case CliffordKind::CZ: return apply_cz(gate.q0, gate.q1);
    case CliffordKind::Swap: return apply_swap(gate.q0, gate.q1);
  }
  // Reached only for a kind value outside the enumerators; its number is put into the message.
  internal_error(std::string(kUnreachable) + ": Clifford gate kind " +
                 std::to_string(static_cast<unsigned>(gate.kind)));
}

Result<ChFormState> ChFormState::from_clifford_circuit(const CliffordCircuit& circuit) {
  auto st = create(circuit.num_qubits);
  if (!st) return st;
  for (const CliffordGate& g : circuit.gates) {
    // The first failing gate's error is returned and the partly built state is dropped; later
    // gates are not applied.
    if (auto r = st->apply_gate(g); !r) return std::unexpected(std::move(r.error()));
  }
  return st;
}

}  // namespace tarnwell
