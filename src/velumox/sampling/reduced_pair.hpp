#pragma once
// A pair form of the carried sampling route shrunk to one qubit per requested
// qubit, for forms of any width.
//
// A pair form S = omega e^(i pi phi/4) U_C U_H |s> on n qubits meets only the
// path projectors (I +- P_l)/2, l = 0 .. D-1, all known at the root. With
// U_H U_C^-1 P_l U_C U_H = i^e_l X^a_l Z^b_l, every term of the expanded
// product maps |s> to some |s + A g> (g in GF(2)^D, A the columns a_l), and
// <0|U_C U_H|y> = 2^(-|v|/2) when y vanishes off the Hadamard layer v. So
//   <0|Pi S> = omega e^(i pi phi/4) 2^(-|v|/2) sum over {g : C g = c} of (Pi~|0^D>)(g)
// with C, c the rows of A and s off v, and Pi~ the same projectors made of
// the D-qubit Paulis i^e_l (-1)^(b_l.s) X_l Z^(z_l), z_l[m] = b_l.a_m: these
// multiply in exactly the same phases. The sum is 2^(dim/2) <Phi|Pi~|0^D>
// with Phi the normalised uniform state on the solutions, a stabilizer state
// of D qubits, so the pair is carried as a D-qubit form in the frame that
// eliminates Phi, like the n-qubit one in the frame of its left term. Nothing
// of it depends on n once S is reduced, so wide states carry pairs as small
// as narrow ones. That form is H|g0> on the free bits of the solutions: its
// Clifford part is the identity, so the projectors pulled through it
// (pulled_form.hpp) are the D-qubit Paulis themselves.
#include <cstdint>
#include <vector>

#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/pauli_projection.hpp"

namespace velumox {

// i^e X^x Z^z on at most 128 qubits, every X left of every Z; the second
// words are zero up to 64.
struct NarrowPauli {
  uint64_t x[2] = {0, 0}, z[2] = {0, 0};
  uint8_t e = 0;
};

struct ReducedPair {
  // <0|Pi S> = omega_S e^(i pi (shift + y)/4) 2^(-(h_shift + h_y)/2) when the
  // reduced form's overlap <0|Pi~ V> is e^(i pi y/4) 2^(-h_y/2) (omega 1).
  uint8_t phase_shift = 0;
  int64_t h_shift = 0;
  bool zero = false;  // no g solves C g = c: the pair vanishes on every path
  // V = W|0^D> = H|g0>: Hadamard layer v (the free bits), basis string s
  // (g0), phase 0 and U_C the identity; the second words are zero up to 64.
  uint64_t v[2] = {0, 0}, s[2] = {0, 0};
};

// Reduces pair forms one after another, keeping its working storage.
class PairReducer {
 public:
  // `paulis`: the D <= 128 path projectors P_l, in order, each of S's size.
  ReducedPair reduce(const tarnwell::ChFormState& s, const std::vector<tarnwell::SignedPauli>& paulis);
  // The D projectors in the last reduced pair's frame, valid until the next
  // reduce: the caller copies them out, so one storage serves every pair.
  const std::vector<NarrowPauli>& paulis() const { return paulis_; }

  // Bytes of the working storage for forms of n qubits and D projectors, an
  // upper bound.
  static double scratch_bytes(double n, double D);

 private:
  // The rest of reduce() on D-bit sets of one or two words.
  template <class Set>
  ReducedPair solve(const tarnwell::ChFormState& s, std::size_t D);
  // Working sets over the D requested qubits, one word each up to 64 of
  // them, two up to 128: C's reduced rows by pivot, A's columns, and for W's
  // CXs the pivots each free bit goes into and the free bits each pivot takes.
  template <class Set>
  struct Sets {
    std::vector<Set> rows, cols, into, from;
  };
  template <class Set>
  Sets<Set>& sets() {
    if constexpr (sizeof(Set) == sizeof(uint64_t)) {
      return narrow_sets_;
    } else {
      return wide_sets_;
    }
  }

  std::vector<uint64_t> a_, b_;  // the projectors in S's frame, one row of words each
  std::vector<unsigned> e_;
  Sets<uint64_t> narrow_sets_;
  Sets<unsigned __int128> wide_sets_;
  std::vector<NarrowPauli> paulis_;
};

}  // namespace velumox
