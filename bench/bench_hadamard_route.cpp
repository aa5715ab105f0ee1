// The route of the inner product's run of Hadamards, on the forms the
// replays meet: for each family of states and width, runs of Hadamards are
// taken from real eliminations (a left term's plan walked on a right term up
// to the run), and each run is timed on the row route, on the transposed route
// and on the route hadamard_run chooses. Prints per family and width the
// totals and how often, and by how much, the choice was the slower route.
// Nothing is asserted; every route must leave the same fields, which is
// checked.
//
// Families: terms of compiled Clifford+T states (H on every qubit, then
// rounds of T, CX from the lower to the upper half and H, as a sparse form
// after its T gadgets), terms of layered Clifford+T circuits (denser), and
// random-Clifford forms (dense).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_circuits.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/state/decomposed_state.hpp"

using tarnwell::ChFormState;
using tarnwell::InnerProductPlan;
using velumox::Circuit;
using velumox::StabilizerDecomposedState;
namespace detail = tarnwell::detail;

namespace {

struct Run {
  ChFormState form;             // as it stands when the run starts
  std::vector<uint64_t> qubits;
};

// The runs of Hadamards of left's elimination, on right.
void collect(const ChFormState& left, const ChFormState& right, std::vector<Run>& out) {
  using Kind = InnerProductPlan::StepKind;
  const InnerProductPlan plan(left);
  ChFormState f = right;
  const auto& steps = plan.steps();
  for (std::size_t i = 0; i < steps.size();) {
    const auto& g = steps[i];
    if (g.kind == Kind::H) {
      Run r{f, {}};
      for (; i < steps.size() && steps[i].kind == Kind::H; ++i) {
        r.qubits.push_back(steps[i].a);
        (void)f.apply_h(steps[i].a);
      }
      if (r.qubits.size() > 1) out.push_back(std::move(r));
      continue;
    }
    switch (g.kind) {
      case Kind::Sdg: (void)f.apply_sdg(g.a); break;
      case Kind::X: (void)f.apply_x(g.a); break;
      case Kind::CX: (void)f.apply_cx(g.a, g.b); break;
      case Kind::CZ: (void)f.apply_cz(g.a, g.b); break;
      default: break;
    }
    ++i;
  }
}

void collect_state(const StabilizerDecomposedState& s, int pairs, std::vector<Run>& out) {
  std::mt19937_64 rng(3);
  const std::size_t L = s.terms.size();
  for (int k = 0; k < pairs && L > 1; ++k) {
    const std::size_t i = rng() % L, j = rng() % L;
    if (i != j) collect(s.terms[i].form, s.terms[j].form, out);
  }
}

Circuit compiled_family(unsigned n, unsigned rounds, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Circuit c(n);
  for (unsigned q = 0; q < n; ++q) c.apply_h(q);
  for (unsigned r = 0; r < rounds; ++r) {
    c.apply_t(rng() % n);
    c.apply_cx(rng() % (n / 2), n / 2 + rng() % (n - n / 2));
    c.apply_h(rng() % n);
  }
  return c;
}

ChFormState random_form(std::mt19937_64& rng, uint64_t n) {
  ChFormState f = *ChFormState::create(n);
  for (uint64_t k = 0; k < 20 * n; ++k) {
    const auto kind = static_cast<tarnwell::CliffordKind>(rng() % 11);
    const uint64_t a = rng() % n;
    uint64_t b = rng() % (n - 1);
    if (b >= a) ++b;
    (void)f.apply_gate(tarnwell::CliffordGate{kind, a, b});
  }
  return f;
}

enum class Route { Rows, Columns, Chosen };

void apply(ChFormState& st, const std::vector<uint64_t>& qubits, Route route, std::vector<uint64_t>& buf) {
  detail::MaskBuffer masks(st.s.num_words());
  detail::by_width(st.s.num_words(), [&](auto w) {
    const detail::View<decltype(w)::value> vw(st, masks.data());
    auto qubit = [&qubits](std::size_t x) { return qubits[x]; };
    switch (route) {
      case Route::Rows:
        for (uint64_t q : qubits) detail::hadamard(vw, q);
        break;
      case Route::Columns: detail::hadamards_by_columns(vw, buf.data(), qubits.size(), qubit); break;
      case Route::Chosen: detail::hadamard_run(vw, qubits.size(), qubit); break;
    }
  });
}

// Seconds of one application, the fastest of several short rounds (the
// machine's other work only adds time).
double best_seconds(const Run& r, Route route, std::vector<uint64_t>& buf, ChFormState& out) {
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {
    int calls = 0;
    double copies = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    while (elapsed < 5e-4) {
      const auto c0 = std::chrono::steady_clock::now();
      out = r.form;
      copies += bench::seconds_since(c0);
      apply(out, r.qubits, route, buf);
      ++calls;
      elapsed = bench::seconds_since(t0);
    }
    best = std::min(best, (elapsed - copies) / calls);
  }
  return best;
}

void report(const std::string& family, const std::vector<Run>& runs) {
  if (runs.empty()) return;
  std::vector<uint64_t> buf;
  double rows = 0.0, columns = 0.0, chosen = 0.0, worst = 1.0;
  int wrong = 0, to_columns = 0;
  for (const Run& r : runs) {
    buf.resize(detail::Columns::words_needed(r.form.s.num_words()));
    ChFormState a, b, c;
    const double tr = best_seconds(r, Route::Rows, buf, a);
    const double tc = best_seconds(r, Route::Columns, buf, b);
    const double tx = best_seconds(r, Route::Chosen, buf, c);
    if (!(a == b) || !(a == c)) std::printf("MISMATCH: the routes left different fields (%s)\n", family.c_str());
    rows += tr;
    columns += tc;
    chosen += tx;
    bool took_columns = false;
    detail::by_width(r.form.s.num_words(), [&](auto w) {
      ChFormState probe = r.form;
      const detail::View<decltype(w)::value> vw(probe);
      took_columns = detail::columns_pay(vw, r.qubits.size(), [&r](std::size_t x) { return r.qubits[x]; });
    });
    to_columns += took_columns;
    const double slower = took_columns ? tc / tr : tr / tc;
    if (slower > 1.0) {
      ++wrong;
      worst = std::max(worst, slower);
    }
  }
  std::printf("%-26s %5zu runs  rows %9.2f us  columns %9.2f us  chosen %9.2f us  (columns for %3d; slower route for %3d, "
              "at worst %.2fx)\n",
              family.c_str(), runs.size(), 1e6 * rows, 1e6 * columns, 1e6 * chosen, to_columns, wrong, worst);
}

}  // namespace

int main() {
  std::printf("bench_hadamard_route: runs of Hadamards of real eliminations, summed times per route\n");
  for (unsigned n : {40u, 64u, 65u, 130u, 300u}) {
    std::vector<Run> runs;
    const auto s = StabilizerDecomposedState::from_circuit(compiled_family(n, 16, 16));
    collect_state(*s, 12, runs);
    report("compiled, n=" + std::to_string(n), runs);
  }
  for (unsigned n : {40u, 64u, 65u, 130u, 256u}) {
    std::vector<Run> runs;
    const auto s = StabilizerDecomposedState::from_circuit(bench::layered_circuit(n, 8, 10, 7));
    collect_state(*s, 12, runs);
    report("layered Clifford+T, n=" + std::to_string(n), runs);
  }
  for (unsigned n : {33u, 40u, 64u, 65u, 130u, 256u, 300u}) {
    std::vector<Run> runs;
    std::mt19937_64 rng(5);
    std::vector<ChFormState> forms;
    for (int k = 0; k < 4; ++k) forms.push_back(random_form(rng, n));
    for (int k = 0; k < 4; ++k) collect(forms[k], forms[(k + 1) % 4], runs);
    report("random Clifford, n=" + std::to_string(n), runs);
  }
  return 0;
}
