// Seeded outputs of the simulator recorded as hashes, so that a change of
// speed can show every form, number, sample and measurement stays bit for bit
// what it was. Each case hashes the exact bytes of its results (FNV-1a, doubles
// by their bit patterns, bits read one by one so the storage layout does not
// matter). Run with VELUMOX_GOLDEN_PRINT=1 to print the table anew; a row is
// changed only together with a deliberate change of results.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tarnwell/form/ch_form.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace {

using tarnwell::ChFormState;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using tarnwell::PauliOperator;
using velumox::Circuit;
using velumox::StabilizerDecomposedState;

// Independent of every generator of the project, so the inputs cannot move.
struct SplitMix {
  uint64_t x;
  // Each call advances the state by a fixed increment and then mixes it with shifts and
  // multiplies; the output depends only on the starting seed and the number of calls.
  uint64_t next() {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces modulo n, so n must be nonzero; callers that draw a second, distinct operand pass n−1
  // and need n ≥ 2.
  uint64_t below(uint64_t n) { return next() % n; }
};

// An integer seed as the module turns it into a key: little-endian in the
// first eight bytes, the rest zero.
tarnwell::Seed seed_of(uint64_t v) {
  // The key starts zeroed, so bytes 8 onward stay zero and only the low eight bytes carry the
  // integer.
  tarnwell::SeedBytes key{};
  for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(v >> (8 * i));
  return key;
}

struct Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  // Each byte is XORed in before the multiply; the order of bytes therefore matters, and every row
  // depends on the whole sequence fed into it.
  void byte(uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // Feeds the integer low byte first, matching how `seed_of` lays out its bytes.
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Hashing the bit pattern tells apart values that compare equal, such as 0.0 and −0.0, so any
  // change to a computed double changes the row.
  void f64(double d) { u64(std::bit_cast<uint64_t>(d)); }
  void c(tarnwell::Complex z) {
    f64(z.re);
    f64(z.im);
  }
  // The length goes in first, so [0] and [0, 0] hash differently.
  void bits(const std::vector<bool>& b) {
    u64(b.size());
    for (bool x : b) byte(x);
  }
  // Dimensions are hashed before the entries, and entries are read one at a time through `get`, so
  // how the rows are packed into words does not affect the result.
  void matrix(const tarnwell::BitMatrix& m) {
    u64(m.rows());
    u64(m.cols());
    for (uint64_t r = 0; r < m.rows(); ++r)
      for (uint64_t c = 0; c < m.cols(); ++c) byte(m.get(r, c));
  }
  void vec(const tarnwell::BitVector& v) {
    u64(v.size());
    for (uint64_t k = 0; k < v.size(); ++k) byte(v.get(k));
  }
  // Covers every field of the form, in a fixed order; reordering these lines would change every
  // recorded forms row.
  void form(const ChFormState& f) {
    u64(f.num_qubits);
    matrix(f.G);
    matrix(f.F);
    matrix(f.M);
    u64(f.gamma.size());
    for (uint8_t g : f.gamma) byte(g);
    vec(f.v);
    vec(f.s);
    c(f.omega);
    byte(f.phase);
  }
  // The term count is written twice, once before the forms and once before the coefficients, so
  // each block is self-delimiting.
  void state(const StabilizerDecomposedState& s) {
    u64(s.num_qubits);
    c(s.global_factor);
    u64(s.terms.size());
    for (const auto& t : s.terms) form(t.form);
    u64(s.terms.size());
    for (const auto& t : s.terms) {
      byte(t.coefficient.nonzero);
      byte(t.coefficient.phase);
      // The signed exponent is hashed as its two's-complement bit pattern.
      u64(static_cast<uint64_t>(t.coefficient.exponent));
    }
  }
};

// Unwraps a result, or records the error text and aborts. Aborting, rather than returning, keeps
// the lazily built state table from holding a half-built entry.
template <class R>
auto must(R&& r, const std::string& what) {
  if (!r) {
    ADD_FAILURE() << what << ": " << r.error().to_string();
    std::abort();
  }
  return std::move(*r);
}

// Same as `must`, for calls that report only success or failure.
template <class S>
void ok(const S& s, const std::string& what) {
  if (!s) {
    ADD_FAILURE() << what << ": " << s.error().to_string();
    std::abort();
  }
}

// A uniformly random Clifford, then `t` rounds of H and T (or Tdg) on a random
// qubit followed by three random Clifford gates of any kind, then a second
// random Clifford.
Circuit clifford_t_circuit(uint64_t n, unsigned t, uint64_t seed) {
  // The leading and trailing Cliffords come from the library's own seeded generator, so their
  // seeds (seed and seed + 1000) are part of each row's identity.
  Circuit c = Circuit::random_clifford(n, seed_of(seed)).value();
  SplitMix rng{seed};
  // Each round puts one T or Tdg on a random qubit, so t counts the non-Clifford gates; the state
  // ranks listed above `kStates` grow with it.
  for (unsigned k = 0; k < t; ++k) {
    const uint64_t q = rng.below(n);
    c.apply_h(q);
    if (rng.next() & 1) c.apply_t(q);
    else c.apply_tdg(q);
    for (int g = 0; g < 3; ++g) {
      const uint64_t a = rng.below(n);
      // Drawing b from n−1 values and shifting past a keeps the operands distinct, which needs n ≥
      // 2; every circuit case has n ≥ 3.
      uint64_t b = rng.below(n - 1);
      if (b >= a) ++b;
      // The kind is drawn from 0..10, covering all eleven Clifford kinds, including two-qubit
      // ones, at every step.
      c.apply_gate(velumox::Gate::from_clifford_gate(CliffordGate{static_cast<CliffordKind>(rng.below(11)), a, b}));
    }
  }
  c.append(Circuit::random_clifford(n, seed_of(seed + 1000)).value());
  return c;
}

// A graph state on a line with T gates on every third qubit from 0 (t of
// them): low-weight Paulis then have expectation values other than zero.
Circuit graph_t_circuit(uint64_t n, unsigned t) {
  Circuit c(n);
  for (uint64_t q = 0; q < n; ++q) c.apply_h(q);
  for (uint64_t q = 0; q + 1 < n; ++q) c.apply_cz(q, q + 1);
  // T lands on qubits 0, 3, …, 3(t−1); every graph case keeps 3(t−1) below n (with n = 66 and t =
  // 4, the last is qubit 9).
  for (unsigned k = 0; k < t; ++k) c.apply_t(3 * k);
  c.apply_s(1);
  c.apply_sqrt_x(n - 1);
  return c;
}

struct StateCase {
  const char* name;
  uint64_t n;
  unsigned t;
  uint64_t seed;  // 0: the graph state
};

// Ranks 1 (no T) and 2, 4, 6, 12, 18, 36, 108, 162, 324.
const StateCase kStates[] = {
    {"n3_t0", 3, 0, 1},      {"n20_t0", 20, 0, 2},    {"n64_t0", 64, 0, 3},    {"n100_t0", 100, 0, 4},
    {"n130_t0", 130, 0, 5},  {"n10_t1", 10, 1, 6},    {"n10_t2", 10, 2, 16},   {"n12_t3", 12, 3, 7},
    {"n12_t5", 12, 5, 8},    {"n20_t7", 20, 7, 9},    {"n20_t9", 20, 9, 10},   {"n30_t11", 30, 11, 11},
    {"n16_t15", 16, 15, 12}, {"n12_t18", 12, 18, 13}, {"n10_t19", 10, 19, 14}, {"n40_t3", 40, 3, 18},
    {"n70_t4", 70, 4, 15},   {"n130_t3", 130, 3, 17}, {"graph_n12_t3", 12, 3, 0}, {"graph_n66_t4", 66, 4, 0},
    {"graph_n130_t0", 130, 0, 0},
};

const std::vector<StabilizerDecomposedState>& states() {
  // Built once, on first use, in the order of `kStates`; `state_named` and the tests index it by
  // that same position.
  static const std::vector<StabilizerDecomposedState> all = [] {
    std::vector<StabilizerDecomposedState> v;
    for (const auto& c : kStates)
      v.push_back(must(StabilizerDecomposedState::from_circuit(c.seed ? clifford_t_circuit(c.n, c.t, c.seed)
                                                                     : graph_t_circuit(c.n, c.t)),
                       c.name));
    return v;
  }();
  return all;
}

const StabilizerDecomposedState& state_named(const std::string& name) {
  for (std::size_t k = 0; k < std::size(kStates); ++k)
    if (name == kStates[k].name) return states()[k];
  // An unknown name aborts, so a typo in a case table stops the run instead of reading another
  // state.
  std::abort();
}

// `count` distinct qubits below n in a seeded order (count == n gives a permutation).
std::vector<uint64_t> pick_qubits(uint64_t n, uint64_t count, uint64_t seed) {
  std::vector<uint64_t> all(n);
  for (uint64_t k = 0; k < n; ++k) all[k] = k;
  SplitMix rng{seed};
  // A partial Fisher–Yates shuffle: step k swaps position k with a random one from k to n−1. For n
  // = 4, count = 2, draws 2 then 0 give [2, 1, 0, 3] and then [2, 1], which is resized to the
  // first two picks.
  for (uint64_t k = 0; k < count; ++k) std::swap(all[k], all[k + rng.below(n - k)]);
  all.resize(count);
  return all;
}

tarnwell::PauliString dense_pauli(uint64_t n, uint64_t seed) {
  SplitMix rng{seed};
  std::vector<PauliOperator> ops(n);
  // Each position draws one of the four operator values 0..3.
  for (auto& o : ops) o = static_cast<PauliOperator>(rng.below(4));
  return tarnwell::PauliString::dense(std::move(ops));
}

tarnwell::PauliString sparse_pauli(uint64_t n, uint64_t terms, uint64_t seed) {
  SplitMix rng{seed};
  std::vector<std::pair<uint64_t, PauliOperator>> t;
  // Operators are drawn as 1..3, skipping the enumerator with value 0. Qubit order follows
  // `pick_qubits` with the same seed, which runs a separate SplitMix from `rng`.
  for (uint64_t q : pick_qubits(n, terms, seed)) t.emplace_back(q, static_cast<PauliOperator>(1 + rng.below(3)));
  return tarnwell::PauliString::sparse(std::move(t));
}

using Table = std::vector<std::pair<std::string, uint64_t>>;

// Compares computed rows with recorded ones, or prints them when asked.
void check_table(const char* group, const Table& got, const std::map<std::string, uint64_t>& want) {
  // In print mode, rows are written as initialiser lines ready to paste into the table, and
  // nothing is compared.
  if (const char* p = std::getenv("VELUMOX_GOLDEN_PRINT"); p && std::string(p) == "1") {
    std::printf("// %s\n", group);
    for (const auto& [name, h] : got) std::printf("    {\"%s\", 0x%016llxull},\n", name.c_str(), static_cast<unsigned long long>(h));
    return;
  }
  // A recorded row that is never computed shows up only as a size mismatch; a computed row without
  // a record fails by name.
  EXPECT_EQ(got.size(), want.size()) << group << ": computed and recorded rows differ in number";
  for (const auto& [name, h] : got) {
    const auto it = want.find(name);
    if (it == want.end()) {
      ADD_FAILURE() << group << ": no recorded row " << name;
      continue;
    }
    EXPECT_EQ(h, it->second) << group << ": " << name;
  }
}

std::string hex(double d) {
  char buf[64];
  // `%a` prints the exact binary value in hexadecimal, so the printed literal reads back to the
  // same double.
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// ---------------------------------------------------------------------------
// Compiled states and their read-outs.

const std::map<std::string, uint64_t> kStateRows = {
    {"n3_t0/forms", 0xb93f1b1b3eb377c7ull},
    {"n3_t0/norm", 0x2be2cbea19a827c5ull},
    {"n3_t0/exp_value", 0x0243cfa845185aa5ull},
    {"n3_t0/statevector", 0xe1d01946cb74dd65ull},
    {"n3_t0/project", 0x9411e7986cad4b61ull},
    {"n20_t0/forms", 0x838f7f5ac42c8d9eull},
    {"n20_t0/norm", 0x2be2cbea19a827c5ull},
    {"n20_t0/exp_value", 0xa4ca53d582377be5ull},
    {"n20_t0/project", 0x919cc2bd35d9e761ull},
    {"n64_t0/forms", 0xd329d343412f1cbfull},
    {"n64_t0/norm", 0x2be2cbea19a827c5ull},
    {"n64_t0/exp_value", 0xa4ca53d582377be5ull},
    {"n64_t0/project", 0x52d46189ecad40b1ull},
    {"n100_t0/forms", 0xbe480cbf20c6d803ull},
    {"n100_t0/norm", 0x2be2cbea19a827c5ull},
    {"n100_t0/exp_value", 0xa4ca53d582377be5ull},
    {"n100_t0/project", 0x38c5aee24ae14b4full},
    {"n130_t0/forms", 0x37d55c777db508a4ull},
    {"n130_t0/norm", 0x2be2cbea19a827c5ull},
    {"n130_t0/exp_value", 0xa4ca53d582377be5ull},
    {"n130_t0/project", 0x55be004e4d90525bull},
    {"n10_t1/forms", 0xaf735067c8780f3cull},
    {"n10_t1/norm", 0x2be2cbea19a827c5ull},
    {"n10_t1/exp_value", 0xa4ca53d582377be5ull},
    {"n10_t1/statevector", 0x90858e6a4eb93d35ull},
    {"n10_t1/project", 0xd2b78ada56cddbf9ull},
    {"n10_t2/forms", 0xd262b8c5716727b8ull},
    {"n10_t2/norm", 0x2be2cbea19a827c5ull},
    {"n10_t2/exp_value", 0xa4ca53d582377be5ull},
    {"n10_t2/statevector", 0x3764616753d96585ull},
    {"n10_t2/project", 0xb8dc1f3d99ec34abull},
    {"n12_t3/forms", 0x8a8a7ed66730c6b7ull},
    {"n12_t3/norm", 0x2be2cbea19a827c5ull},
    {"n12_t3/exp_value", 0xa4ca53d582377be5ull},
    {"n12_t3/statevector", 0x2ff9759900f18535ull},
    {"n12_t3/project", 0xf78ddeae070f8861ull},
    {"n12_t5/forms", 0x5049e4963a5f1265ull},
    {"n12_t5/norm", 0x2be2cbea19a827c5ull},
    {"n12_t5/exp_value", 0xa4ca53d582377be5ull},
    {"n12_t5/statevector", 0xf3efdf1833ee0a05ull},
    {"n12_t5/project", 0x1dc826a6829d1fa9ull},
    {"n20_t7/forms", 0x2716bc98f6daa0e0ull},
    {"n20_t7/norm", 0x2be2cbea19a827c5ull},
    {"n20_t7/exp_value", 0xa4ca53d582377be5ull},
    {"n20_t7/project", 0xe12e2ea0295e138dull},
    {"n20_t9/forms", 0x00dd0a22c096ee3full},
    {"n20_t9/norm", 0x2be2cbea19a827c5ull},
    {"n20_t9/exp_value", 0xa4ca53d582377be5ull},
    {"n20_t9/project", 0x9d23cec7f0152f67ull},
    {"n30_t11/forms", 0xf6ce8c3721aee18bull},
    {"n30_t11/norm", 0x2be2cbea19a827c5ull},
    {"n30_t11/exp_value", 0xa4ca53d582377be5ull},
    {"n30_t11/project", 0xd65bd56bcc5e8ccdull},
    {"n16_t15/forms", 0x5367e2b8be33b09eull},
    {"n16_t15/norm", 0x2be2cbea19a827c5ull},
    {"n16_t15/exp_value", 0x27a3e8ab3b588f06ull},
    {"n16_t15/project", 0x404252e725bf8bf8ull},
    {"n12_t18/forms", 0x7a69037043ce4584ull},
    {"n12_t18/norm", 0x012216879f8e3071ull},
    {"n12_t18/exp_value", 0x3d9c0b9e9d690398ull},
    {"n12_t18/statevector", 0x45c1fc20da9f699eull},
    {"n12_t18/project", 0x50c6a921ccdde791ull},
    {"n10_t19/forms", 0x963f68bb399f3f73ull},
    {"n10_t19/norm", 0x26f4b43c189e8fbaull},
    {"n10_t19/exp_value", 0xe61c406de10f8452ull},
    {"n10_t19/statevector", 0x817e23857cee8e72ull},
    {"n10_t19/project", 0x6d45d14c14e423afull},
    {"n40_t3/forms", 0x84d5edf5f4592b9dull},
    {"n40_t3/norm", 0x2be2cbea19a827c5ull},
    {"n40_t3/exp_value", 0xa4ca53d582377be5ull},
    {"n40_t3/project", 0xea6002ca87f1aac3ull},
    {"n70_t4/forms", 0x24781796f1a4ed1full},
    {"n70_t4/norm", 0x2be2cbea19a827c5ull},
    {"n70_t4/exp_value", 0xa4ca53d582377be5ull},
    {"n70_t4/project", 0xfcc4a5b99604c9ddull},
    {"n130_t3/forms", 0x49f7d87aaaf6aff9ull},
    {"n130_t3/norm", 0x2be2cbea19a827c5ull},
    {"n130_t3/exp_value", 0xa4ca53d582377be5ull},
    {"n130_t3/project", 0xdd56ca2c8e79e037ull},
    {"graph_n12_t3/forms", 0x040f101c135e851eull},
    {"graph_n12_t3/norm", 0x2be2cbea19a827c5ull},
    {"graph_n12_t3/exp_value", 0x64ade8cfdf7d873dull},
    {"graph_n12_t3/statevector", 0xbb6eb7ab4c8ffaa5ull},
    {"graph_n12_t3/project", 0xce5c5cacb4266258ull},
    {"graph_n66_t4/forms", 0x80ca7762a357efa4ull},
    {"graph_n66_t4/norm", 0x2be2cbea19a827c5ull},
    {"graph_n66_t4/exp_value", 0xe2bae702352e5421ull},
    {"graph_n66_t4/project", 0x86cc534b4bc7931dull},
    {"graph_n130_t0/forms", 0xcc3b3fa8c633ef6full},
    {"graph_n130_t0/norm", 0x2be2cbea19a827c5ull},
    {"graph_n130_t0/exp_value", 0x02aa744986bdaf65ull},
    {"graph_n130_t0/project", 0x893aa7939edd3093ull},
    {"inner_product/n20_t0/n20_t7", 0x5bbe7b02f103145aull},
    {"inner_product/n20_t7/n20_t9", 0xf508af4adee28e00ull},
    {"inner_product/n20_t9/n20_t9", 0x2cf5ceea1a9195e5ull},
    {"inner_product/n10_t1/n10_t2", 0x88201fb960ff6465ull},
    {"inner_product/n12_t3/n12_t5", 0xdee38146ea3f8041ull},
    {"inner_product/n12_t5/n12_t3", 0x9c6c300ed68fe261ull},
    {"inner_product/n130_t0/n130_t3", 0x71cbd3da9de0c4d6ull},
    {"inner_product/n16_t15/n16_t15", 0x69701c070d66bf87ull},
};

TEST(GoldenOutputs, CompiledStatesAndReadOuts) {
  Table got;
  for (std::size_t k = 0; k < std::size(kStates); ++k) {
    const auto& c = kStates[k];
    const auto& s = states()[k];
    const std::string base = c.name;
    Hash forms;
    forms.state(s);
    got.emplace_back(base + "/forms", forms.h);

    Hash norm;
    // Both the squared norm and the norm go into one row, so a change in either shows.
    norm.f64(must(s.norm_squared(), base));
    norm.f64(must(s.norm(), base));
    got.emplace_back(base + "/norm", norm.h);

    Hash ev;
    // Three dense Paulis, with seeds seed·10 + j, followed by sparse ones with 1, 2 and up to 5
    // qubits, so both Pauli encodings are exercised on every state.
    for (uint64_t j = 0; j < 3; ++j) ev.f64(must(s.exp_value(dense_pauli(c.n, c.seed * 10 + j)), base));
    for (uint64_t terms : {uint64_t{1}, uint64_t{2}, std::min<uint64_t>(c.n, 5)})
      ev.f64(must(s.exp_value(sparse_pauli(c.n, terms, c.seed * 10 + terms)), base));
    // The graph state's stabilizers X_i Z_(i-1) Z_(i+1), sparse and dense.
    for (uint64_t i : {uint64_t{1}, uint64_t{3}, c.n / 2, c.n - 2}) {
      // Skips i where i+1 would fall outside the register; for n = 3 only i = 1 is used (with i =
      // 1 appearing up to three times), and i ≥ 1 always holds, so i−1 is valid.
      if (i + 1 >= c.n) continue;
      ev.f64(must(s.exp_value(tarnwell::PauliString::sparse(
                      {{i - 1, PauliOperator::Z}, {i, PauliOperator::X}, {i + 1, PauliOperator::Z}})),
                  base));
      // The dense Pauli starts as all I, and only the three positions around i are set.
      std::vector<PauliOperator> ops(c.n, PauliOperator::I);
      ops[i - 1] = ops[i + 1] = PauliOperator::Z;
      ops[i] = PauliOperator::Y;
      ev.f64(must(s.exp_value(tarnwell::PauliString::dense(std::move(ops))), base));
    }
    got.emplace_back(base + "/exp_value", ev.h);

    // The statevector has 2^n entries, so it is read only for n ≤ 12; the recorded table has
    // statevector rows only for those cases.
    if (c.n <= 12) {
      Hash sv;
      for (const auto& a : must(s.to_statevector(), base)) sv.c(a);
      got.emplace_back(base + "/statevector", sv.h);
    }

    Hash proj;
    for (bool outcome : {false, true}) {
      auto p = s;
      // Normalised projection can fail, for example on a zero-norm result, so its success flag is
      // hashed and its state only on success.
      const auto st = p.project_normalized(c.seed % c.n, outcome);
      proj.byte(st.has_value());
      if (st) proj.state(p);
      auto u = s;
      // Unnormalized projection is expected to succeed on a different qubit, (seed + 1) mod n, and
      // its state is always hashed.
      ok(u.project_unnormalized((c.seed + 1) % c.n, outcome), base);
      proj.state(u);
    }
    got.emplace_back(base + "/project", proj.h);
  }

  // Inner products of states of one size (and of a state with itself).
  const std::pair<const char*, const char*> pairs[] = {
      {"n20_t0", "n20_t7"},  {"n20_t7", "n20_t9"}, {"n20_t9", "n20_t9"},   {"n10_t1", "n10_t2"},
      {"n12_t3", "n12_t5"},  {"n12_t5", "n12_t3"}, {"n130_t0", "n130_t3"}, {"n16_t15", "n16_t15"},
  };
  for (const auto& [a, b] : pairs) {
    Hash ip;
    // Inner products are taken only between states of equal qubit count; self-pairs are included,
    // and (n12_t3, n12_t5) is also taken in reverse order.
    ip.c(must(state_named(a).inner_product(state_named(b)), a));
    got.emplace_back(std::string("inner_product/") + a + "/" + b, ip.h);
  }
  check_table("states", got, kStateRows);
}

// ---------------------------------------------------------------------------
// Sampling and measurement.

struct SampleCase {
  const char* state;
  uint64_t measured;  // the qubits measured, in a seeded order
  uint64_t shots;
  uint64_t seed;
};

const SampleCase kSamples[] = {
    {"n3_t0", 1, 1, 0},          {"n3_t0", 3, 1000000, 1},      {"n10_t1", 2, 1000000, 2},
    {"n12_t3", 3, 1000000, 3},   {"n30_t11", 1, 1000000, 4},    {"n30_t11", 2, 1000000, 5},
    {"n20_t7", 10, 1000, 6},     {"n20_t9", 20, 100, 7},        {"n12_t5", 12, 10000, 8},
    {"n10_t19", 2, 100000, 9},   {"n10_t19", 3, 10, 10},       {"n40_t3", 32, 20, 11},
    {"n40_t3", 33, 20, 12},      {"n16_t15", 3, 300, 13},       {"n64_t0", 64, 100, 14},
    {"n70_t4", 64, 20, 15},      {"n70_t4", 65, 20, 16},        {"n100_t0", 65, 100, 17},
    {"n130_t0", 128, 100, 18},   {"n130_t3", 128, 8, 19},       {"n130_t0", 100, 1, 20},
    {"n20_t0", 20, 10000, 21},  {"n20_t0", 7, 1000000, 22},    {"n12_t18", 1, 1, 23},
    {"n20_t9", 3, 1000000, 0xFFFFFFFFFFFFFFFFull}, {"graph_n12_t3", 12, 1000000, 24}, {"graph_n66_t4", 65, 50, 25},
    {"graph_n130_t0", 33, 1000, 26},
};

const std::map<std::string, uint64_t> kSampleRows = {
    {"n3_t0/q1/shots1/seed0/order", 0x95fe43766e62c92dull},
    {"n3_t0/q1/shots1/seed0/sorted", 0x95fe43766e62c92dull},
    {"n3_t0/q3/shots1000000/seed1/order", 0xf5dc0a2e49ab5f15ull},
    {"n3_t0/q3/shots1000000/seed1/sorted", 0x1f62666ed1b1c055ull},
    {"n10_t1/q2/shots1000000/seed2/order", 0x8906df93cb40c2a9ull},
    {"n10_t1/q2/shots1000000/seed2/sorted", 0x8906df93cb40c2a9ull},
    {"n12_t3/q3/shots1000000/seed3/order", 0x4bac801f0a3751ceull},
    {"n12_t3/q3/shots1000000/seed3/sorted", 0xcd3c3c7600b2e02eull},
    {"n30_t11/q1/shots1000000/seed4/order", 0x2429d4bd3e100ca9ull},
    {"n30_t11/q1/shots1000000/seed4/sorted", 0x2429d4bd3e100ca9ull},
    {"n30_t11/q2/shots1000000/seed5/order", 0xf790b635c2b20cf5ull},
    {"n30_t11/q2/shots1000000/seed5/sorted", 0x518c7b8349b98f4dull},
    {"n20_t7/q10/shots1000/seed6/order", 0x1d511b70151a5ca8ull},
    {"n20_t7/q10/shots1000/seed6/sorted", 0xdf00fd45f321ce40ull},
    {"n20_t9/q20/shots100/seed7/order", 0x7240ecaf10dd9fe3ull},
    {"n20_t9/q20/shots100/seed7/sorted", 0x73159ef85f983effull},
    {"n12_t5/q12/shots10000/seed8/order", 0x7fe64eac8a9d16ebull},
    {"n12_t5/q12/shots10000/seed8/sorted", 0x0538db6a35cbf91full},
    {"n10_t19/q2/shots100000/seed9/order", 0x7f3920b3b132a29bull},
    {"n10_t19/q2/shots100000/seed9/sorted", 0x122d524f3e3ea84bull},
    {"n10_t19/q3/shots10/seed10/order", 0xcc31f5c03b7b960eull},
    {"n10_t19/q3/shots10/seed10/sorted", 0xbceccc91a43718e0ull},
    {"n40_t3/q32/shots20/seed11/order", 0x0927e11873b6f596ull},
    {"n40_t3/q32/shots20/seed11/sorted", 0x31bc3913668afe3eull},
    {"n40_t3/q33/shots20/seed12/order", 0x393c92f90bdeeae2ull},
    {"n40_t3/q33/shots20/seed12/sorted", 0x055d65e1ae790748ull},
    {"n16_t15/q3/shots300/seed13/order", 0x3b7ba4bea531ff75ull},
    {"n16_t15/q3/shots300/seed13/sorted", 0xd2823bcd37d7faa9ull},
    {"n64_t0/q64/shots100/seed14/order", 0x39394d5477cc7d98ull},
    {"n64_t0/q64/shots100/seed14/sorted", 0xe6c125f6cfd0c418ull},
    {"n70_t4/q64/shots20/seed15/order", 0x60c25e1a07838bcfull},
    {"n70_t4/q64/shots20/seed15/sorted", 0xee3711cea65180bbull},
    {"n70_t4/q65/shots20/seed16/order", 0x013134c6380af6d5ull},
    {"n70_t4/q65/shots20/seed16/sorted", 0x91066e935581bbc7ull},
    {"n100_t0/q65/shots100/seed17/order", 0x940a1ca9932d786dull},
    {"n100_t0/q65/shots100/seed17/sorted", 0xe8d8ed6d90692753ull},
    {"n130_t0/q128/shots100/seed18/order", 0x155a96e8c5643f46ull},
    {"n130_t0/q128/shots100/seed18/sorted", 0x7ccabba391907eeeull},
    {"n130_t3/q128/shots8/seed19/order", 0xa666eda64472349cull},
    {"n130_t3/q128/shots8/seed19/sorted", 0x6ffb8c99914acf80ull},
    {"n130_t0/q100/shots1/seed20/order", 0xd8c65e743d1b86eaull},
    {"n130_t0/q100/shots1/seed20/sorted", 0xd8c65e743d1b86eaull},
    {"n20_t0/q20/shots10000/seed21/order", 0xa1adecc16001ece1ull},
    {"n20_t0/q20/shots10000/seed21/sorted", 0x95db47589695f9c9ull},
    {"n20_t0/q7/shots1000000/seed22/order", 0x4fef58e54985344aull},
    {"n20_t0/q7/shots1000000/seed22/sorted", 0xacbff1f7e22f15d2ull},
    {"n12_t18/q1/shots1/seed23/order", 0xeb730ac1ed1f2afeull},
    {"n12_t18/q1/shots1/seed23/sorted", 0xeb730ac1ed1f2afeull},
    {"n20_t9/q3/shots1000000/seed18446744073709551615/order", 0xc9d98ff30ef7d2dbull},
    {"n20_t9/q3/shots1000000/seed18446744073709551615/sorted", 0x0e855887ba05c189ull},
    {"graph_n12_t3/q12/shots1000000/seed24/order", 0x7e48e3c20b99e79eull},
    {"graph_n12_t3/q12/shots1000000/seed24/sorted", 0x2c8da27bc29bb882ull},
    {"graph_n66_t4/q65/shots50/seed25/order", 0x4ba75a299146a701ull},
    {"graph_n66_t4/q65/shots50/seed25/sorted", 0x2af27a2aec1549d9ull},
    {"graph_n130_t0/q33/shots1000/seed26/order", 0xc2604712ae0521e9ull},
    {"graph_n130_t0/q33/shots1000/seed26/sorted", 0x5a5994a757688385ull},
};

std::string sample_name(const SampleCase& c) {
  return std::string(c.state) + "/q" + std::to_string(c.measured) + "/shots" + std::to_string(c.shots) + "/seed" +
         std::to_string(c.seed);
}

TEST(GoldenOutputs, Samples) {
  Table got;
  for (const auto& c : kSamples) {
    const auto& s = state_named(c.state);
    // Qubit choice uses seed + 77, separate from the sampling seed, so the measured subset and the
    // shot randomness vary independently.
    const auto qargs = pick_qubits(s.num_qubits, c.measured, c.seed + 77);
    auto counts = must(s.sample(qargs, c.shots, seed_of(c.seed)), sample_name(c));
    uint64_t total = 0;
    Hash ordered;
    ordered.u64(counts.size());
    // The first hash follows the order in which counts are returned, so a change that only
    // reorders outcomes shows in `/order` but not in `/sorted`.
    for (const auto& [bits, n] : counts) {
      ordered.bits(bits);
      ordered.u64(n);
      total += n;
    }
    // Every shot must appear in exactly one count.
    EXPECT_EQ(total, c.shots) << sample_name(c);
    // Sorting by bit pattern gives a hash that ignores the returned order; with a single distinct
    // outcome the two rows coincide, as with one shot.
    std::sort(counts.begin(), counts.end());
    Hash sorted;
    sorted.u64(counts.size());
    for (const auto& [bits, n] : counts) {
      sorted.bits(bits);
      sorted.u64(n);
    }
    got.emplace_back(sample_name(c) + "/order", ordered.h);
    got.emplace_back(sample_name(c) + "/sorted", sorted.h);
  }
  check_table("samples", got, kSampleRows);
}

struct MeasureCase {
  const char* state;
  uint64_t measured;  // 0: measure_all
  uint64_t seed;
};

const MeasureCase kMeasures[] = {
    {"n3_t0", 0, 1},    {"n3_t0", 2, 2},    {"n10_t1", 0, 3},   {"n12_t3", 4, 4},     {"n12_t5", 0, 5},
    {"n20_t9", 1, 6},   {"n20_t9", 20, 7},  {"n10_t19", 1, 8},  {"n30_t11", 3, 9},    {"n40_t3", 33, 10},
    {"n64_t0", 0, 11},  {"n70_t4", 65, 12}, {"n130_t0", 0, 13}, {"n130_t3", 40, 14}, {"n16_t15", 1, 15},
    {"graph_n12_t3", 0, 16}, {"graph_n66_t4", 0, 17},
};

const std::map<std::string, uint64_t> kMeasureRows = {
    {"n3_t0/q0/seed1/outcome", 0x01e8a9d429ab4d4dull},
    {"n3_t0/q0/seed1/state", 0x9e2f6999f2666816ull},
    {"n3_t0/q2/seed2/outcome", 0x9b19e4d3279452a9ull},
    {"n3_t0/q2/seed2/state", 0x21140ec96c36391full},
    {"n10_t1/q0/seed3/outcome", 0xf7adc176c866d05bull},
    {"n10_t1/q0/seed3/state", 0xffe2827a2a1bae63ull},
    {"n12_t3/q4/seed4/outcome", 0xe8050c506086e275ull},
    {"n12_t3/q4/seed4/state", 0xaaca0a873ae2d576ull},
    {"n12_t5/q0/seed5/outcome", 0x11e729894495ee54ull},
    {"n12_t5/q0/seed5/state", 0xb78775d36ec4da8aull},
    {"n20_t9/q1/seed6/outcome", 0x529a2ddc8ff5355full},
    {"n20_t9/q1/seed6/state", 0xaad7587212658641ull},
    {"n20_t9/q20/seed7/outcome", 0xd75d088edf1b422eull},
    {"n20_t9/q20/seed7/state", 0xbee0fe3d13b86748ull},
    {"n10_t19/q1/seed8/outcome", 0x529a2cdc8ff533acull},
    {"n10_t19/q1/seed8/state", 0xb28b9a489b8a0653ull},
    {"n30_t11/q3/seed9/outcome", 0x01e8a8d429ab4b9aull},
    {"n30_t11/q3/seed9/state", 0x8ac487a69bbfdce9ull},
    {"n40_t3/q33/seed10/outcome", 0x62c3ef457e202803ull},
    {"n40_t3/q33/seed10/state", 0xed271ce1558f5ba4ull},
    {"n64_t0/q0/seed11/outcome", 0x8bcd55471f1adee5ull},
    {"n64_t0/q0/seed11/state", 0xeee84b53255bea99ull},
    {"n70_t4/q65/seed12/outcome", 0x564de13d3af9c99eull},
    {"n70_t4/q65/seed12/state", 0xb2b963beecc6da40ull},
    {"n130_t0/q0/seed13/outcome", 0x8e61b38df1f32d51ull},
    {"n130_t0/q0/seed13/state", 0xa1260fdeacc7d361ull},
    {"n130_t3/q40/seed14/outcome", 0x2bd703bcb1da1505ull},
    {"n130_t3/q40/seed14/state", 0x525fa763d872a4ccull},
    {"n16_t15/q1/seed15/outcome", 0x529a2ddc8ff5355full},
    {"n16_t15/q1/seed15/state", 0x9be7784e7fb06bdfull},
    {"graph_n12_t3/q0/seed16/outcome", 0x673d438257c0c728ull},
    {"graph_n12_t3/q0/seed16/state", 0xd286f3ed462605c0ull},
    {"graph_n66_t4/q0/seed17/outcome", 0xb782d011553a1138ull},
    {"graph_n66_t4/q0/seed17/state", 0x2ad3795b3fe4bf03ull},
};

TEST(GoldenOutputs, Measurements) {
  Table got;
  for (const auto& c : kMeasures) {
    // A copy, because measurement collapses the state and the shared compiled state must stay
    // intact for other cases.
    auto s = state_named(c.state);
    const std::string name = std::string(c.state) + "/q" + std::to_string(c.measured) + "/seed" + std::to_string(c.seed);
    Hash h;
    // A measured count of 0 selects `measure_all`; otherwise `pick_qubits` chooses the qubits with
    // seed + 99.
    if (c.measured == 0) {
      h.bits(must(s.measure_all(seed_of(c.seed)), name));
    } else {
      h.bits(must(s.measure(pick_qubits(s.num_qubits, c.measured, c.seed + 99), seed_of(c.seed)), name));
    }
    got.emplace_back(name + "/outcome", h.h);
    Hash after;
    // The post-measurement state is hashed too, so a changed collapse shows even when the outcome
    // bits do not.
    after.state(s);
    got.emplace_back(name + "/state", after.h);
  }
  check_table("measurements", got, kMeasureRows);
}

// ---------------------------------------------------------------------------
// The library's CH-forms: gate sequences over one, two and several words a
// row, inner products of pairs (direct and through a plan), projections.

struct FormCase {
  const char* name;
  uint64_t n;
  uint64_t gates;
  uint64_t seed;
};

const FormCase kForms[] = {
    {"n5", 5, 200, 1}, {"n64", 64, 1500, 2}, {"n65", 65, 1500, 3}, {"n130", 130, 2500, 4}, {"n256", 256, 3000, 5},
};

// Needs n ≥ 2 for the distinct second operand; the smallest form case has n = 5.
CliffordGate random_gate(SplitMix& rng, uint64_t n) {
  const uint64_t a = rng.below(n);
  uint64_t b = rng.below(n - 1);
  if (b >= a) ++b;
  return CliffordGate{static_cast<CliffordKind>(rng.below(11)), a, b};
}

const std::map<std::string, uint64_t> kFormRows = {
    {"n5/gates", 0x0a5eebc215fa2600ull},
    {"n5/inner_product", 0x77e2f3222c6ae67cull},
    {"n5/plan_overlap", 0x6dd3873d1b95a773ull},
    {"n5/project", 0xdfe97a9200cc27beull},
    {"n5/statevector", 0x82007444a8a540b1ull},
    {"n64/gates", 0x251697fdb287aa4dull},
    {"n64/inner_product", 0x6b27007393b56e8eull},
    {"n64/plan_overlap", 0x368687ddfb3b5bd5ull},
    {"n64/project", 0xc554ee5ed562a83aull},
    {"n65/gates", 0x863c54627bcf3f8bull},
    {"n65/inner_product", 0x35e4bfe0410241e1ull},
    {"n65/plan_overlap", 0xd35643ae08ef6594ull},
    {"n65/project", 0xbda1904ba88c169full},
    {"n130/gates", 0x06d4557190516068ull},
    {"n130/inner_product", 0xc1c50e33fb247ee2ull},
    {"n130/plan_overlap", 0xba3f6f1301421049ull},
    {"n130/project", 0xc37e991e6cbeeab9ull},
    {"n256/gates", 0xb50bafa498686ea2ull},
    {"n256/inner_product", 0xf7b5fd54fad03a65ull},
    {"n256/plan_overlap", 0x59caaceb145eceb8ull},
    {"n256/project", 0x1395b889cd1ba327ull},
};

TEST(GoldenOutputs, ChForms) {
  Table got;
  for (const auto& c : kForms) {
    const std::string base = c.name;
    SplitMix rng{c.seed};
    // One SplitMix per case drives the main sequence, the neighbours and the projection outcomes
    // in that order, so adding or reordering draws shifts every later row of the case.
    ChFormState f = must(ChFormState::create(c.n), base);
    // The form at eight checkpoints along the sequence.
    Hash seq;
    for (uint64_t g = 0; g < c.gates; ++g) {
      ok(f.apply_gate(random_gate(rng, c.n)), base);
      // Hashes at every gates/8 gates: with 200 gates, at 25, 50, …, 200; with 1500, at multiples
      // of 187, the last being 1496, so eight checkpoints either way.
      if ((g + 1) % (c.gates / 8) == 0) seq.form(f);
    }
    got.emplace_back(base + "/gates", seq.h);

    // A near neighbour (a few more gates), a far one (as many again) and a
    // form from scratch; each pair read directly and through one plan.
    ChFormState near = f;
    // The near neighbour differs from f by six more gates, while the far one adds as many gates
    // again as the main sequence.
    for (int g = 0; g < 6; ++g) ok(near.apply_gate(random_gate(rng, c.n)), base);
    ChFormState far = f;
    for (uint64_t g = 0; g < c.gates; ++g) ok(far.apply_gate(random_gate(rng, c.n)), base);
    ChFormState other = must(ChFormState::create(c.n), base);
    for (uint64_t g = 0; g < c.gates; ++g) ok(other.apply_gate(random_gate(rng, c.n)), base);
    const ChFormState* rights[] = {&f, &near, &far, &other};
    Hash ip;
    Hash plan_ip;
    // The plan is built from f once and reused for all four right-hand forms, with a copy of f
    // passed as the second argument on each call.
    tarnwell::InnerProductPlan plan(f);
    ChFormState scratch = f;
    for (const ChFormState* r : rights) {
      // Each right form is read against f and against the near form, so the inner product is taken
      // with both the left and the right side varying.
      ip.c(must(f.inner_product(*r), base));
      ip.c(must(r->inner_product(near), base));
      plan_ip.c(must(plan.overlap(*r, scratch), base));
    }
    got.emplace_back(base + "/inner_product", ip.h);
    got.emplace_back(base + "/plan_overlap", plan_ip.h);

    // Projections of every qubit of a small form, or of a seeded few, one
    // after another; plus the determined outcomes and the zero overlap.
    Hash proj;
    ChFormState p = far;
    const uint64_t count = std::min<uint64_t>(c.n, 40);
    for (uint64_t q : pick_qubits(c.n, count, c.seed + 5)) {
      const auto det = must(p.deterministic_outcome(q), base);
      // Encodes the determined outcome as 0 when the qubit is random, otherwise 1 + outcome, so
      // the three cases hash apart.
      proj.byte(det.has_value() ? 1 + *det : 0);
      const bool outcome = rng.next() & 1;
      const bool determined = must(p.project(q, outcome), base);
      proj.byte(determined);
      proj.form(p);
      // Once a determined qubit is projected onto the opposite value, the form represents zero,
      // and later projections would hash nothing meaningful.
      if (determined && det && *det != outcome) break;  // the projection is zero
    }
    // Hashes the zero overlap of the final projected form, including the case where there is none.
    const auto zo = p.zero_overlap();
    proj.byte(zo.has_value());
    if (zo) {
      proj.byte(zo->first);
      proj.u64(zo->second);
    }
    got.emplace_back(base + "/project", proj.h);

    // Only the 5-qubit case is small enough for a statevector row here.
    if (c.n <= 8) {
      Hash sv;
      for (const auto& a : must(f.to_statevector(), base)) sv.c(a);
      got.emplace_back(base + "/statevector", sv.h);
    }
  }
  check_table("forms", got, kFormRows);
}

// A few values in the clear, so that a changed hash can be told from these.
TEST(GoldenOutputs, LiteralValues) {
  // These four values are checked bit for bit, with no tolerance; the failure message prints the
  // value as a hex float, so the new value can be seen directly.
  const double norm2 = must(state_named("n10_t19").norm_squared(), "norm");
  const double ev = must(state_named("graph_n12_t3")
                             .exp_value(tarnwell::PauliString::sparse(
                                 {{2, PauliOperator::Z}, {3, PauliOperator::X}, {4, PauliOperator::Z}})),
                         "exp_value");
  const auto ip = must(state_named("n20_t7").inner_product(state_named("n20_t9")), "inner_product");
  const std::pair<const char*, double> got[] = {{"n10_t19 norm_squared", norm2},
                                                {"graph_n12_t3 exp_value Z2 X3 Z4", ev},
                                                {"n20_t7 n20_t9 inner_product re", ip.re},
                                                {"n20_t7 n20_t9 inner_product im", ip.im}};
  const std::map<std::string, double> want = {
      {"n10_t19 norm_squared", 0x1.ffffffffffff5p-1},
      {"graph_n12_t3 exp_value Z2 X3 Z4", 0x1.6a09e667f3bccp-1},
      {"n20_t7 n20_t9 inner_product re", 0x1.5cc8a99af5456p-11},
      {"n20_t7 n20_t9 inner_product im", 0x1.39915335ea89ep-12},
  };
  // Print mode writes hex-float literals ready to paste into `want` and skips the comparison.
  if (const char* p = std::getenv("VELUMOX_GOLDEN_PRINT"); p && std::string(p) == "1") {
    for (const auto& [name, d] : got) std::printf("      {\"%s\", %s},\n", name, hex(d).c_str());
    return;
  }
  for (const auto& [name, d] : got) {
    const auto it = want.find(name);
    ASSERT_NE(it, want.end()) << name;
    // Comparing bit patterns instead of doubles keeps the check exact, including the sign of zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(it->second)) << name << ": " << hex(d);
  }
}

}  // namespace
