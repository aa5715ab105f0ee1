// The module's entry point: one module object per process, bound to the
// first interpreter that imports it.
#include <atomic>
#include <cstdint>

#include "python/classes.hpp"
#include "python/frame.hpp"

namespace velumox::python {
namespace {

// The interpreter that first imported the module; -1 until then.
std::atomic<int64_t> g_interpreter{-1};

// Created by the first import, returned again by later ones (removing the
// module from sys.modules and importing again gives the same object).
PyObject* g_module = nullptr;

PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT,
    "velumox",
    "",       // empty doc
    0,        // no per-module state; 0 (not -1) so that every import calls the entry point
    nullptr,  // no module-level functions
    nullptr, nullptr, nullptr, nullptr,
};

template <class T>
void add_class(PyObject* module) {
  PyTypeObject* type = ClassOf<T>::build();
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict) throw_python_error();
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  if (!all) {
    Ref fresh = Ref::checked(PyList_New(0));
    if (PyDict_SetItemString(dict, "__all__", fresh.get()) != 0) throw_python_error();
    all = fresh.get();
  }
  Ref name(PyUnicode_FromString(ClassOf<T>::name));
  if (!name || !PyList_Check(all) || PyList_Append(all, name.get()) != 0)
    internal_from_pending("could not append __name__ to __all__");
  if (PyModule_AddObjectRef(module, ClassOf<T>::name, reinterpret_cast<PyObject*>(type)) != 0)
    throw_python_error();
}

PyObject* init() {
  PyInterpreterState* interpreter = PyInterpreterState_Get();
  const int64_t id = PyInterpreterState_GetID(interpreter);
  if (id == -1 && PyErr_Occurred()) throw_python_error();
  int64_t recorded = -1;
  if (!g_interpreter.compare_exchange_strong(recorded, id) && recorded != id)
    raise(PyExc_ImportError,
          "velumox does not support sub-interpreters: it is already loaded in another interpreter "
          "of this process");

  if (g_module) {
    Py_INCREF(g_module);
    return g_module;
  }
  Ref module = Ref::checked(PyModule_Create(&g_def));
  add_class<Gate>(module.get());
  add_class<Circuit>(module.get());
  add_class<StabilizerDecomposedState>(module.get());
  add_class<tarnwell::PauliString>(module.get());
  g_module = module.release();
  Py_INCREF(g_module);
  return g_module;
}

}  // namespace
}  // namespace velumox::python

PyMODINIT_FUNC PyInit_velumox(void) { return velumox::python::guard(velumox::python::init); }
