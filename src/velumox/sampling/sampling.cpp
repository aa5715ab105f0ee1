// Measurement and shot sampling of a decomposed state.
//
// Probabilities are squared norms of projected copies. measure collapses the
// state qubit by qubit; sample splits the shots over the two outcomes of each
// requested qubit with one binomial draw, so its cost follows the number of
// distinct outcomes, not the number of shots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"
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

// (qubit, position in the caller's list), highest qubit first.
using Order = std::vector<std::pair<uint64_t, std::size_t>>;

template <class Mask>
struct Sampler {
  const Order& order;
  ChaChaRng& rng;
  std::vector<std::pair<Mask, uint64_t>> out;

  // `state` is the node's state. A child node owns its copy (`owned` points at
  // it) and hands it on instead of copying it again; the root only reads the
  // caller's state.
  Status run(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, std::size_t i, uint64_t shots,
             Mask mask) {
    if (shots == 0) return {};
    if (i == order.size()) {
      out.emplace_back(mask, shots);
      return {};
    }
    const auto [q, j] = order[i];

    StabilizerDecomposedState zero = state.clone();
    StabilizerDecomposedState one = owned ? std::move(*owned) : state.clone();
    auto p0 = zero.project_unnormalized(q, false);
    auto p1 = one.project_unnormalized(q, true);
    if (!p0 && !p1) tarnwell::internal_error("internal error: entered unreachable code: Both projections failed in sampling.");
    if (!p0) return p0;
    if (!p1) return p1;

    auto s0 = zero.norm_squared();
    if (!s0) return std::unexpected(std::move(s0.error()));
    auto s1 = one.norm_squared();
    if (!s1) return std::unexpected(std::move(s1.error()));

    // Clamped so that a NaN survives and is refused below.
    double p = *s0 / (*s0 + *s1);
    if (p < 0.0) p = 0.0;
    if (p > 1.0) p = 1.0;
    if (!(p >= 0.0)) return std::unexpected(Error::binomial(BinomialError::ProbabilityNegativeOrNaN));

    auto k = binomial(shots, p, rng);
    if (!k) return std::unexpected(Error::binomial(k.error()));

    if (*k > 0) {
      if (auto st = zero.discard(q); !st) return st;
      if (auto st = run(zero, &zero, i + 1, *k, mask); !st) return st;
    }
    if (shots - *k > 0) {
      if (auto st = one.apply_x(q); !st) return st;
      if (auto st = one.discard(q); !st) return st;
      if (auto st = run(one, &one, i + 1, shots - *k, mask | (Mask{1} << j)); !st) return st;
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
                                 uint64_t shots, ChaChaRng& rng) {
  Sampler<Mask> sampler{order, rng, {}};
  if (auto st = sampler.run(state, nullptr, 0, shots, Mask{0}); !st) return std::unexpected(std::move(st.error()));
  SampleCounts counts;
  counts.reserve(sampler.out.size());
  for (const auto& [mask, count] : sampler.out) counts.emplace_back(mask_to_bits(mask, length), count);
  return counts;
}

}  // namespace

Result<SampleCounts> StabilizerDecomposedState::sample(const std::vector<uint64_t>& qargs, uint64_t shots,
                                                       const tarnwell::Seed& seed) const {
  if (auto st = validate_qubit_indices(num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);

  Order order;
  order.reserve(qargs.size());
  for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
  // Highest index first: discarding it never renumbers a qubit still to come.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  const std::size_t length = qargs.size();
  if (length <= 32) return sample_with<uint32_t>(*this, order, length, shots, rng);
  if (length <= 64) return sample_with<uint64_t>(*this, order, length, shots, rng);
  if (length <= 128) return sample_with<unsigned __int128>(*this, order, length, shots, rng);
  return std::unexpected(Error::sampling_too_many_qubits());
}

}  // namespace velumox
