// QuantumGate: one gate, made by static constructors and never changed.
#include <array>
#include <tuple>

#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"

namespace velumox::python {
namespace {

// A static constructor: every parameter an unsigned index, in order, passed
// to the gate maker.
template <const auto& S, auto Make>
PyObject* make_gate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // guard catches any C++ exception thrown by matching, conversion or wrapping, sets the matching
  // Python exception and returns null, so nothing unwinds into the interpreter.
  return guard([&] {
    // When every argument comes by position and there are no keywords, Args copies them straight
    // across; otherwise match_fastcall raises TypeError for missing, repeated or unknown names.
    Args a(S, args, nargs, kwnames);
    // The array size is the signature's parameter count, for example 3 for kCCX, so it matches the
    // number of parameters the gate maker takes.
    std::array<uint64_t, std::remove_cvref_t<decltype(S)>::size> q;
    // a.get prefixes a conversion TypeError with the parameter name, such as "argument 'target':
    // ...". Arguments convert in order, so the first bad one is reported.
    for (std::size_t i = 0; i < q.size(); ++i) q[i] = a.get(i, to_u64);
    // std::apply spreads q over the maker's parameters: for kCX, q = {0, 1} calls Gate::CX(0, 1).
    // wrap turns a failure to allocate the object into the internal error.
    return wrap(std::apply(Make, q));
  });
}

// fn is the text shown in TypeError messages. required defaults to N, so every parameter of these
// constructors must be given.
constexpr Sig<1> kH{"QuantumGate.h()", {"target"}};
constexpr Sig<1> kX{"QuantumGate.x()", {"target"}};
constexpr Sig<1> kY{"QuantumGate.y()", {"target"}};
constexpr Sig<1> kZ{"QuantumGate.z()", {"target"}};
constexpr Sig<1> kS{"QuantumGate.s()", {"target"}};
constexpr Sig<1> kSdg{"QuantumGate.sdg()", {"target"}};
constexpr Sig<1> kSqrtX{"QuantumGate.sqrt_x()", {"target"}};
constexpr Sig<1> kSqrtXdg{"QuantumGate.sqrt_xdg()", {"target"}};
// Keyword callers must use these names: cx takes control and target, while cz and swap take qarg1
// and qarg2.
constexpr Sig<2> kCX{"QuantumGate.cx()", {"control", "target"}};
constexpr Sig<2> kCZ{"QuantumGate.cz()", {"qarg1", "qarg2"}};
constexpr Sig<2> kSwap{"QuantumGate.swap()", {"qarg1", "qarg2"}};
constexpr Sig<1> kT{"QuantumGate.t()", {"target"}};
constexpr Sig<1> kTdg{"QuantumGate.tdg()", {"target"}};
constexpr Sig<3> kCCX{"QuantumGate.ccx()", {"control1", "control2", "target"}};

PyObject* is_clifford(PyObject* self, PyObject*) {
  // The temporary shared borrow raises RuntimeError when the gate is exclusively borrowed. It
  // lasts until the end of the full expression, which covers the py_bool call.
  return guard([&] { return py_bool(Shared<Gate>(self)->is_clifford()); });
}

PyObject* is_t_type(PyObject* self, PyObject*) {
  return guard([&] { return py_bool(Shared<Gate>(self)->is_t_type()); });
}

PyObject* get_name(PyObject* self, void*) {
  return guard([&] { return py_text(Shared<Gate>(self)->name()); });
}

PyObject* get_qubits(PyObject* self, void*) {
  return guard([&] {
    Shared<Gate> gate(self);
    // arity says how many leading entries of q belong to this gate.
    const unsigned n = gate->arity();
    // Ref owns the list, so if py_u64 or list_put throws partway through, the partly filled list
    // is released.
    Ref list(new_list(n));
    for (unsigned i = 0; i < n; ++i) list_put(list.get(), i, py_u64(gate->q[i]));
    // release hands the new list reference to the caller and leaves Ref empty, so its destructor
    // does not drop it.
    return list.release();
  });
}

PyObject* str(PyObject* self) {
  return guard([&] { return py_text(Shared<Gate>(self)->to_string()); });
}

PyObject* repr(PyObject* self) {
  // repr wraps the str text in angle brackets after a fixed label.
  return guard([&] { return py_text("<QuantumGate: " + Shared<Gate>(self)->to_string() + ">"); });
}

// These entries are static methods called on the class, so make_gate ignores its first parameter.
constexpr int kStatic = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Each doc string has the form "name(args)\n--\n\n", from which Python derives the text signature.
// The all-null row ends the table.
PyMethodDef methods[] = {
    {"h", as_cfunction(make_gate<kH, &Gate::H>), kStatic, "h(target)\n--\n\n"},
    {"x", as_cfunction(make_gate<kX, &Gate::X>), kStatic, "x(target)\n--\n\n"},
    {"y", as_cfunction(make_gate<kY, &Gate::Y>), kStatic, "y(target)\n--\n\n"},
    {"z", as_cfunction(make_gate<kZ, &Gate::Z>), kStatic, "z(target)\n--\n\n"},
    {"s", as_cfunction(make_gate<kS, &Gate::S>), kStatic, "s(target)\n--\n\n"},
    {"sdg", as_cfunction(make_gate<kSdg, &Gate::Sdg>), kStatic, "sdg(target)\n--\n\n"},
    {"sqrt_x", as_cfunction(make_gate<kSqrtX, &Gate::SqrtX>), kStatic, "sqrt_x(target)\n--\n\n"},
    {"sqrt_xdg", as_cfunction(make_gate<kSqrtXdg, &Gate::SqrtXdg>), kStatic, "sqrt_xdg(target)\n--\n\n"},
    {"cx", as_cfunction(make_gate<kCX, &Gate::CX>), kStatic, "cx(control, target)\n--\n\n"},
    {"cz", as_cfunction(make_gate<kCZ, &Gate::CZ>), kStatic, "cz(qarg1, qarg2)\n--\n\n"},
    {"swap", as_cfunction(make_gate<kSwap, &Gate::Swap>), kStatic, "swap(qarg1, qarg2)\n--\n\n"},
    {"t", as_cfunction(make_gate<kT, &Gate::T>), kStatic, "t(target)\n--\n\n"},
    {"tdg", as_cfunction(make_gate<kTdg, &Gate::Tdg>), kStatic, "tdg(target)\n--\n\n"},
    {"ccx", as_cfunction(make_gate<kCCX, &Gate::CCX>), kStatic, "ccx(control1, control2, target)\n--\n\n"},
    {"is_clifford", is_clifford, METH_NOARGS, "is_clifford($self)\n--\n\n"},
    {"is_t_type", is_t_type, METH_NOARGS, "is_t_type($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Both attributes are read-only because their setters are null.
PyGetSetDef getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {"qubits", get_qubits, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// tp_new is null, which gives the refusing constructor, so gates come only from the static
// methods.
const ClassSpec spec{
    "builtins.QuantumGate", nullptr, methods, getset, dealloc<Gate>, str, repr, nullptr,
    static_cast<int>(sizeof(Instance<Gate>)),
};

// The cached class object. class_object fills it on first use.
PyTypeObject* g_type = nullptr;

}  // namespace

// wrap uses type() when it converts a result.
PyTypeObject* ClassOf<Gate>::type() { return class_object(g_type, spec, name, false); }
// build() passes at_import true, and add_class calls it while the module object is being made.
PyTypeObject* ClassOf<Gate>::build() { return class_object(g_type, spec, name, true); }

}  // namespace velumox::python
