// Creation and the gate updates of a CH-form.
//
// Left multiplications touch one or two rows and run over whole words; the
// right multiplications of U_C run over columns. Nothing here allocates once
// the per-thread scratch vectors have the form's size.
#include <bit>
#include <string>

#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/form_detail.hpp"

namespace tarnwell {

using detail::add8;
using detail::sized;

Result<ChFormState> ChFormState::create(uint64_t n) {
  if (n == 0) return std::unexpected(ChFormError::invalid_num_qubits(0));
  // Three n x n matrices must stay addressable: refuse n^2 > 2^63 - 1 before
  // any size is computed from n.
  uint64_t cells = 0;
  if (__builtin_mul_overflow(n, n, &cells) || cells > uint64_t{0x7fffffffffffffff}) {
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

// ---- left multiplications -------------------------------------------------

Status ChFormState::left_multiply_s(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  M.row_xor(q, G, q);
  gamma[q] = add8(gamma[q], 6);
  return {};
}

Status ChFormState::left_multiply_sdg(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  M.row_xor(q, G, q);
  gamma[q] = add8(gamma[q], 2);
  return {};
}

Status ChFormState::left_multiply_x(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  const uint64_t* f = F.row(q);
  const uint64_t* m = M.row(q);
  const uint64_t* vw = v.words();
  uint64_t* sw = s.words();
  const std::size_t nw = s.num_words();
  uint64_t acc = 0;
  for (std::size_t k = 0; k < nw; ++k) {
    const uint64_t vk = vw[k], sk = sw[k], fk = f[k], mk = m[k];
    // sign: M.s outside the Hadamard layer, F.(M xor s) inside it
    acc ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    sw[k] = sk ^ ((fk & ~vk) | (mk & vk));
  }
  const unsigned beta = static_cast<unsigned>(std::popcount(acc) & 1);
  phase = add8(phase, 4u * beta + gamma[q]);
  return {};
}

Status ChFormState::left_multiply_cx(uint64_t control, uint64_t target) {
  if (auto c = check_two(control, target); !c) return c;
  const unsigned d = M.and_parity(control, F, target) ? 1u : 0u;
  gamma[control] = add8(gamma[control], gamma[target] + 4u * d);
  G.row_xor(target, G, control);
  F.row_xor(control, F, target);
  M.row_xor(control, M, target);
  return {};
}

Status ChFormState::left_multiply_cz(uint64_t a, uint64_t b) {
  if (auto c = check_two(a, b); !c) return c;
  M.row_xor(a, G, b);
  M.row_xor(b, G, a);
  return {};
}

Status ChFormState::left_multiply_h(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  thread_local BitVector t_buf, u_buf;
  BitVector& t = sized(t_buf, num_qubits);
  BitVector& u = sized(u_buf, num_qubits);
  const uint64_t* g = G.row(q);
  const uint64_t* f = F.row(q);
  const uint64_t* m = M.row(q);
  const uint64_t* vw = v.words();
  const uint64_t* sw = s.words();
  uint64_t* tw = t.words();
  uint64_t* uw = u.words();
  const std::size_t nw = s.num_words();
  uint64_t alpha_acc = 0, beta_acc = 0;
  for (std::size_t k = 0; k < nw; ++k) {
    const uint64_t vk = vw[k], sk = sw[k], gk = g[k], fk = f[k], mk = m[k];
    tw[k] = sk ^ (gk & vk);
    uw[k] = sk ^ (fk & ~vk) ^ (mk & vk);
    alpha_acc ^= gk & ~vk & sk;
    beta_acc ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
  }
  const unsigned alpha = static_cast<unsigned>(std::popcount(alpha_acc) & 1);
  const unsigned beta = static_cast<unsigned>(std::popcount(beta_acc) & 1);
  const uint8_t delta = (alpha ^ beta) == 0 ? gamma[q] : add8(gamma[q], 4);
  if (alpha) phase = add8(phase, 4);
  return resolve_superposition(t, u, delta);
}

// ---- right multiplications of U_C -----------------------------------------

Status ChFormState::right_multiply_s(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  M.col_xor(q, F, q);
  for (uint64_t i = 0; i < num_qubits; ++i) {
    if (F.get(i, q)) gamma[i] = add8(gamma[i], 6);
  }
  return {};
}

Status ChFormState::right_multiply_cx(uint64_t control, uint64_t target) {
  if (auto c = check_two(control, target); !c) return c;
  G.col_xor(control, G, target);
  F.col_xor(target, F, control);
  M.col_xor(control, M, target);
  return {};
}

Status ChFormState::right_multiply_cz(uint64_t a, uint64_t b) {
  if (auto c = check_two(a, b); !c) return c;
  M.col_xor(a, F, b);
  M.col_xor(b, F, a);
  for (uint64_t i = 0; i < num_qubits; ++i) {
    if (F.get(i, a) && F.get(i, b)) gamma[i] = add8(gamma[i], 4);
  }
  return {};
}

// ---- public gate operations ------------------------------------------------

Status ChFormState::apply_h(uint64_t q) { return left_multiply_h(q); }
Status ChFormState::apply_x(uint64_t q) { return left_multiply_x(q); }
Status ChFormState::apply_s(uint64_t q) { return left_multiply_s(q); }
Status ChFormState::apply_sdg(uint64_t q) { return left_multiply_sdg(q); }
Status ChFormState::apply_cx(uint64_t control, uint64_t target) { return left_multiply_cx(control, target); }
Status ChFormState::apply_cz(uint64_t a, uint64_t b) { return left_multiply_cz(a, b); }

Status ChFormState::apply_z(uint64_t q) {
  if (auto c = check_one(q); !c) return c;
  gamma[q] = add8(gamma[q], 4);
  return {};
}

Status ChFormState::apply_y(uint64_t q) {
  // Y = i X Z
  if (auto c = check_one(q); !c) return c;
  gamma[q] = add8(gamma[q], 4);
  if (auto r = left_multiply_x(q); !r) return r;
  phase = add8(phase, 2);
  return {};
}

Status ChFormState::apply_sqrt_x(uint64_t q) {
  if (auto r = left_multiply_h(q); !r) return r;
  if (auto r = left_multiply_s(q); !r) return r;
  return left_multiply_h(q);
}

Status ChFormState::apply_sqrt_xdg(uint64_t q) {
  if (auto r = left_multiply_h(q); !r) return r;
  if (auto r = left_multiply_sdg(q); !r) return r;
  return left_multiply_h(q);
}

Status ChFormState::apply_swap(uint64_t a, uint64_t b) {
  if (auto c = check_two(a, b); !c) return c;
  if (auto r = left_multiply_cx(a, b); !r) return r;
  if (auto r = left_multiply_cx(b, a); !r) return r;
  return left_multiply_cx(a, b);
}

Status ChFormState::apply_gate(const CliffordGate& gate) {
  switch (gate.kind) {
    case CliffordKind::H: return left_multiply_h(gate.q0);
    case CliffordKind::X: return left_multiply_x(gate.q0);
    case CliffordKind::Y: return apply_y(gate.q0);
    case CliffordKind::Z: return apply_z(gate.q0);
    case CliffordKind::S: return left_multiply_s(gate.q0);
    case CliffordKind::Sdg: return left_multiply_sdg(gate.q0);
    case CliffordKind::SqrtX: return apply_sqrt_x(gate.q0);
    case CliffordKind::SqrtXdg: return apply_sqrt_xdg(gate.q0);
    case CliffordKind::CX: return left_multiply_cx(gate.q0, gate.q1);
    case CliffordKind::CZ: return left_multiply_cz(gate.q0, gate.q1);
    case CliffordKind::Swap: return apply_swap(gate.q0, gate.q1);
  }
  internal_error(std::string(kUnreachable) + ": Clifford gate kind " +
                 std::to_string(static_cast<unsigned>(gate.kind)));
}

Result<ChFormState> ChFormState::from_clifford_circuit(const CliffordCircuit& circuit) {
  auto st = create(circuit.num_qubits);
  if (!st) return st;
  for (const CliffordGate& g : circuit.gates) {
    if (auto r = st->apply_gate(g); !r) return std::unexpected(std::move(r.error()));
  }
  return st;
}

}  // namespace tarnwell
