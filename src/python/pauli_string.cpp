// PauliString: one Pauli operator without phase, made from text.
#include <string>
#include <string_view>

#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"

namespace velumox::python {
namespace {

using tarnwell::PauliString;

constexpr Sig<1> kFromStr{"PauliString.from_str()", {"s"}};

PyObject* from_str(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] {
    Args a(kFromStr, args, nargs, kwnames);
    // A conversion failure is reported with the prefix "argument 's'".
    const std::string_view text = a.get(0, to_text);
    tarnwell::Result<PauliString> pauli = PauliString::from_str(text);
    // A parse failure becomes a ValueError with the core's error text after a fixed prefix.
    // raise_text replaces undecodable bytes.
    if (!pauli) raise_text(PyExc_ValueError, "Invalid Pauli string format: " + pauli.error().to_string());
    // The parsed value moves into the new object. new_object_or_null only accepts types that move
    // without throwing.
    return wrap(std::move(*pauli));
  });
}

PyObject* get_is_identity(PyObject* self, void*) {
  return guard([&] { return py_bool(Shared<PauliString>(self)->is_identity()); });
}

PyObject* str(PyObject* self) {
  return guard([&] { return py_text(Shared<PauliString>(self)->to_string()); });
}

PyObject* repr(PyObject* self) {
  // repr gives the constructor-like form PauliString('...'), with the str text between the quotes.
  return guard([&] { return py_text("PauliString('" + Shared<PauliString>(self)->to_string() + "')"); });
}

PyMethodDef methods[] = {
    {"from_str", as_cfunction(from_str), METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "from_str(s)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"is_identity", get_is_identity, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Unlike the other classes shown, the type name sits under velumox rather than builtins. tp_new is
// null, so from_str is the only way to make one.
const ClassSpec spec{
    "velumox.PauliString", nullptr, methods, getset, dealloc<PauliString>, str, repr, nullptr,
    static_cast<int>(sizeof(Instance<PauliString>)),
};

PyTypeObject* g_type = nullptr;

}  // namespace

PyTypeObject* ClassOf<tarnwell::PauliString>::type() { return class_object(g_type, spec, name, false); }
PyTypeObject* ClassOf<tarnwell::PauliString>::build() { return class_object(g_type, spec, name, true); }

}  // namespace velumox::python
