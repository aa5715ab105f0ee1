// Projections of forms held as their Paulis pulled through (pulled_form.hpp).
// The pivot and the phase follow the kernel's resolution exactly; only its
// right multiplications act on the pulled Paulis instead of the rows of U_C,
// by the same rules: row p of F and M is U_C^-1 X_p U_C, any Pauli Q pulled
// through takes the same update.
#include "tarnwell/form/pulled_form.hpp"

#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

namespace {

using detail::parity;

template <std::size_t NW>
PauliAction action_of(const PulledForm& f, std::size_t l, uint64_t* u) {
  const std::size_t W = NW ? NW : f.words;
  detail::PauliRows<NW> rows(W);
  const uint64_t* x = f.x(l);
  const uint64_t* z = f.z(l);
  for (std::size_t k = 0; k < W; ++k) {
    rows.x[k] = x[k];
    rows.z[k] = z[k];
  }
  const unsigned e = detail::through_layer<NW>(W, f.v, f.e[l], rows.x, rows.z);
  return detail::action_on_basis<NW>(W, f.s, e, rows.x, rows.z, u);
}

// g^-1 Q g for the right multiplications of a resolution with pivot p, on
// Paulis [from, to). MODE bit 1: CX(p, k) for k in pa; bit 2: CZ(p, k) for
// k in pb (both for a pivot outside the layer); bit 4: CX(k, p) for k in pb
// (inside it). Then S on p if DO_S. One loop a combination, as in the
// kernel's sweep: its deciding bits are fixed for the whole run of Paulis.
template <std::size_t NW, int MODE, bool DO_S>
void pull_sweep(const PulledForm& f, uint64_t p, const uint64_t* pa, const uint64_t* pb, std::size_t from,
                std::size_t to) {
  const std::size_t W = NW ? NW : f.words;
  const std::size_t pw = static_cast<std::size_t>(p >> 6);
  const unsigned pbit = p & 63;
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t mal[L], mbl[L];
  if constexpr (NW != 0) {
    for (std::size_t k = 0; k < NW; ++k) {
      mal[k] = pa[k];
      mbl[k] = pb[k];
    }
  }
  const uint64_t* const ma = NW ? mal : pa;
  const uint64_t* const mb = NW ? mbl : pb;
  uint64_t* x = f.x(from);
  uint8_t* const e_at = f.e;
  for (std::size_t l = from; l < to; ++l, x += 2 * W) {
    uint64_t* __restrict const xr = x;
    uint64_t* __restrict const zr = x + W;
    unsigned de = 0;
    if constexpr ((MODE & 1) != 0) {  // z_p gathers z_k; x_k take x_p
      uint64_t acc = 0;
      for (std::size_t k = 0; k < W; ++k) acc ^= zr[k] & ma[k];
      const uint64_t xp = uint64_t{0} - ((xr[pw] >> pbit) & 1);
      zr[pw] ^= uint64_t{parity(acc)} << pbit;
      for (std::size_t k = 0; k < W; ++k) xr[k] ^= ma[k] & xp;
    }
    if constexpr ((MODE & 2) != 0) {  // z_p gathers x_k; z_k take x_p; -1 where both odd
      uint64_t acc = 0;
      for (std::size_t k = 0; k < W; ++k) acc ^= xr[k] & mb[k];
      const unsigned xbit = (xr[pw] >> pbit) & 1;
      const unsigned af = parity(acc);
      zr[pw] ^= uint64_t{af} << pbit;
      const uint64_t xp = uint64_t{0} - xbit;
      for (std::size_t k = 0; k < W; ++k) zr[k] ^= mb[k] & xp;
      de += 2u * (af & xbit);
    }
    if constexpr ((MODE & 4) != 0) {  // z_k take z_p; x_p gathers x_k
      const uint64_t zp = uint64_t{0} - ((zr[pw] >> pbit) & 1);
      uint64_t acc = 0;
      for (std::size_t k = 0; k < W; ++k) {
        zr[k] ^= mb[k] & zp;
        acc ^= xr[k] & mb[k];
      }
      xr[pw] ^= uint64_t{parity(acc)} << pbit;
    }
    if constexpr (DO_S) {  // X_p -> i^3 X_p Z_p
      const unsigned xbit = (xr[pw] >> pbit) & 1;
      zr[pw] ^= uint64_t{xbit} << pbit;
      de += 3u * xbit;
    }
    // Only what can change e stores it: a byte store may alias the rows.
    if constexpr (DO_S || (MODE & 2) != 0) e_at[l] = static_cast<uint8_t>((e_at[l] + de) & 3u);
  }
}

// The right multiplications of a resolution with pivot p on Paulis [from,
// to), in the combinations the kernel's sweep_rows tells apart; a pivot
// without partners or S changes none.
template <std::size_t NW>
void pull_through_resolution(const PulledForm& f, const detail::Pivot& pv, const uint64_t* pa, const uint64_t* pb,
                             std::size_t from, std::size_t to) {
  auto sweep = [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    if (pv.do_s) {
      pull_sweep<NW, M, true>(f, pv.p, pa, pb, from, to);
    } else if constexpr (M != 0) {
      pull_sweep<NW, M, false>(f, pv.p, pa, pb, from, to);
    }
  };
  using std::integral_constant;
  switch (pv.outside ? (pv.any_a ? 1 : 0) | (pv.any_b ? 2 : 0) : (pv.any_b ? 4 : 0)) {
    case 1: sweep(integral_constant<int, 1>{}); break;
    case 2: sweep(integral_constant<int, 2>{}); break;
    case 3: sweep(integral_constant<int, 3>{}); break;
    case 4: sweep(integral_constant<int, 4>{}); break;
    default: sweep(integral_constant<int, 0>{}); break;
  }
}

template <std::size_t NW>
void project(const PulledForm& f, const PauliAction& action, const uint64_t* u, bool b, std::size_t from,
             std::size_t to, uint64_t* masks) {
  const uint8_t delta = static_cast<uint8_t>((action.delta0 + (b ? 4u : 0u)) & 7u);
  const detail::View<NW> vw(f.words, f.num_qubits, f.v, f.s, f.phase, masks);
  uint64_t any = 0;
  for (std::size_t k = 0; k < vw.W(); ++k) {
    const uint64_t d = f.s[k] ^ u[k];
    vw.pa[k] = d & ~f.v[k];
    vw.pb[k] = d & f.v[k];
    any |= d;
  }
  detail::Pivot pv;
  if (!detail::choose_pivot(vw, delta, any != 0, pv)) return;
  pull_through_resolution<NW>(f, pv, vw.pa, vw.pb, from, to);
  detail::settle_pivot(vw, delta, pv);
}

}  // namespace

PauliAction pulled_action(const PulledForm& f, std::size_t l, uint64_t* u) {
  PauliAction out;
  detail::by_width(f.words, [&](auto w) { out = action_of<decltype(w)::value>(f, l, u); });
  return out;
}

void pulled_random_projection(const PulledForm& f, const PauliAction& action, const uint64_t* u, bool b,
                              std::size_t from, std::size_t to) {
  detail::MaskBuffer masks(f.words);
  detail::by_width(f.words, [&](auto w) { project<decltype(w)::value>(f, action, u, b, from, to, masks.data()); });
}

}  // namespace tarnwell
