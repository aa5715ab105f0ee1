// Measurement and shot sampling of a decomposed state.
//
// Probabilities are squared norms of projected copies. measure collapses the
// state qubit by qubit; sample splits the shots over the two outcomes of each
// requested qubit with one binomial draw, so its cost follows the number of
// distinct outcomes, not the number of shots.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/pauli_projection.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"
#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace velumox {

using tarnwell::ChaChaRng;

Status validate_qubit_indices(uint64_t n, const std::vector<uint64_t>& qargs) {
  if (qargs.empty()) return std::unexpected(Error::empty_qubit_indices());
  for (uint64_t q : qargs) {
    if (q >= n) return std::unexpected(Error::qubit_index_out_of_bounds(q, n));
  }
  if (qargs.size() >= 2) {
    std::vector<uint64_t> sorted = qargs;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      if (sorted[k] == sorted[k - 1]) return std::unexpected(Error::duplicate_qubit_index(sorted[k]));
    }
  }
  return {};
}

Result<std::vector<bool>> StabilizerDecomposedState::measure(const std::vector<uint64_t>& qargs,
                                                            const tarnwell::Seed& seed) {
  if (auto st = validate_qubit_indices(num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);

  // The collapsed state is built aside and committed only when every qubit
  // has been measured: a refusal leaves the caller's state as it was.
  std::optional<StabilizerDecomposedState> current;
  std::vector<bool> outcomes;
  outcomes.reserve(qargs.size());
  for (uint64_t q : qargs) {
    const StabilizerDecomposedState& source = current ? *current : *this;
    StabilizerDecomposedState zero = source.clone();
    // The running copy is replaced below, so the outcome-1 copy may take it over.
    StabilizerDecomposedState one = current ? std::move(*current) : source.clone();
    current.reset();
    if (auto st = zero.project_unnormalized(q, false); !st) return std::unexpected(std::move(st.error()));
    if (auto st = one.project_unnormalized(q, true); !st) return std::unexpected(std::move(st.error()));

    auto s0 = zero.norm_squared();
    if (!s0) return std::unexpected(std::move(s0.error()));
    auto s1 = one.norm_squared();
    if (!s1) return std::unexpected(std::move(s1.error()));
    if (std::fabs(*s0 + *s1) < 1e-12) {
      return std::unexpected(Error::not_implemented("Measurement on a zero-norm state is not possible."));
    }

    // One draw per qubit, also when the outcome is certain; a NaN ratio gives 1.
    const double u = rng.next_double();
    const bool outcome = !(u < *s0 / (*s0 + *s1));
    const double s = outcome ? *s1 : *s0;
    current.emplace(outcome ? std::move(one) : std::move(zero));

    const double root = std::sqrt(s);
    if (std::fabs(root) < 1e-12) {
      return std::unexpected(
          Error::not_implemented("Measurement resulted in a zero-norm state, which is not physical."));
    }
    const double inv = 1.0 / root;
    current->global_factor = tarnwell::cmul(current->global_factor, Complex{inv, 0.0});
    outcomes.push_back(outcome);
  }
  *this = std::move(*current);
  return outcomes;
}

Result<std::vector<bool>> StabilizerDecomposedState::measure_all(const tarnwell::Seed& seed) {
  std::vector<uint64_t> qargs;
  qargs.reserve(static_cast<std::size_t>(num_qubits));
  for (uint64_t q = 0; q < num_qubits; ++q) qargs.push_back(q);
  return measure(qargs, seed);
}

namespace {

using tarnwell::cmul;
using tarnwell::InnerProductPlan;
using tarnwell::kQuarterPi;
using tarnwell::SignedPauli;

// (qubit, position in the caller's list), highest qubit first.
using Order = std::vector<std::pair<uint64_t, std::size_t>>;

// The terms of norm_squared, written with the same expressions in the same
// order so that both routes give the same doubles.
int64_t add_wrapping(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
double squared_modulus(const Coefficient& c) {
  if (!c.nonzero) return 0.0;
  const int64_t twice = add_wrapping(c.exponent, c.exponent);
  return std::exp2(-0.5 * static_cast<double>(twice));
}
Complex pair_weight(const Coefficient& a, const Coefficient& b) {
  if (!a.nonzero || !b.nonzero) return {0.0, 0.0};
  const double m = std::exp2(-0.5 * static_cast<double>(add_wrapping(a.exponent, b.exponent)));
  const double theta = static_cast<double>((b.phase + 8 - a.phase) & 7) * kQuarterPi;
  return {m * std::cos(theta), m * std::sin(theta)};
}
Complex self_overlap(const ChFormState& t) {
  return cmul(cmul(tarnwell::conj(t.omega), t.omega), Complex{1.0, 0.0});
}
double real_of_product(Complex x, Complex w) { return x.re * w.re - x.im * w.im; }
double abs_squared(Complex z) { return z.re * z.re + z.im * z.im; }

// Pair (i, j), i < j, of root terms alive at a node with path projector Pi.
// With W_i the elimination of t_i (W_i t_i = omega_i e^(i pi phi_i/4) |0...0>),
// S is the unit form with W_i Pi t_j = 2^(-k/2) S, k the number of random
// projections it went through, so
//   <t_i|Pi|t_j> = conj(omega_i e^(i pi phi_i/4)) 2^(-k/2) <0|S>.
// The node's own terms are A_i = 2^(r_i/2) Pi t_i, hence the exact
// <A_i|A_j> = 2^((r_i + r_j - k)/2) conj(...) <0|S>. Projecting the pair onto
// Z_q of the path is projecting S onto P = W_i Z_q W_i^dagger. A zero pair
// stays zero below.
struct PairSlot {
  bool nonzero = false;
  uint32_t k = 0;
  ChFormState form;
};

struct Frame {
  std::vector<std::size_t> alive;  // root indices, in order
  std::vector<uint32_t> r;         // random projections each alive term went through
  std::vector<PairSlot> pairs;     // (a, b), a < b positions in `alive`, row by row
};

std::size_t tri(std::size_t a, std::size_t b, std::size_t m) { return a * m - a * (a + 1) / 2 + (b - a - 1); }

// Everything fixed at the root: eliminations of the root terms and, per term
// and requested qubit, P = W_i Z_q W_i^dagger.
struct Carry {
  std::vector<InnerProductPlan> plans;
  std::vector<std::vector<SignedPauli>> paulis;  // [root term][position in order]
  std::size_t max_depth = 0;                     // frames exist for depths 1..max_depth
  Frame root;
  std::vector<std::array<Frame, 2>> levels;      // levels[d - 1] for depth d
  tarnwell::BitVector u;
};

template <class Mask>
struct Sampler {
  const Order& order;
  ChaChaRng& rng;
  std::vector<std::pair<Mask, uint64_t>> out;
  NodeNorms* trace = nullptr;
  Carry* carry = nullptr;

  // Builds both children's frames from `f` (which it consumes) and returns
  // their squared norms. zero and one are the children's states.
  // outcomes[a]: the node's term a has outcome 0 or 1 for certain, or -1.
  void carried_norms(Frame& f, std::size_t i, const std::vector<int>& outcomes, const StabilizerDecomposedState& zero,
                     const StabilizerDecomposedState& one, double& s0, double& s1) {
    Carry& c = *carry;
    const StabilizerDecomposedState* kids[2] = {&zero, &one};
    Frame* out_f[2] = {&c.levels[i][0], &c.levels[i][1]};
    const std::size_t m = f.alive.size();

    // Which terms survive in each child: the state's own projection decided it.
    std::vector<std::size_t> pos[2];  // position in the child, or npos
    constexpr std::size_t npos = ~std::size_t{0};
    for (int b = 0; b < 2; ++b) {
      out_f[b]->alive.clear();
      out_f[b]->r.clear();
      pos[b].assign(m, npos);
    }
    // The node's state holds the terms alive here, in the same order; their
    // own projections decide which survive.
    if (outcomes.size() != m) tarnwell::internal_error("Carried sampling: terms and pairs disagree.");
    for (std::size_t a = 0; a < m; ++a) {
      const int det = outcomes[a];
      for (int b = 0; b < 2; ++b) {
        if (det >= 0 && det != b) continue;
        pos[b][a] = out_f[b]->alive.size();
        out_f[b]->alive.push_back(f.alive[a]);
        out_f[b]->r.push_back(f.r[a] + (det >= 0 ? 0u : 1u));
      }
    }
    for (int b = 0; b < 2; ++b) {
      if (out_f[b]->alive.size() != kids[b]->terms.size()) {
        tarnwell::internal_error("Carried sampling: surviving terms disagree.");
      }
      const std::size_t mb = out_f[b]->alive.size();
      const std::size_t np = mb < 2 ? 0 : mb * (mb - 1) / 2;
      if (out_f[b]->pairs.size() < np) out_f[b]->pairs.resize(np);
    }

    for (std::size_t a = 0; a < m; ++a) {
      const SignedPauli& p = c.paulis[f.alive[a]][i];
      for (std::size_t bb = a + 1; bb < m; ++bb) {
        PairSlot& src = f.pairs[tri(a, bb, m)];
        PairSlot* dst[2] = {nullptr, nullptr};
        for (int b = 0; b < 2; ++b) {
          if (pos[b][a] != npos && pos[b][bb] != npos) {
            dst[b] = &out_f[b]->pairs[tri(pos[b][a], pos[b][bb], out_f[b]->alive.size())];
          }
        }
        if (!dst[0] && !dst[1]) continue;
        if (!src.nonzero) {
          for (auto* d : dst)
            if (d) d->nonzero = false;
          continue;
        }
        const auto act = tarnwell::pauli_action(src.form, p, c.u);
        if (act.random) {
          // Both children take the form; the second takes the parent's storage.
          for (int b = 0; b < 2; ++b) {
            if (!dst[b]) continue;
            const bool last = b == 1 || !dst[1];
            if (last) {
              std::swap(dst[b]->form, src.form);
            } else {
              dst[b]->form = src.form;
            }
            if (auto st = tarnwell::apply_random_projection(dst[b]->form, act, c.u, b == 1); !st) {
              tarnwell::internal_error("Carried sampling: resolution failed.");
            }
            dst[b]->nonzero = true;
            dst[b]->k = src.k + 1;
          }
        } else {
          for (int b = 0; b < 2; ++b) {
            if (!dst[b]) continue;
            if (act.minus_one == (b == 1)) {
              std::swap(dst[b]->form, src.form);
              dst[b]->nonzero = true;
              dst[b]->k = src.k;
            } else {
              dst[b]->nonzero = false;
            }
          }
        }
      }
    }

    double* s_out[2] = {&s0, &s1};
    for (int b = 0; b < 2; ++b) {
      const Frame& g = *out_f[b];
      const StabilizerDecomposedState& st = *kids[b];
      const std::size_t mb = g.alive.size();
      double sum = 0.0;
      for (std::size_t a = 0; a < mb; ++a) {
        sum += self_overlap(st.terms[a]).re * squared_modulus(st.coefficients[a]);
        const InnerProductPlan& plan = c.plans[g.alive[a]];
        for (std::size_t bb = a + 1; bb < mb; ++bb) {
          const PairSlot& slot = g.pairs[tri(a, bb, mb)];
          Complex cv{0.0, 0.0};
          if (slot.nonzero) {
            if (const auto z = slot.form.zero_overlap()) {
              const int64_t h = static_cast<int64_t>(z->second) + static_cast<int64_t>(slot.k) -
                                static_cast<int64_t>(g.r[a]) - static_cast<int64_t>(g.r[bb]);
              if (h < 0) tarnwell::internal_error("Carried sampling: overlap above one.");
              const uint8_t diff = static_cast<uint8_t>((z->first + 8 - plan.left_phase()) & 7);
              const double mag = std::exp2(-0.5 * static_cast<double>(h));
              const double theta = static_cast<double>(diff) * kQuarterPi;
              cv = Complex{mag * std::cos(theta), mag * std::sin(theta)};
            }
          }
          const Complex w = cmul(tarnwell::conj(st.terms[a].omega), st.terms[bb].omega);
          const Complex y = cmul(w, cv);
          sum += 2.0 * real_of_product(y, pair_weight(st.coefficients[a], st.coefficients[bb]));
        }
      }
      *s_out[b] = abs_squared(st.global_factor) * sum;
    }
  }

  // `state` is the node's state. A child node owns its copy (`owned` points at
  // it) and hands it on instead of copying it again; the root only reads the
  // caller's state. `frame` is the node's carried pairs, if any.
  Status run(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, std::size_t i, uint64_t shots,
             Mask mask, Frame* frame) {
    if (shots == 0) return {};
    if (i == order.size()) {
      out.emplace_back(mask, shots);
      return {};
    }
    const auto [q, j] = order[i];

    const bool carried = frame != nullptr && carry != nullptr && i + 1 <= carry->max_depth;
    std::vector<int> outcomes;
    if (carried) {
      // Read before `one` may take over the node's state.
      outcomes.reserve(state.terms.size());
      for (const auto& t : state.terms) {
        const auto det = t.deterministic_outcome(q);
        if (!det) tarnwell::internal_error("Carried sampling: projection check failed.");
        outcomes.push_back(det->has_value() ? (**det ? 1 : 0) : -1);
      }
    }

    StabilizerDecomposedState zero = state.clone();
    StabilizerDecomposedState one = owned ? std::move(*owned) : state.clone();
    auto p0 = zero.project_unnormalized(q, false);
    auto p1 = one.project_unnormalized(q, true);
    if (!p0 && !p1) tarnwell::internal_error("internal error: entered unreachable code: Both projections failed in sampling.");
    if (!p0) return p0;
    if (!p1) return p1;

    double s0 = 0.0, s1 = 0.0;
    if (carried) {
      carried_norms(*frame, i, outcomes, zero, one, s0, s1);
    } else {
      auto n0 = zero.norm_squared();
      if (!n0) return std::unexpected(std::move(n0.error()));
      auto n1 = one.norm_squared();
      if (!n1) return std::unexpected(std::move(n1.error()));
      s0 = *n0;
      s1 = *n1;
    }
    if (trace) trace->emplace_back(s0, s1);

    // Clamped so that a NaN survives and is refused below.
    double p = s0 / (s0 + s1);
    if (p < 0.0) p = 0.0;
    if (p > 1.0) p = 1.0;
    if (!(p >= 0.0)) return std::unexpected(Error::binomial(BinomialError::ProbabilityNegativeOrNaN));

    auto k = binomial(shots, p, rng);
    if (!k) return std::unexpected(Error::binomial(k.error()));

    if (*k > 0) {
      if (auto st = zero.discard(q); !st) return st;
      Frame* f0 = carried ? &carry->levels[i][0] : nullptr;
      if (auto st = run(zero, &zero, i + 1, *k, mask, f0); !st) return st;
    }
    if (shots - *k > 0) {
      if (auto st = one.apply_x(q); !st) return st;
      if (auto st = one.discard(q); !st) return st;
      Frame* f1 = carried ? &carry->levels[i][1] : nullptr;
      if (auto st = run(one, &one, i + 1, shots - *k, mask | (Mask{1} << j), f1); !st) return st;
    }
    return {};
  }
};

template <class Mask>
std::vector<bool> mask_to_bits(Mask mask, std::size_t length) {
  std::vector<bool> bits(length);
  for (std::size_t j = 0; j < length; ++j) bits[j] = ((mask >> j) & Mask{1}) != 0;
  return bits;
}

template <class Mask>
Result<SampleCounts> sample_with(const StabilizerDecomposedState& state, const Order& order, std::size_t length,
                                 uint64_t shots, ChaChaRng& rng, NodeNorms* trace, Carry* carry) {
  Sampler<Mask> sampler{order, rng, {}, trace, carry};
  Frame* root = carry ? &carry->root : nullptr;
  if (auto st = sampler.run(state, nullptr, 0, shots, Mask{0}, root); !st) return std::unexpected(std::move(st.error()));
  SampleCounts counts;
  counts.reserve(sampler.out.size());
  for (const auto& [mask, count] : sampler.out) counts.emplace_back(mask_to_bits(mask, length), count);
  return counts;
}

// Root forms: every pair (i, j), i < j, starts as W_i t_j. nullopt when the
// state's shape is unusual (then every node uses squared norms).
std::optional<Carry> build_carry(const StabilizerDecomposedState& state, const Order& order, uint64_t budget) {
  const std::size_t L = state.terms.size();
  const uint64_t n = state.num_qubits;
  if (state.coefficients.size() != L || n == 0) return std::nullopt;
  for (const auto& t : state.terms) {
    if (t.num_qubits != n) return std::nullopt;
  }
  const uint64_t words = (n + 63) / 64;
  // One form: G, F, M, v, s, gamma, and the bookkeeping of its vectors.
  const long double form_bytes = 3.0L * n * words * 8 + 2.0L * words * 8 + n + sizeof(PairSlot) + 8 * 32;
  const long double pairs = L < 2 ? 0.0L : 0.5L * L * (L - 1);
  const long double fixed = static_cast<long double>(L) * (3.0L * n * n + 8.0L * n) * sizeof(InnerProductPlan::Step) +
                            static_cast<long double>(L) * order.size() * (2.0L * words * 8 + 64);
  const long double frame = pairs * form_bytes + L * 16.0L + 64;
  if (fixed + frame > static_cast<long double>(budget)) return std::nullopt;
  // The root frame and two per level.
  const long double room = (static_cast<long double>(budget) - fixed - frame) / (2.0L * frame);
  const std::size_t depth = static_cast<std::size_t>(std::min<long double>(room, order.size()));
  if (depth == 0) return std::nullopt;

  Carry c;
  c.max_depth = depth;
  c.levels.resize(depth);
  c.u = tarnwell::BitVector(n);
  c.plans.reserve(L);
  for (const auto& t : state.terms) c.plans.emplace_back(t);
  c.paulis.resize(L);
  for (std::size_t i = 0; i < L; ++i) {
    c.paulis[i].reserve(order.size());
    for (const auto& [q, pos] : order) {
      SignedPauli p = SignedPauli::z_on(n, q);
      tarnwell::conjugate_by_steps(p, c.plans[i].steps());
      c.paulis[i].push_back(std::move(p));
    }
  }
  c.root.alive.resize(L);
  c.root.r.assign(L, 0);
  for (std::size_t i = 0; i < L; ++i) c.root.alive[i] = i;
  c.root.pairs.resize(static_cast<std::size_t>(pairs));
  for (std::size_t i = 0; i < L; ++i) {
    for (std::size_t j = i + 1; j < L; ++j) {
      PairSlot& slot = c.root.pairs[tri(i, j, L)];
      slot.form = state.terms[j];
      if (auto st = c.plans[i].replay(slot.form); !st) return std::nullopt;
      slot.nonzero = true;
      slot.k = 0;
    }
  }
  return c;
}

Result<SampleCounts> sample_impl(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                 uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace, bool use_carry,
                                 uint64_t budget_bytes) {
  if (auto st = validate_qubit_indices(state.num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);

  Order order;
  order.reserve(qargs.size());
  for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
  // Highest index first: discarding it never renumbers a qubit still to come.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  const std::size_t length = qargs.size();
  if (length > 128) return std::unexpected(Error::sampling_too_many_qubits());

  std::optional<Carry> carry;
  if (use_carry && shots > 0 && validate_qubit_indices(state.num_qubits, qargs)) {
    carry = build_carry(state, order, budget_bytes);
  }
  Carry* cp = carry ? &*carry : nullptr;

  if (length <= 32) return sample_with<uint32_t>(state, order, length, shots, rng, trace, cp);
  if (length <= 64) return sample_with<uint64_t>(state, order, length, shots, rng, trace, cp);
  return sample_with<unsigned __int128>(state, order, length, shots, rng, trace, cp);
}

}  // namespace

Result<SampleCounts> sample_by_norms(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                     uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace) {
  return sample_impl(state, qargs, shots, seed, trace, false, 0);
}

Result<SampleCounts> sample_carried(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                    uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace,
                                    uint64_t budget_bytes) {
  return sample_impl(state, qargs, shots, seed, trace, true, budget_bytes);
}

Result<SampleCounts> StabilizerDecomposedState::sample(const std::vector<uint64_t>& qargs, uint64_t shots,
                                                       const tarnwell::Seed& seed) const {
  return sample_carried(*this, qargs, shots, seed);
}

}  // namespace velumox
