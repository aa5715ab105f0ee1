// QuantumState: a compiled state, driven by Clifford gates, projected,
// measured, sampled and read out. Every core failure is a ValueError with the
// error's text alone.
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"

namespace velumox::python {
namespace {

using State = StabilizerDecomposedState;

void check(const Status& status) {
  // A failing Status goes to raise_error with ValueError; a good one returns and the caller
  // carries on.
  if (!status) raise_error(PyExc_ValueError, "", status.error());
}

template <class T>
T take(Result<T>&& result) {
  // take unwraps a core Result for the result conversion, and a failed Result goes to raise_error
  // as a ValueError.
  if (!result) raise_error(PyExc_ValueError, "", result.error());
  return std::move(*result);
}

PyObject* bool_list(const std::vector<bool>& bits) {
  // Ref releases the list if a later py_bool or list_put throws. An empty vector gives an empty
  // list.
  Ref list(new_list(bits.size()));
  for (std::size_t i = 0; i < bits.size(); ++i) list_put(list.get(), i, py_bool(bits[i]));
  return list.release();
}

// ---- construction and read-out

constexpr Sig<1> kFromCircuit{"QuantumState.from_circuit()", {"circuit"}};
constexpr Sig<1> kInnerProduct{"QuantumState.inner_product()", {"other"}};
constexpr Sig<1> kExpValue{"QuantumState.exp_value()", {"pauli_op"}};

PyObject* from_circuit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kFromCircuit, args, nargs, kwnames);
    // ClassArg yields a shared borrow of the circuit, and it is held until the frame ends, so the
    // circuit cannot be exclusively borrowed while it compiles.
    Shared<Circuit> circuit = a.get(0, ClassArg<Circuit>{});
    // interruptible polls pending signals during compilation. If a handler raises, the core stops
    // and the call ends with that exception instead of a state.
    return wrap(take(interruptible([&] { return State::from_circuit(*circuit); })));
  });
}

PyObject* to_statevector(PyObject* self, PyObject*) {
  return guard([&] {
    Shared<State> state(self);
    // The amplitudes are fully computed before any Python object is made, so a core failure raises
    // before the list exists.
    const std::vector<Complex> amplitudes = take(interruptible([&] { return state->to_statevector(); }));
    Ref list(new_list(amplitudes.size()));
    for (std::size_t i = 0; i < amplitudes.size(); ++i)
      list_put(list.get(), i, py_complex(amplitudes[i].re, amplitudes[i].im));
    return list.release();
  });
}

PyObject* inner_product(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kInnerProduct, args, nargs, kwnames);
    Shared<State> state(self);
    // self and other may be the same object: two shared borrows coexist, since the flag simply
    // counts to 2.
    Shared<State> other = a.get(0, ClassArg<State>{});
    const Complex z = take(interruptible([&] { return state->inner_product(*other); }));
    return py_complex(z.re, z.im);
  });
}

PyObject* exp_value(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kExpValue, args, nargs, kwnames);
    Shared<State> state(self);
    // ClassArg rejects anything but a PauliString object with a TypeError prefixed "argument
    // 'pauli_op'".
    Shared<tarnwell::PauliString> pauli = a.get(0, ClassArg<tarnwell::PauliString>{});
    return py_float(take(interruptible([&] { return state->exp_value(*pauli); })));
  });
}

PyObject* norm(PyObject* self, PyObject*) {
  return guard([&] {
    Shared<State> state(self);
    return py_float(take(interruptible([&] { return state->norm(); })));
  });
}

// ---- measurement and sampling

constexpr Sig<2> kMeasure{"QuantumState.measure()", {"qargs", "seed"}, 1};
// With required 0 the seed may be omitted; a[0] is then null and parse_seed receives null.
constexpr Sig<1> kMeasureAll{"QuantumState.measure_all()", {"seed"}, 0};
// qargs and shots are required; seed is optional.
constexpr Sig<3> kSample{"QuantumState.sample()", {"qargs", "shots", "seed"}, 2};

PyObject* measure(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kMeasure, args, nargs, kwnames);
    // Measuring changes the state, so it needs the exclusive borrow. Taken before argument
    // conversion, it makes any reentrant use of this state during conversion fail with "Already
    // borrowed".
    Exclusive<State> state(self);
    const std::vector<uint64_t> qargs = a.get(0, to_index_list);
    // The seed bypasses a.get, so its conversion errors carry no argument prefix.
    const tarnwell::Seed seed = parse_seed(a[1]);
    return bool_list(take(interruptible([&] { return state->measure(qargs, seed); })));
  });
}

PyObject* measure_all(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kMeasureAll, args, nargs, kwnames);
    Exclusive<State> state(self);
    const tarnwell::Seed seed = parse_seed(a[0]);
    return bool_list(take(interruptible([&] { return state->measure_all(seed); })));
  });
}

PyObject* sample(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kSample, args, nargs, kwnames);
    // Sampling only reads the state, so a shared borrow suffices and other readers may hold the
    // state meanwhile.
    Shared<State> state(self);
    const std::vector<uint64_t> qargs = a.get(0, to_index_list);
    const uint64_t shots = a.get(1, to_u64);
    const tarnwell::Seed seed = parse_seed(a[2]);
    // counts.length is the number of outcome bits per key, and counts.counts pairs each outcome
    // mask with its count.
    const SampleMasks counts = take(interruptible([&] { return state->sample_masks(qargs, shots, seed); }));
    // The core yields each outcome once, so the entries go straight into the
    // dict; a repeated outcome would replace the earlier count.
    Ref dict(PyDict_New());
    if (!dict) internal_from_pending("failed to create a result object");
    // Character j is the outcome of qargs[j], in the order the caller gave,
    // written straight from bit j of the mask.
    char key[128];
    const std::size_t length = counts.length;
    for (const auto& [mask, count] : counts.counts) {
      const uint64_t low = static_cast<uint64_t>(mask);
      const uint64_t high = static_cast<uint64_t>(mask >> 64);
      // For example, length 3 and mask 0b110 give j=0 '0', j=1 '1', j=2 '1', so the key is "011".
      for (std::size_t j = 0; j < length; ++j) {
        // Bits at j of 64 or more come from the high half shifted by j-64; for example, j=70 reads
        // bit 6 of high.
        key[j] = static_cast<char>('0' + ((j < 64 ? low >> j : high >> (j - 64)) & 1u));
      }
      // The explicit length means key needs no terminator. Decoding '0' and '1' as Latin-1 gives
      // exactly length characters.
      Ref k(PyUnicode_DecodeLatin1(key, static_cast<Py_ssize_t>(length), nullptr));
      if (!k) internal_from_pending("failed to create a result object");
      Ref v(py_u64(count));
      // PyDict_SetItem does not steal its arguments; the dict takes its own references, and the
      // Refs drop theirs at the end of each iteration.
      if (PyDict_SetItem(dict.get(), k.get(), v.get()) != 0) internal_from_pending("Failed to set_item on dict");
    }
    return dict.release();
  });
}

// ---- projection, discarding, gates

constexpr Sig<2> kProjectNormalized{"QuantumState.project_normalized()", {"qubit", "outcome"}};
constexpr Sig<2> kProjectUnnormalized{"QuantumState.project_unnormalized()", {"qubit", "outcome"}};
constexpr Sig<1> kDiscard{"QuantumState.discard()", {"qubit"}};
constexpr Sig<1> kApplyGate{"QuantumState.apply_gate()", {"gate"}};
constexpr Sig<1> kApplyGates{"QuantumState.apply_gates()", {"gates"}};

// One body serves both projections, chosen by a member pointer taking a qubit index and an outcome
// flag.
template <const auto& S, Status (State::*Method)(uint64_t, bool)>
PyObject* project(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(S, args, nargs, kwnames);
    // The exclusive borrow is taken before the arguments are converted, as in measure.
    Exclusive<State> state(self);
    const uint64_t qubit = a.get(0, to_u64);
    const bool outcome = a.get(1, to_flag);
    // ((*state).*Method) calls the chosen member on the held state, and check raises ValueError
    // when it reports failure.
    check(interruptible([&] { return ((*state).*Method)(qubit, outcome); }));
    return none();
  });
}

PyObject* apply_gate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kApplyGate, args, nargs, kwnames);
    Exclusive<State> state(self);
    // The gate's shared borrow is on a different object from the state's exclusive one, so the two
    // never collide.
    Shared<Gate> gate = a.get(0, ClassArg<Gate>{});
    // apply_gate and apply_gates run without interruptible, so no signals are polled while they
    // work.
    check(state->apply_gate(*gate));
    return none();
  });
}

PyObject* apply_gates(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kApplyGates, args, nargs, kwnames);
    Exclusive<State> state(self);
    // to_gate_list builds the whole vector before any gate is applied; a conversion error is
    // prefixed "argument 'gates'".
    const std::vector<Gate> gates = a.get(0, to_gate_list);
    check(state->apply_gates(gates));
    return none();
  });
}

// A gate method (and discard): every parameter an unsigned index, in order.
template <const auto& S, auto Method>
PyObject* indexed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // indexed serves discard and the per-qubit gate methods. Every argument converts with to_u64
  // under the parameter's own name.
  return guard([&] {
    Args a(S, args, nargs, kwnames);
    Exclusive<State> state(self);
    std::array<uint64_t, std::remove_cvref_t<decltype(S)>::size> q;
    for (std::size_t i = 0; i < q.size(); ++i) q[i] = a.get(i, to_u64);
    // The lambda forwards q's entries as separate arguments: for kCX, q = {control, target} calls
    // apply_cx(control, target).
    check(std::apply([&](auto... v) { return ((*state).*Method)(v...); }, q));
    return none();
  });
}

constexpr Sig<1> kX{"QuantumState.apply_x()", {"qubit"}};
constexpr Sig<1> kY{"QuantumState.apply_y()", {"qubit"}};
constexpr Sig<1> kZ{"QuantumState.apply_z()", {"qubit"}};
constexpr Sig<1> kH{"QuantumState.apply_h()", {"qubit"}};
constexpr Sig<1> kS{"QuantumState.apply_s()", {"qubit"}};
constexpr Sig<1> kSdg{"QuantumState.apply_sdg()", {"qubit"}};
constexpr Sig<1> kSqrtX{"QuantumState.apply_sqrt_x()", {"qubit"}};
constexpr Sig<1> kSqrtXdg{"QuantumState.apply_sqrt_xdg()", {"qubit"}};
constexpr Sig<2> kCX{"QuantumState.apply_cx()", {"control", "target"}};
constexpr Sig<2> kCZ{"QuantumState.apply_cz()", {"qarg1", "qarg2"}};
constexpr Sig<2> kSwap{"QuantumState.apply_swap()", {"qarg1", "qarg2"}};

// ---- attributes and text

PyObject* get_stabilizer_rank(PyObject* self, void*) {
  // The stabilizer rank is the number of terms the state holds.
  return guard([&] { return py_u64(Shared<State>(self)->terms.size()); });
}

PyObject* get_num_qubits(PyObject* self, void*) {
  return guard([&] { return py_u64(Shared<State>(self)->num_qubits); });
}

PyObject* str(PyObject* self) {
  return guard([&] {
    Shared<State> state(self);
    // For example, this gives "QuantumState(num_qubits=2, stabilizer_rank=1)".
    return py_text("QuantumState(num_qubits=" + std::to_string(state->num_qubits) +
                   ", stabilizer_rank=" + std::to_string(state->terms.size()) + ")");
  });
}

// With this flag pair, arguments arrive as a vector plus a tuple of keyword names, which is the
// FastFn shape; as_cfunction casts that to the table's PyCFunction type.
constexpr int kMethod = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"from_circuit", as_cfunction(from_circuit), kMethod | METH_STATIC, "from_circuit(circuit)\n--\n\n"},
    {"to_statevector", to_statevector, METH_NOARGS, "to_statevector($self)\n--\n\n"},
    {"inner_product", as_cfunction(inner_product), kMethod, "inner_product($self, other)\n--\n\n"},
    {"measure", as_cfunction(measure), kMethod, "measure($self, qargs, seed=None)\n--\n\n"},
    {"measure_all", as_cfunction(measure_all), kMethod, "measure_all($self, seed=None)\n--\n\n"},
    {"sample", as_cfunction(sample), kMethod, "sample($self, qargs, shots, seed=None)\n--\n\n"},
    {"exp_value", as_cfunction(exp_value), kMethod, "exp_value($self, pauli_op)\n--\n\n"},
    {"project_normalized", as_cfunction(project<kProjectNormalized, &State::project_normalized>), kMethod,
     "project_normalized($self, qubit, outcome)\n--\n\n"},
    {"project_unnormalized", as_cfunction(project<kProjectUnnormalized, &State::project_unnormalized>), kMethod,
     "project_unnormalized($self, qubit, outcome)\n--\n\n"},
    {"discard", as_cfunction(indexed<kDiscard, &State::discard>), kMethod, "discard($self, qubit)\n--\n\n"},
    {"apply_gate", as_cfunction(apply_gate), kMethod, "apply_gate($self, gate)\n--\n\n"},
    {"apply_gates", as_cfunction(apply_gates), kMethod, "apply_gates($self, gates)\n--\n\n"},
    {"apply_x", as_cfunction(indexed<kX, &State::apply_x>), kMethod, "apply_x($self, qubit)\n--\n\n"},
    {"apply_y", as_cfunction(indexed<kY, &State::apply_y>), kMethod, "apply_y($self, qubit)\n--\n\n"},
    {"apply_z", as_cfunction(indexed<kZ, &State::apply_z>), kMethod, "apply_z($self, qubit)\n--\n\n"},
    {"apply_h", as_cfunction(indexed<kH, &State::apply_h>), kMethod, "apply_h($self, qubit)\n--\n\n"},
    {"apply_s", as_cfunction(indexed<kS, &State::apply_s>), kMethod, "apply_s($self, qubit)\n--\n\n"},
    {"apply_sdg", as_cfunction(indexed<kSdg, &State::apply_sdg>), kMethod, "apply_sdg($self, qubit)\n--\n\n"},
    {"apply_sqrt_x", as_cfunction(indexed<kSqrtX, &State::apply_sqrt_x>), kMethod,
     "apply_sqrt_x($self, qubit)\n--\n\n"},
    {"apply_sqrt_xdg", as_cfunction(indexed<kSqrtXdg, &State::apply_sqrt_xdg>), kMethod,
     "apply_sqrt_xdg($self, qubit)\n--\n\n"},
    {"apply_cx", as_cfunction(indexed<kCX, &State::apply_cx>), kMethod, "apply_cx($self, control, target)\n--\n\n"},
    {"apply_cz", as_cfunction(indexed<kCZ, &State::apply_cz>), kMethod, "apply_cz($self, qarg1, qarg2)\n--\n\n"},
    {"apply_swap", as_cfunction(indexed<kSwap, &State::apply_swap>), kMethod,
     "apply_swap($self, qarg1, qarg2)\n--\n\n"},
    {"norm", norm, METH_NOARGS, "norm($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"stabilizer_rank", get_stabilizer_rank, nullptr, nullptr, nullptr},
    {"num_qubits", get_num_qubits, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// repr is null here. tp_new is null, so states come only from from_circuit.
const ClassSpec spec{
    "builtins.QuantumState", nullptr, methods, getset, dealloc<State>, str, nullptr, nullptr,
    static_cast<int>(sizeof(Instance<State>)),
};

PyTypeObject* g_type = nullptr;

}  // namespace

// wrap uses type() for the states returned by from_circuit.
PyTypeObject* ClassOf<StabilizerDecomposedState>::type() { return class_object(g_type, spec, name, false); }
// build() is called by add_class while the module is created.
PyTypeObject* ClassOf<StabilizerDecomposedState>::build() { return class_object(g_type, spec, name, true); }

}  // namespace velumox::python
