// Z-basis outcomes, projection, the overlap with |0...0> and the statevector.
#include <bit>
#include <string>

#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

using detail::add8;
using detail::sized;

Result<std::optional<bool>> ChFormState::deterministic_outcome(uint64_t q) const {
  if (auto c = check_one(q); !c) return std::unexpected(std::move(c.error()));
  // Z_q U_C U_H = U_C U_H (Z on G[q] outside the Hadamard layer, X inside it).
  const uint64_t* g = G.row(q);
  const uint64_t* vw = v.words();
  const uint64_t* sw = s.words();
  const std::size_t nw = s.num_words();
  uint64_t random = 0, acc = 0;
  for (std::size_t k = 0; k < nw; ++k) {
    random |= g[k] & vw[k];
    acc ^= g[k] & sw[k];
  }
  if (random) return std::optional<bool>{};
  return std::optional<bool>{(std::popcount(acc) & 1) != 0};
}

Result<bool> ChFormState::project(uint64_t q, bool outcome) {
  if (auto c = check_one(q); !c) return std::unexpected(std::move(c.error()));
  auto o = deterministic_outcome(q);
  if (!o) return std::unexpected(std::move(o.error()));
  if (o->has_value()) {
    if (**o == outcome) return true;
    return std::unexpected(ChFormError::impossible_projection(q, outcome));
  }
  // Random outcome: P_b|psi> = U_C U_H (|s> + (-1)^(b+c)|u>)/2 with
  // u = s xor (G[q] and v) and c the sign of Z_q on the part outside the layer.
  thread_local BitVector u_buf;
  BitVector& u = sized(u_buf, num_qubits);
  const uint64_t* g = G.row(q);
  const uint64_t* vw = v.words();
  const uint64_t* sw = s.words();
  uint64_t* uw = u.words();
  const std::size_t nw = s.num_words();
  uint64_t acc = 0;
  for (std::size_t k = 0; k < nw; ++k) {
    uw[k] = sw[k] ^ (g[k] & vw[k]);
    acc ^= g[k] & ~vw[k] & sw[k];
  }
  const unsigned c = static_cast<unsigned>(std::popcount(acc) & 1);
  const uint8_t delta = static_cast<uint8_t>(4u * ((c + (outcome ? 1u : 0u)) & 1u));
  // t is the current basis string itself; the resolution reads it before
  // rewriting it.
  if (auto r = resolve_superposition(s, u, delta); !r) return std::unexpected(std::move(r.error()));
  return false;
}

std::optional<std::pair<uint8_t, uint64_t>> ChFormState::zero_overlap() const {
  const uint64_t* vw = v.words();
  const uint64_t* sw = s.words();
  const std::size_t nw = s.num_words();
  uint64_t h = 0;
  for (std::size_t k = 0; k < nw; ++k) {
    if (sw[k] & ~vw[k]) return std::nullopt;
    h += static_cast<uint64_t>(std::popcount(vw[k]));
  }
  return std::make_pair(phase, h);
}

Result<std::vector<Complex>> ChFormState::to_statevector() const {
  if (num_qubits >= 63) {
    internal_error("a statevector of " + std::to_string(num_qubits) + " qubits cannot be laid out");
  }
  const uint64_t len = uint64_t{1} << num_qubits;
  std::vector<Complex> out(static_cast<std::size_t>(len), Complex{0.0, 0.0});

  // <x|psi> is the zero overlap of X^x|psi>. X updates commute and leave
  // everything but s and phase alone, so walking x in Gray-code order with one
  // X a step reaches the same fields as applying X^x to a fresh copy.
  ChFormState walk = *this;
  const uint64_t h = v.count();  // the Hadamard layer never changes under X
  Complex amp[8];
  for (unsigned p = 0; p < 8; ++p) amp[p] = cmul(exact_to_complex(double(p), double(h)), omega);
  const uint64_t* vw = walk.v.words();
  const uint64_t* sw = walk.s.words();
  const std::size_t nw = walk.s.num_words();
  auto read = [&](uint64_t x) {
    for (std::size_t k = 0; k < nw; ++k)
      if (sw[k] & ~vw[k]) return;
    out[static_cast<std::size_t>(x)] = amp[walk.phase & 7];
  };
  read(0);
  for (uint64_t i = 1; i < len; ++i) {
    const uint64_t k = static_cast<uint64_t>(std::countr_zero(i));
    if (auto r = walk.apply_x(k); !r) return std::unexpected(std::move(r.error()));
    read(i ^ (i >> 1));
  }
  return out;
}

}  // namespace tarnwell
