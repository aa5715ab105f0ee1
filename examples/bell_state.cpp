// Prepares a Bell state in CH-form and prints its statevector.
#include <cstdio>

#include "tarnwell/form/ch_form.hpp"

int main() {
  auto state = tarnwell::ChFormState::create(2);
  if (!state || !state->apply_h(0) || !state->apply_cx(0, 1)) return 1;
  auto amps = state->to_statevector();
  if (!amps) return 1;
  for (std::size_t x = 0; x < amps->size(); ++x)
    std::printf("|%zu%zu>  %+.6f %+.6fi\n", (x >> 1) & 1, x & 1, (*amps)[x].re, (*amps)[x].im);
  return 0;
}
