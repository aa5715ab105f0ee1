// QuantumCircuit: a list of gates over a fixed number of qubits. Nothing here
// compares an operand with the qubit count; compiling the circuit does.
#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"

namespace velumox::python {
namespace {

// ---- constructor

constexpr Sig<1> kNew{"QuantumCircuit.__new__()", {"num_qubits"}};

// Reached through the type's tp_new slot, which passes a tuple and a dict, unlike the fastcall
// methods below. num_qubits goes through to_u64, so -1 or 2**64 raises OverflowError. Any value in
// range builds a circuit, with no size check here.
PyObject* circuit_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&] {
    Args a(kNew, args, kwargs);
    const uint64_t n = a.get(0, to_u64);
    // A failed allocation passes on as the interpreter's own error.
    return checked(new_object_or_null(type, Circuit(n)));
  });
}

// ---- QASM

constexpr Sig<1> kFromQasmFile{"QuantumCircuit.from_qasm_file()", {"path"}};
constexpr Sig<1> kFromQasmStr{"QuantumCircuit.from_qasm_str()", {"qasm"}};
constexpr Sig<1> kToQasmStr{"QuantumCircuit.to_qasm_str()", {"reg_name"}};
constexpr Sig<2> kToQasmFile{"QuantumCircuit.to_qasm_file()", {"path", "reg_name"}};

// Any read or parse failure is raised as FileNotFoundError carrying the core's text. raise_error
// changes it to MemoryError when the core reports memory that cannot be had.
PyObject* from_qasm_file(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kFromQasmFile, args, nargs, kwnames);
    const std::string_view path = a.get(0, to_text);
    // `path` is a view into the UTF-8 buffer of the argument str, which stays alive for this call.
    Result<Circuit> circuit = Circuit::from_qasm_file(path);
    if (!circuit) raise_error(PyExc_FileNotFoundError, "Failed to read QASM file: ", circuit.error());
    return wrap(std::move(*circuit));
  });
}

// A string that does not parse raises ValueError, or MemoryError when the core reports memory
// exhaustion, as in from_qasm_file.
PyObject* from_qasm_str(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kFromQasmStr, args, nargs, kwnames);
    const std::string_view qasm = a.get(0, to_text);
    Result<Circuit> circuit = Circuit::from_qasm_str(qasm);
    if (!circuit) raise_error(PyExc_ValueError, "Failed to parse QASM string: ", circuit.error());
    return wrap(std::move(*circuit));
  });
}

// Holds only a shared borrow of self, since producing text does not change the circuit. reg_name
// is required and has no default.
PyObject* to_qasm_str(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kToQasmStr, args, nargs, kwnames);
    Shared<Circuit> circuit(self);
    const std::string_view reg_name = a.get(0, to_text);
    return py_text(circuit->to_qasm_str(reg_name));
  });
}

// The circuit is only borrowed shared while writing. Any failure of to_qasm_file is raised as
// ValueError, or MemoryError through raise_error.
PyObject* to_qasm_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kToQasmFile, args, nargs, kwnames);
    Shared<Circuit> circuit(self);
    const std::string_view path = a.get(0, to_text);
    const std::string_view reg_name = a.get(1, to_text);
    Status written = circuit->to_qasm_file(path, reg_name);
    if (!written) raise_error(PyExc_ValueError, "Failed to write QASM file: ", written.error());
    return none();
  });
}

// ---- random circuits, joining

constexpr Sig<2> kRandomClifford{"QuantumCircuit.random_clifford()", {"n", "seed"}, 1};
constexpr Sig<1> kAppend{"QuantumCircuit.append()", {"other"}};
constexpr Sig<1> kTensor{"QuantumCircuit.tensor()", {"other"}};

// Only n is required. When seed is left out, a[1] is null, which parse_seed treats the same as
// None.
PyObject* random_clifford(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kRandomClifford, args, nargs, kwnames);
    const uint64_t n = a.get(0, to_u64);
    const Seed seed = parse_seed(a[1]);
    auto circuit = Circuit::random_clifford(n, seed);
    // Every failure here is raised as MemoryError with the error's message, whatever its cause.
    if (!circuit) raise_text(PyExc_MemoryError, circuit.error().message);
    return wrap(std::move(*circuit));
  });
}

// Changes self in place and returns None. `other` is only read, through a shared borrow.
PyObject* append(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kAppend, args, nargs, kwnames);
    // The exclusive borrow on self is taken first, so `c.append(c)` fails when the second borrow
    // is taken below.
    Exclusive<Circuit> circuit(self);
    // Appending a circuit to itself meets the exclusive borrow here.
    Shared<Circuit> other = a.get(0, ClassArg<Circuit>{});
    circuit->append(*other);
    return none();
  });
}

// Neither operand is changed and the result is a new circuit. Any error from tensor is raised as
// OverflowError with the error's text.
PyObject* tensor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kTensor, args, nargs, kwnames);
    Shared<Circuit> circuit(self);
    Shared<Circuit> other = a.get(0, ClassArg<Circuit>{});
    auto product = circuit->tensor(*other);
    if (!product) raise_text(PyExc_OverflowError, product.error().to_string());
    return wrap(std::move(*product));
  });
}

// ---- appending gates

struct NamedGate {
  // Compared against the lowered argument, so every entry must be lower case.
  std::string_view name;  // lower case
  GateKind kind;
  // Either 1 or 2 in this table. No three-qubit gate is named here, so apply_gate cannot add CCX,
  // while apply_ccx below can.
  std::size_t operands;
  const char* count_message;  // a fixed text that callers match ("SWAP" included)
};

// Searched linearly and the first match wins. "cnot" is an alias that builds the same CX gate and
// shares the CX message.
constexpr NamedGate kNamedGates[] = {
    {"h", GateKind::H, 1, "H gate requires 1 qubit index."},
    {"x", GateKind::X, 1, "X gate requires 1 qubit index."},
    {"y", GateKind::Y, 1, "Y gate requires 1 qubit index."},
    {"z", GateKind::Z, 1, "Z gate requires 1 qubit index."},
    {"s", GateKind::S, 1, "S gate requires 1 qubit index."},
    {"sdg", GateKind::Sdg, 1, "Sdg gate requires 1 qubit index."},
    {"sqrtx", GateKind::SqrtX, 1, "SqrtX gate requires 1 qubit index."},
    {"sqrtxdg", GateKind::SqrtXdg, 1, "SqrtXdg gate requires 1 qubit index."},
    {"t", GateKind::T, 1, "T gate requires 1 qubit index."},
    {"tdg", GateKind::Tdg, 1, "Tdg gate requires 1 qubit index."},
    {"cx", GateKind::CX, 2, "CX gate requires 2 qubit indices (control, target)."},
    {"cnot", GateKind::CX, 2, "CX gate requires 2 qubit indices (control, target)."},
    {"cz", GateKind::CZ, 2, "CZ gate requires 2 qubit indices."},
    {"swap", GateKind::Swap, 2, "SWAP gate requires 2 qubit indices."},
};

constexpr Sig<2> kApplyGate{"QuantumCircuit.apply_gate()", {"gate_name", "qubits"}};

// Checks the name's type, converts the qubit list, lowers the name and looks it up in kNamedGates.
// A matching entry appends one Gate. An unknown name raises ValueError.
PyObject* apply_gate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kApplyGate, args, nargs, kwnames);
    Exclusive<Circuit> circuit(self);
    a.get(0, to_text);  // refuses a non-str (and lone surrogates) before qubits is looked at
    // Converted before the name is looked up, so `apply_gate("foo", "x")` reports the str-as-list
    // TypeError, not the unknown name.
    const std::vector<uint64_t> qubits = a.get(1, to_index_list);
    // The full Unicode lower-case mapping of the whole string (str.lower
    // itself, also for subclasses of str that override it).
    Ref lower = Ref::checked(
        PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyUnicode_Type), "lower", "O", a[0]));
    // str.lower always returns a str, so this conversion does not fail on type.
    const std::string_view name = to_text(lower.get());
    for (const NamedGate& entry : kNamedGates) {
      if (entry.name != name) continue;
      // For example, apply_gate("CX", [0]) lowers to "cx", has 1 index against 2 operands, and
      // raises "CX gate requires 2 qubit indices (control, target)."
      if (qubits.size() != entry.operands) raise(PyExc_ValueError, entry.count_message);
      // The operand array has three slots, and the unused ones are 0. For example, ("h", [3])
      // gives {H, {3, 0, 0}} and ("swap", [1, 4]) gives {Swap, {1, 4, 0}}.
      Gate gate{entry.kind, {qubits[0], entry.operands > 1 ? qubits[1] : 0, 0}};
      circuit->apply_gate(gate);
      return none();
    }
    // %U formats the caller's original argument, not the lowered copy, so "FOO" is reported as
    // 'FOO'.
    PyErr_Format(PyExc_ValueError, "Unknown gate name: '%U'", a[0]);
    throw_python_error();
  });
}

// A push method: every parameter an unsigned index, in order.
template <const auto& S, auto Method>
PyObject* push(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The exclusive borrow is taken before any argument is converted. Method runs only once every
  // index has been converted, so a bad argument leaves the circuit unchanged.
  return guard([&] {
    Args a(S, args, nargs, kwnames);
    Exclusive<Circuit> circuit(self);
    // The array length is the Sig's parameter count. For example, kCX gives two indices.
    std::array<uint64_t, std::remove_cvref_t<decltype(S)>::size> q;
    for (std::size_t i = 0; i < q.size(); ++i) q[i] = a.get(i, to_u64);
    // Expands to a call on the Circuit method with the indices in parameter order. For example,
    // apply_cx(1, 2) gives circuit.apply_cx(1, 2).
    std::apply([&](auto... v) { ((*circuit).*Method)(v...); }, q);
    return none();
  });
}

// Each Sig here is paired with a push instantiation in the methods table. Its parameter count sets
// how many indices push passes, so it must equal the arity of the Circuit method named there.
constexpr Sig<1> kH{"QuantumCircuit.apply_h()", {"target"}};
constexpr Sig<1> kX{"QuantumCircuit.apply_x()", {"target"}};
constexpr Sig<1> kY{"QuantumCircuit.apply_y()", {"target"}};
constexpr Sig<1> kZ{"QuantumCircuit.apply_z()", {"target"}};
constexpr Sig<1> kS{"QuantumCircuit.apply_s()", {"target"}};
constexpr Sig<1> kSdg{"QuantumCircuit.apply_sdg()", {"target"}};
constexpr Sig<1> kSqrtX{"QuantumCircuit.apply_sqrt_x()", {"target"}};
constexpr Sig<1> kSqrtXdg{"QuantumCircuit.apply_sqrt_xdg()", {"target"}};
constexpr Sig<1> kT{"QuantumCircuit.apply_t()", {"target"}};
constexpr Sig<1> kTdg{"QuantumCircuit.apply_tdg()", {"target"}};
constexpr Sig<2> kCX{"QuantumCircuit.apply_cx()", {"control", "target"}};
constexpr Sig<2> kCZ{"QuantumCircuit.apply_cz()", {"qarg1", "qarg2"}};
constexpr Sig<2> kSwap{"QuantumCircuit.apply_swap()", {"qarg1", "qarg2"}};
constexpr Sig<3> kCCX{"QuantumCircuit.apply_ccx()", {"control1", "control2", "target"}};

// ---- getters and text

PyObject* get_num_qubits(PyObject* self, void*) {
  return guard([&] { return py_u64(Shared<Circuit>(self)->num_qubits); });
}

PyObject* get_num_gates(PyObject* self, void*) {
  return guard([&] { return py_u64(Shared<Circuit>(self)->gates.size()); });
}

// Each gate is copied into a new QuantumGate object, so changing a returned gate does not change
// the circuit.
PyObject* get_gates(PyObject* self, void*) {
  return guard([&] {
    Shared<Circuit> circuit(self);
    Ref list(new_list(circuit->gates.size()));
    // list_put takes over the wrapped gate. If wrap throws partway through, the Ref releases the
    // partly filled list.
    for (std::size_t i = 0; i < circuit->gates.size(); ++i) list_put(list.get(), i, wrap(Gate(circuit->gates[i])));
    // Ownership passes to the caller as the getter's new reference.
    return list.release();
  });
}

PyObject* str(PyObject* self) {
  return guard([&] { return py_text(Shared<Circuit>(self)->to_string()); });
}

constexpr int kMethod = METH_FASTCALL | METH_KEYWORDS;
// METH_STATIC makes the three factory methods callable on the class, with no self argument.
constexpr int kStatic = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The "name(sig)\n--\n\n" docstring head is CPython's text-signature form, and $self marks the
// bound parameter. The table ends with a null sentinel.
PyMethodDef methods[] = {
    {"from_qasm_file", as_cfunction(from_qasm_file), kStatic, "from_qasm_file(path)\n--\n\n"},
    {"from_qasm_str", as_cfunction(from_qasm_str), kStatic, "from_qasm_str(qasm)\n--\n\n"},
    {"to_qasm_str", as_cfunction(to_qasm_str), kMethod, "to_qasm_str($self, reg_name)\n--\n\n"},
    {"to_qasm_file", as_cfunction(to_qasm_file), kMethod, "to_qasm_file($self, path, reg_name)\n--\n\n"},
    {"random_clifford", as_cfunction(random_clifford), kStatic, "random_clifford(n, seed=None)\n--\n\n"},
    {"append", as_cfunction(append), kMethod, "append($self, other)\n--\n\n"},
    {"tensor", as_cfunction(tensor), kMethod, "tensor($self, other)\n--\n\n"},
    {"apply_gate", as_cfunction(apply_gate), kMethod, "apply_gate($self, gate_name, qubits)\n--\n\n"},
    {"apply_h", as_cfunction(push<kH, &Circuit::apply_h>), kMethod, "apply_h($self, target)\n--\n\n"},
    {"apply_x", as_cfunction(push<kX, &Circuit::apply_x>), kMethod, "apply_x($self, target)\n--\n\n"},
    {"apply_y", as_cfunction(push<kY, &Circuit::apply_y>), kMethod, "apply_y($self, target)\n--\n\n"},
    {"apply_z", as_cfunction(push<kZ, &Circuit::apply_z>), kMethod, "apply_z($self, target)\n--\n\n"},
    {"apply_s", as_cfunction(push<kS, &Circuit::apply_s>), kMethod, "apply_s($self, target)\n--\n\n"},
    {"apply_sdg", as_cfunction(push<kSdg, &Circuit::apply_sdg>), kMethod, "apply_sdg($self, target)\n--\n\n"},
    {"apply_sqrt_x", as_cfunction(push<kSqrtX, &Circuit::apply_sqrt_x>), kMethod,
     "apply_sqrt_x($self, target)\n--\n\n"},
    {"apply_sqrt_xdg", as_cfunction(push<kSqrtXdg, &Circuit::apply_sqrt_xdg>), kMethod,
     "apply_sqrt_xdg($self, target)\n--\n\n"},
    {"apply_t", as_cfunction(push<kT, &Circuit::apply_t>), kMethod, "apply_t($self, target)\n--\n\n"},
    {"apply_tdg", as_cfunction(push<kTdg, &Circuit::apply_tdg>), kMethod, "apply_tdg($self, target)\n--\n\n"},
    {"apply_cx", as_cfunction(push<kCX, &Circuit::apply_cx>), kMethod, "apply_cx($self, control, target)\n--\n\n"},
    {"apply_cz", as_cfunction(push<kCZ, &Circuit::apply_cz>), kMethod, "apply_cz($self, qarg1, qarg2)\n--\n\n"},
    {"apply_swap", as_cfunction(push<kSwap, &Circuit::apply_swap>), kMethod,
     "apply_swap($self, qarg1, qarg2)\n--\n\n"},
    {"apply_ccx", as_cfunction(push<kCCX, &Circuit::apply_ccx>), kMethod,
     "apply_ccx($self, control1, control2, target)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Each setter is null, so all three attributes are read-only.
PyGetSetDef getset[] = {
    {"num_qubits", get_num_qubits, nullptr, nullptr, nullptr},
    {"num_gates", get_num_gates, nullptr, nullptr, nullptr},
    {"gates", get_gates, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The module part of "builtins.QuantumCircuit" becomes the class's __module__. There is no repr
// function, so the default repr applies.
const ClassSpec spec{
    "builtins.QuantumCircuit", "QuantumCircuit(num_qubits)\n--\n\n", methods, getset, dealloc<Circuit>, str,
    nullptr, circuit_new, static_cast<int>(sizeof(Instance<Circuit>)),
};

// Null until the class is first built, and filled by class_object on success.
PyTypeObject* g_type = nullptr;

}  // namespace

// Used at run time, for example by to_class_arg. A build failure here is turned into an internal
// error.
PyTypeObject* ClassOf<Circuit>::type() { return class_object(g_type, spec, name, false); }
// Called during the module import, where a build failure propagates with the Python error pending.
PyTypeObject* ClassOf<Circuit>::build() { return class_object(g_type, spec, name, true); }

}  // namespace velumox::python
