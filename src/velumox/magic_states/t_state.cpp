// Exact stabilizer decompositions of |T>^(x)t, built from decompositions of the
// cat state C_t (the normalised even-weight part of |T>^(x)t):
//   |T>^(x)t = (C_t + e^(-i pi/4) S_0 X_0 C_t) / sqrt(2).
// C_1..C_6 come from fixed small constructions; larger cat states fuse
// C_(t-4) with C_6 at a junction, so the rank grows by 3 every four qubits.
#include <cmath>
#include <utility>

#include "tarnwell/core/result.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/stop.hpp"

namespace velumox {

namespace {

// Returns a failing library status from the enclosing builder, wrapped once.
#define VELUMOX_TRY(expr)                                                          \
  do {                                                                              \
    if (tarnwell::Status s_ = (expr); !s_)                                          \
      return std::unexpected(Error::chform(std::move(s_.error())));                 \
  } while (0)

Result<ChFormState> fresh(uint64_t n) {
  auto st = ChFormState::create(n);
  if (!st) return std::unexpected(Error::chform(std::move(st.error())));
  return std::move(*st);
}

StabilizerDecomposedState single(ChFormState term, uint64_t n, Coefficient c) {
  StabilizerDecomposedState r;
  r.num_qubits = n;
  r.terms.push_back({std::move(term), c});
  return r;
}

}  // namespace

Result<ChFormState> ghz_minus_i(uint64_t n) {
  auto st = fresh(n);
  if (!st) return st;
  VELUMOX_TRY(st->apply_h(0));
  for (uint64_t i = 1; i < n; ++i) VELUMOX_TRY(st->apply_cx(0, i));
  VELUMOX_TRY(st->apply_sdg(0));
  return st;
}

Result<ChFormState> even_parity_state(uint64_t n) {
  auto st = fresh(n);
  if (!st) return st;
  for (uint64_t i = 0; i + 1 < n; ++i) VELUMOX_TRY(st->apply_h(i));
  for (uint64_t j = 0; j + 1 < n; ++j) VELUMOX_TRY(st->apply_cx(j, n - 1));
  return st;
}

Result<StabilizerDecomposedState> cat_state_2() {
  auto st = fresh(2);
  if (!st) return std::unexpected(std::move(st.error()));
  VELUMOX_TRY(st->apply_h(0));
  VELUMOX_TRY(st->apply_cx(0, 1));
  VELUMOX_TRY(st->apply_s(1));
  return single(std::move(*st), 2, Coefficient::make(0, 0));
}

Result<StabilizerDecomposedState> cat_state_4() {
  auto ghz = ghz_minus_i(4);
  if (!ghz) return std::unexpected(std::move(ghz.error()));
  auto even = even_parity_state(4);
  if (!even) return std::unexpected(std::move(even.error()));
  StabilizerDecomposedState r = single(std::move(*ghz), 4, Coefficient::make(7, 1));
  r.terms.push_back({std::move(*even), Coefficient::make(2, 0)});
  return r;
}

Result<StabilizerDecomposedState> cat_state_6() {
  auto ghz = ghz_minus_i(6);
  if (!ghz) return std::unexpected(std::move(ghz.error()));
  auto even = even_parity_state(6);
  if (!even) return std::unexpected(std::move(even.error()));
  auto signed_even = even_parity_state(6);
  if (!signed_even) return std::unexpected(std::move(signed_even.error()));
  // CZ on every pair multiplies each even-weight x by (-1)^(|x|(|x|-1)/2).
  for (uint64_t i = 0; i < 6; ++i)
    for (uint64_t j = i + 1; j < 6; ++j) VELUMOX_TRY(signed_even->apply_cz(i, j));
  StabilizerDecomposedState r = single(std::move(*ghz), 6, Coefficient::make(0, 2));
  r.terms.push_back({std::move(*even), Coefficient::make(3, 1)});
  r.terms.push_back({std::move(*signed_even), Coefficient::make(5, 1)});
  return r;
}

Status fuse_junction(StabilizerDecomposedState& state, uint64_t a, uint64_t b) {
  // After Sdg, CX and H the two projections keep exactly the strings whose bits
  // on a and b agree; both outcomes are random in every term, so the
  // normalised projections already carry the right weight and no coefficient
  // changes.
  for (Term& term : state.terms) {
    if (stop_poll().tick(8 * gate_units(state.num_qubits))) return std::unexpected(Error::interrupted());
    ChFormState& t = term.form;
    VELUMOX_TRY(t.apply_sdg(a));
    VELUMOX_TRY(t.apply_cx(a, b));
    VELUMOX_TRY(t.apply_h(a));
    if (auto r = t.project(a, false); !r) return std::unexpected(Error::chform(std::move(r.error())));
    if (auto r = t.project(b, false); !r) return std::unexpected(Error::chform(std::move(r.error())));
    VELUMOX_TRY(t.discard(b));
    VELUMOX_TRY(t.discard(a));
  }
  state.num_qubits -= 2;
  return {};
}

Result<StabilizerDecomposedState> cat_state(uint64_t t) {
  switch (t) {
    case 0: return std::unexpected(Error::invalid_num_qubits(0));
    case 1: {
      auto st = fresh(1);
      if (!st) return std::unexpected(std::move(st.error()));
      return single(std::move(*st), 1, Coefficient::make(0, 0));
    }
    case 2: return cat_state_2();
    case 4: return cat_state_4();
    case 6: return cat_state_6();
    case 3:
    case 5: {
      // C_t is sqrt(2) times C_(t+1) with its last qubit post-selected on 0;
      // every projection is random, which supplies exactly that factor.
      auto r = cat_state(t + 1);
      if (!r) return r;
      for (Term& term : r->terms) {
        if (auto p = term.form.project(t, false); !p) return std::unexpected(Error::chform(std::move(p.error())));
        VELUMOX_TRY(term.form.discard(t));
      }
      r->num_qubits = t;
      return r;
    }
    default: break;
  }
  auto a = cat_state(t - 4);
  if (!a) return a;
  auto b = cat_state(6);
  if (!b) return b;
  auto k = a->kron(*b);
  if (!k) return k;
  a->terms.clear();
  b->terms.clear();
  if (Status s = fuse_junction(*k, t - 5, t - 4); !s) return std::unexpected(std::move(s.error()));
  return k;
}

Result<StabilizerDecomposedState> t_state_decomposition(uint64_t t) {
  auto p = cat_state(t);
  if (!p) return p;
  const std::size_t rank = p->terms.size();
  StabilizerDecomposedState r;
  r.num_qubits = t;
  r.terms = std::move(p->terms);
  r.terms.reserve(2 * rank);
  // The second half is S_0 X_0 applied to copies of the cat terms: it maps the
  // even-weight part onto e^(i pi/4) times the odd-weight part.
  for (std::size_t i = 0; i < rank; ++i) {
    if (stop_poll().tick(4 * gate_units(t))) return std::unexpected(Error::interrupted());
    const Coefficient c = r.terms[i].coefficient.scaled(1);
    r.terms[i].coefficient = c;
    ChFormState odd = r.terms[i].form;
    tarnwell::Status s = odd.apply_x(0);
    if (s) s = odd.apply_s(0);
    if (!s)
      tarnwell::internal_error("Building the T-state decomposition failed: " +
                               Error::chform(std::move(s.error())).debug_string());
    r.terms.push_back({std::move(odd), c.rotated(7)});
  }
  return r;
}

namespace {

// t_state_decomposition(t), t >= 1, has 2 * small * 3^m terms:
// cat(t) = 3^m * cat(t - 4m) with t - 4m in 1..6.
struct RankFactors {
  uint64_t small;
  uint64_t m;
};

RankFactors rank_factors(uint64_t t) {
  static constexpr uint64_t kSmall[7] = {0, 1, 1, 2, 2, 3, 3};
  const uint64_t m = t <= 6 ? 0 : (t - 3) / 4;
  return {kSmall[t - 4 * m], m};
}

}  // namespace

uint64_t t_state_rank(uint64_t t) {
  if (t == 0) return 0;
  const auto [small, m] = rank_factors(t);
  uint64_t rank = 2 * small;
  for (uint64_t i = 0; i < m; ++i) {
    if (__builtin_mul_overflow(rank, uint64_t{3}, &rank)) return UINT64_MAX;
  }
  return rank;
}

double t_state_log2_rank(uint64_t t) {
  if (t == 0) return -INFINITY;
  const auto [small, m] = rank_factors(t);
  return std::log2(2.0 * static_cast<double>(small)) + static_cast<double>(m) * std::log2(3.0);
}

#undef VELUMOX_TRY

}  // namespace velumox
