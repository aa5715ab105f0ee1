/*
 * Converts Python argument objects into the core's values: indices, index and gate lists, flags,
 * UTF-8 text and random seeds. Every conversion reports failure by throwing PythonError with the
 * exception pending. Probes that another rule follows — the NumPy bool test and the integer
 * attempt in parse_seed — discard their error through drop_ordinary_error. That way an interrupt
 * or a MemoryError still reaches the caller. The list conversions share iterate_sequence and grow
 * their vector one element at a time.
 */
#include "python/convert.hpp"

#include <cstring>
#include <string>

namespace velumox::python {

namespace {

// Drops the pending error of a probe that another rule follows, if it is an
// ordinary one; an interrupt, SystemExit, running out of memory (and anything
// else outside Exception) goes on to the caller as raised.
void drop_ordinary_error() {
  // KeyboardInterrupt and SystemExit are outside Exception, so they propagate. MemoryError is
  // inside Exception, so it is tested separately to stop it from being swallowed.
  if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) throw_python_error();
  PyErr_Clear();
}

}  // namespace

void raise_cannot_convert(PyObject* o, const char* target) {
  // PyType_GetQualName can fail. The fallback clears that failure so that the TypeError below is
  // the one left pending.
  Ref qualname(PyType_GetQualName(Py_TYPE(o)));
  if (qualname) {
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", qualname.get(), target);
  } else {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "'<failed to extract type name>' object cannot be converted to '%s'", target);
  }
  throw_python_error();
}

void raise_error(PyObject* type, std::string_view prefix, const Error& error) {
  std::string message(prefix);
  message += error.to_string();
  // An out-of-memory error overrides the requested type, so MemoryError wins even for the
  // FileNotFoundError and ValueError callers.
  raise_text(error.is_out_of_memory() ? PyExc_MemoryError : type, message);
}

uint64_t to_u64(PyObject* o) {
  unsigned long long v;
  if (PyLong_Check(o)) {
    // A negative int, or one at 2^64 or above, makes this raise OverflowError.
    v = PyLong_AsUnsignedLongLong(o);
  } else {
    Ref index = Ref::checked(PyNumber_Index(o));
    v = PyLong_AsUnsignedLongLong(index.get());
  }
  // -1 is both the error sentinel and 2^64 - 1, so PyErr_Occurred tells them apart:
  // 18446744073709551615 is returned, while an overflow throws.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
  return v;
}

namespace {

// The sequence test shared by the list conversions; returns the iterator.
Ref iterate_sequence(PyObject* o) {
  // A str is a sequence, so it is refused explicitly. After that, non-sequences such as sets,
  // dicts or generators fail the check below.
  if (PyUnicode_Check(o)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) raise_cannot_convert(o, "Sequence");
  return Ref::checked(PyObject_GetIter(o));
}

}  // namespace

std::vector<uint64_t> to_index_list(PyObject* o) {
  Ref it = iterate_sequence(o);
  // Grown as elements arrive: len() may be huge (range(10**18)) or a lie.
  std::vector<uint64_t> out;
  while (PyObject* item = PyIter_Next(it.get())) {
    Ref held(item);
    out.push_back(to_u64(item));
  }
  // PyIter_Next returns null both at the end and on error, so this check separates a failed
  // iteration from a finished one.
  if (PyErr_Occurred()) throw_python_error();
  return out;
}

std::vector<Gate> to_gate_list(PyObject* o) {
  Ref it = iterate_sequence(o);
  PyTypeObject* gate_type = ClassOf<Gate>::type();
  std::vector<Gate> out;
  while (PyObject* item = PyIter_Next(it.get())) {
    Ref held(item);
    // The type must match exactly. Instances of a subclass are refused.
    if (Py_TYPE(item) != gate_type) raise_cannot_convert(item, "QuantumGate");
    const Instance<Gate>* gate = instance<Gate>(item);
    // -1 marks a gate held by an exclusive borrow. Otherwise the value is copied, so later edits
    // to the gate object do not reach the returned list.
    if (gate->borrow == -1) raise(PyExc_RuntimeError, "Already mutably borrowed");
    out.push_back(gate->value);
  }
  if (PyErr_Occurred()) throw_python_error();
  return out;
}

namespace {

// NumPy's boolean scalar: "numpy.bool_" in NumPy 1, "numpy.bool" in NumPy 2
// (where bool_ is an alias of it).
bool is_numpy_bool(PyTypeObject* type) {
  Ref name(PyType_GetName(type));
  if (!name) {
    drop_ordinary_error();
    return false;
  }
  // The cheap name test comes first, so __module__ is looked up only for types named bool_ or
  // bool.
  if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
      PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0)
    return false;
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    drop_ordinary_error();
    return false;
  }
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

}  // namespace

bool to_flag(PyObject* o) {
  // Only True and False themselves pass here. For example, to_flag(1) raises "'int' object cannot
  // be converted to 'PyBool'".
  if (PyBool_Check(o)) return o == Py_True;
  PyTypeObject* type = Py_TYPE(o);
  if (!is_numpy_bool(type)) raise_cannot_convert(o, "PyBool");
  // The __bool__ found on the type is called with `o` as its argument, and it must return an
  // actual bool.
  Ref method(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__bool__"));
  if (!method) {
    drop_ordinary_error();
    PyErr_Format(PyExc_TypeError, "object of type '%S' does not define a '__bool__' conversion",
                 reinterpret_cast<PyObject*>(type));
    throw_python_error();
  }
  Ref result = Ref::checked(PyObject_CallFunctionObjArgs(method.get(), o, nullptr));
  if (!PyBool_Check(result.get())) raise_cannot_convert(result.get(), "PyBool");
  return result.get() == Py_True;
}

std::string_view to_text(PyObject* o) {
  if (!PyUnicode_Check(o)) raise_cannot_convert(o, "PyString");
  Py_ssize_t size = 0;
  // Fails with a pending UnicodeEncodeError for a str holding lone surrogates. The view points
  // into the UTF-8 buffer that the str object keeps.
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (!data) throw_python_error();
  return {data, static_cast<std::size_t>(size)};
}

tarnwell::Seed parse_seed(PyObject* o) {
  if (!o || o == Py_None) return std::nullopt;
  tarnwell::SeedBytes key{};
  try {
    const uint64_t v = to_u64(o);
    // The integer is stored little-endian in the first 8 bytes and the rest stay zero. For
    // example, 258 gives key[0] = 2 and key[1] = 1.
    for (int i = 0; i < 8; ++i) key[i] = static_cast<uint8_t>(v >> (8 * i));
    return key;
  } catch (const PythonError&) {
    // For example, a negative int, an int of 2^64 or more, or a float makes to_u64 fail. The error
    // is dropped and the next rules are tried.
    drop_ordinary_error();
  }
  // Only exact ints reach this rule. A negative one makes to_bytes raise OverflowError, which
  // Ref::checked passes on.
  if (PyLong_CheckExact(o)) {
    Ref bytes = Ref::checked(PyObject_CallMethod(o, "to_bytes", "is", 32, "little"));
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) throw_python_error();
    if (size != 32) tarnwell::internal_error("int.to_bytes(32) did not give 32 bytes");
    std::memcpy(key.data(), data, 32);
    return key;
  }
  if (PyBytes_Check(o)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(o, &data, &size) != 0) throw_python_error();
    if (size != 32) {
      PyErr_Format(PyExc_ValueError, "Seed must be 32 bytes, got %zd", size);
      throw_python_error();
    }
    std::memcpy(key.data(), data, 32);
    return key;
  }
  // Anything else ends here, for example a float, which first failed __index__, or a str.
  raise(PyExc_TypeError, "Seed must be an integer or 32 bytes");
}

}  // namespace velumox::python
