// Folding omega e^(i pi phase/4) U_C U_H (|t> + e^(i pi delta/4)|u>) back into
// one CH-form. The work is the shared kernel's (kernel.hpp): the right
// multiplications that confine the difference of t and u to the pivot qubit
// run as one sweep over the rows.
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

Status ChFormState::resolve_superposition(const BitVector& t, const BitVector& u, uint8_t delta) {
  if (t.size() != num_qubits || u.size() != num_qubits) {
    internal_error("superposition terms do not match the qubit count");
  }
  // t or u may be this form's own s: the kernel reads both in full before s
  // changes.
  detail::MaskBuffer masks(s.num_words());
  detail::by_width(s.num_words(), [&](auto w) {
    detail::resolve(detail::View<decltype(w)::value>(*this, masks.data()), t.words(), u.words(), delta);
  });
  return {};
}

}  // namespace tarnwell
