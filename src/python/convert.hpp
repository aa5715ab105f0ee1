#pragma once
// The argument conversions: Python objects into the core's values. Each
// throws PythonError with the Python exception set; the call frame adds the
// argument prefix to a TypeError.
#include <cstdint>
#include <string_view>
#include <vector>

#include "python/classes.hpp"
#include "python/frame.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/circuit/gate.hpp"

namespace velumox::python {

// 0 to 2^64 - 1: an int directly, anything else through its __index__.
uint64_t to_u64(PyObject* o);
// Any sequence but str, iterated; each element through to_u64.
std::vector<uint64_t> to_index_list(PyObject* o);
// Any sequence but str of QuantumGate objects; each gate copied at once.
std::vector<Gate> to_gate_list(PyObject* o);
// A bool, or a NumPy boolean through its type's __bool__.
bool to_flag(PyObject* o);
// A str as UTF-8 (embedded NULs kept). The view lives as long as `o`.
std::string_view to_text(PyObject* o);
// None or left out (null): absent; an integer; or 32 bytes.
tarnwell::Seed parse_seed(PyObject* o);

// Raises the exception for an error value of the core: `type` with `prefix`
// followed by the error's text, or MemoryError when the error reports memory
// that cannot be had.
[[noreturn]] void raise_error(PyObject* type, std::string_view prefix, const Error& error);

// Raises TypeError "'<qualname of o's type>' object cannot be converted to '<target>'".
[[noreturn]] void raise_cannot_convert(PyObject* o, const char* target);

// Class argument: a shared borrow of an object of T's class.
template <class T>
Shared<T> to_class_arg(PyObject* o) {
  if (Py_TYPE(o) != ClassOf<T>::type()) raise_cannot_convert(o, ClassOf<T>::name);
  return Shared<T>(o);
}

// Conversions as arguments of Args::get.
template <class T>
struct ClassArg {
  Shared<T> operator()(PyObject* o) const { return to_class_arg<T>(o); }
};

}  // namespace velumox::python
