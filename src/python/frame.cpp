/*
 * Provides the helpers that every binding function shares. Errors are raised by setting a Python
 * exception and throwing PythonError through throw_python_error, and translate_current_exception
 * turns a caught C++ exception back into a pending Python error at the boundary. Class objects are
 * built from a ClassSpec once and then cached. Arguments are matched to parameter names with
 * messages in CPython's wording. Result converters turn a failed object creation into an internal
 * error that carries the pending exception.
 */
#include "python/frame.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velumox::python {

// ---------------------------------------------------------------------------
// Raising.

void raise(PyObject* type, const char* message) {
  // PyErr_SetString sets the exception before the throw, so the catch site finds a pending error,
  // as translate_current_exception expects.
  PyErr_SetString(type, message);
  throw_python_error();
}

PyObject* text_or_null(std::string_view utf8) {
  // With "replace", invalid UTF-8 becomes U+FFFD instead of failing. A null result then only comes
  // from a failure such as running out of memory.
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

void raise_text(PyObject* type, std::string_view message) {
  Ref text = Ref::checked(text_or_null(message));
  PyErr_SetObject(type, text.get());
  throw_python_error();
}

// Returns true when a signal handler raised, and leaves that exception pending for the caller to
// propagate.
bool check_signals(void*) noexcept { return PyErr_CheckSignals() != 0; }

// ---------------------------------------------------------------------------
// The internal-error exception.

namespace {

// Created lazily by internal_error_class. It stays null until creation first succeeds.
PyObject* g_internal_error = nullptr;

// Writes straight to descriptor 2 with no Python calls, so it still works while an exception is
// being built. It retries on EINTR, resumes after a partial write, and gives up silently on any
// other error.
void write_all_stderr(const std::string& s) noexcept {
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    const ssize_t n = ::write(2, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

constexpr const char* kNoMessage = "internal error without a message";

// Prints the pending Python error (without the exit that printing a
// SystemExit through PyErr_Print would cause) and clears it.
void print_pending() noexcept {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return;
  // PyErr_Display wants a normalized exception instance, while a fetched value may still be a raw
  // argument.
  PyErr_NormalizeException(&type, &value, &tb);
  PyErr_Display(type, value, tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  PyErr_Clear();
}

// Reports the failure on file descriptor 2, then sets the internal-error
// exception with the message as its single argument. A pending Python error
// is printed first: it is the detail behind the failure.
void set_internal_error(const char* message, const std::source_location* where) noexcept {
  // This must run before PyErr_SetObject below, which would otherwise replace the pending error
  // and lose that detail.
  print_pending();
  // A null or empty message becomes kNoMessage, which happens in the catch-all case of
  // translate_current_exception.
  std::string text = (message && *message) ? message : kNoMessage;
  std::string report = "velumox: internal error: ";
  report.append(text).append("\n");
  if (where) {
    report.append("  at ").append(where->file_name()).append(":").append(std::to_string(where->line()));
    report.append(" in ").append(where->function_name()).append("\n");
  } else {
    report += "  at an unknown location\n";
  }
  write_all_stderr(report);

  PyObject* cls = internal_error_class();
  if (!cls) {
    // The failure cannot even be reported as an exception.
    write_all_stderr("velumox: could not create the internal-error exception; aborting\n");
    // With no class to raise, the function cannot return with an error set, so it aborts after the
    // stderr report.
    std::abort();
  }
  PyObject* value = text_or_null(text);
  if (!value) {
    write_all_stderr("velumox: could not build the internal-error message; aborting\n");
    std::abort();
  }
  PyErr_SetObject(cls, value);
  Py_DECREF(value);
}

}  // namespace

// The class derives from BaseException, so `except Exception` does not catch it. If creation fails
// it returns null, and the next call tries again.
PyObject* internal_error_class() {
  if (!g_internal_error) {
    g_internal_error = PyErr_NewExceptionWithDoc(
        "velumox.InternalError",
        "A broken internal invariant of velumox. It derives from BaseException so that\n"
        "handlers for Exception do not swallow it; please report it as a bug.",
        PyExc_BaseException, nullptr);
  }
  return g_internal_error;
}

// Appends the repr of the pending exception and clears it, then throws InternalError. For example,
// a failed PyLong creation gives "failed to create a result object: MemoryError()". If the repr
// itself fails, the bare text is kept and that new error is cleared too.
void internal_from_pending(const char* what, std::source_location where) {
  std::string message = what;
  if (PyErr_Occurred()) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (PyObject* repr = value ? PyObject_Repr(value) : nullptr) {
      Py_ssize_t size = 0;
      if (const char* s = PyUnicode_AsUTF8AndSize(repr, &size)) {
        message += ": ";
        message.append(s, static_cast<std::size_t>(size));
      }
      Py_DECREF(repr);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
  }
  throw tarnwell::InternalError(std::move(message), where);
}

// This must be called from inside a catch block, because it rethrows the active exception in order
// to classify it. PythonError keeps its pending error, or becomes an internal error if none is
// set. bad_alloc becomes MemoryError. Every other exception becomes InternalError.
void translate_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError&) {
    if (!PyErr_Occurred()) set_internal_error("a Python error was reported but none is set", nullptr);
  } catch (const tarnwell::InternalError& e) {
    set_internal_error(e.what(), &e.where());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, "velumox: out of memory (a C++ allocation failed)");
  } catch (const std::exception& e) {
    set_internal_error(e.what(), nullptr);
  } catch (...) {
    set_internal_error(nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Class objects.

namespace {

// Installed as tp_new when a spec has none, so calling that class from Python raises TypeError.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

}  // namespace

// Nine slot entries at most are filled, including the terminator, so ten is enough. The optional
// fields are left out when null, and Python then uses its defaults.
PyTypeObject* build_class(const ClassSpec& spec) {
  PyType_Slot slots[10];
  int k = 0;
  slots[k++] = {Py_tp_base, &PyBaseObject_Type};
  if (spec.doc) slots[k++] = {Py_tp_doc, const_cast<char*>(spec.doc)};
  slots[k++] = {Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)};
  if (spec.methods) slots[k++] = {Py_tp_methods, spec.methods};
  if (spec.getset) slots[k++] = {Py_tp_getset, spec.getset};
  if (spec.str) slots[k++] = {Py_tp_str, reinterpret_cast<void*>(spec.str)};
  if (spec.repr) slots[k++] = {Py_tp_repr, reinterpret_cast<void*>(spec.repr)};
  slots[k++] = {Py_tp_new, reinterpret_cast<void*>(spec.tp_new ? spec.tp_new : no_constructor)};
  slots[k++] = {0, nullptr};
  // The spec's name must outlive the type (the type points into it); it is a
  // string literal.
  PyType_Spec type_spec{spec.type_name, spec.basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
  // Returns a new heap type, or null with the Python error pending.
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

// Caches the type in `slot`, and a failure leaves it null, so a later call retries. At import the
// pending error propagates as it is. Anywhere else the error is printed and turned into an
// internal error.
PyTypeObject* class_object(PyTypeObject*& slot, const ClassSpec& spec, const char* name, bool at_import) {
  if (slot) return slot;
  slot = build_class(spec);
  if (slot) return slot;
  if (at_import) throw_python_error();
  print_pending();
  tarnwell::internal_error(std::string("failed to create type object for ") + name);
}

// ---------------------------------------------------------------------------
// Argument matching. Its messages are fixed texts that callers match,
// "takes 1 positional arguments" included.

namespace {

// CPython's wording, with "arguments" kept plural even for one. For example, kRandomClifford (2
// names, 1 required) given 3 produces "... takes from 1 to 2 positional arguments but 3 were
// given".
[[noreturn]] void too_many_positional(const char* fn, std::size_t n, std::size_t required, Py_ssize_t nargs) {
  const char* verb = nargs == 1 ? "was" : "were";
  if (required == n)
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", fn, n, nargs, verb);
  else
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given", fn, required,
                 n, nargs, verb);
  throw_python_error();
}

// Names are compared as ASCII. A non-str key, or one matching no name, falls through to
// "unexpected keyword argument". A keyword naming a slot already filled by position or by an
// earlier keyword raises "got multiple values".
void keyword(const char* fn, const char* const* names, std::size_t n, PyObject* key, PyObject* value,
             PyObject** out) {
  if (PyUnicode_Check(key)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (PyUnicode_CompareWithASCIIString(key, names[i]) != 0) continue;
      if (out[i]) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", fn, names[i]);
        throw_python_error();
      }
      out[i] = value;
      return;
    }
  }
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", fn, key);
  throw_python_error();
}

void check_missing(const char* fn, const char* const* names, std::size_t required, Py_ssize_t nargs,
                   PyObject* const* out) {
  // If enough positional arguments were passed, every required slot is already filled, so the scan
  // is skipped.
  if (static_cast<std::size_t>(nargs) >= required) return;
  std::size_t missing[8];
  std::size_t count = 0;
  for (std::size_t i = 0; i < required; ++i)
    if (!out[i] && count < 8) missing[count++] = i;
  if (count == 0) return;
  std::string list;
  for (std::size_t j = 0; j < count; ++j) {
    // Two names are joined with " and ", for example "'path' and 'reg_name'". Three or more get an
    // Oxford comma, for example "'a', 'b', and 'c'".
    if (j > 0) list += count == 2 ? " and " : (j + 1 == count ? ", and " : ", ");
    list += '\'';
    list += names[missing[j]];
    list += '\'';
  }
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", fn, count,
               count == 1 ? "argument" : "arguments", list.c_str());
  throw_python_error();
}

}  // namespace

// `out` must hold n slots. Each slot gets the borrowed argument or null, and null means left out,
// which the converters and parse_seed read as absent.
void match_fastcall(const char* fn, const char* const* names, std::size_t n, std::size_t required,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;
  if (static_cast<std::size_t>(nargs) > n) too_many_positional(fn, n, required, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_Size(kwnames);
    // In the vectorcall layout the keyword values follow the nargs positional values in `args`, in
    // the order given by kwnames.
    for (Py_ssize_t k = 0; k < nkw; ++k) keyword(fn, names, n, PyTuple_GetItem(kwnames, k), args[nargs + k], out);
  }
  check_missing(fn, names, required, nargs, out);
}

void match_tuple(const char* fn, const char* const* names, std::size_t n, std::size_t required, PyObject* args,
                 PyObject* kwargs, PyObject** out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;
  const Py_ssize_t nargs = PyTuple_Size(args);
  // PyTuple_Size returns -1 with an error set when `args` is not a tuple.
  if (nargs < 0) throw_python_error();
  if (static_cast<std::size_t>(nargs) > n) too_many_positional(fn, n, required, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs) {
    // A dict keeps the order in which the keywords were passed.
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) keyword(fn, names, n, key, value, out);
  }
  check_missing(fn, names, required, nargs, out);
}

// Rebuilds a pending TypeError with an "argument 'name': " prefix. For example, "'str' object
// cannot be interpreted as an integer" becomes "argument 'target': 'str' object cannot be
// interpreted as an integer". Any other exception type is restored untouched.
void prefix_type_error(const char* name) noexcept {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, tb);
    return;
  }
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* message = PyUnicode_FromFormat("argument '%s': %S", name, value ? value : Py_None);
  PyObject* replacement = message ? PyObject_CallFunctionObjArgs(PyExc_TypeError, message, nullptr) : nullptr;
  Py_XDECREF(message);
  if (!replacement) {
    // The text of the error runs the caller's code (the str of its argument),
    // which may fail; that failure is unrelated, so the error stays as raised.
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
    return;
  }
  // GetCause returns a new reference and SetCause steals it, so the original __cause__ carries
  // over without leaking.
  PyException_SetCause(replacement, value ? PyException_GetCause(value) : nullptr);  // steals the cause
  PyErr_SetObject(PyExc_TypeError, replacement);
  Py_DECREF(replacement);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
}

// ---------------------------------------------------------------------------
// Result conversions.

namespace {
// Funnels every failed result creation into InternalError, with the pending Python error appended
// to the message.
PyObject* made(PyObject* o) {
  if (!o) internal_from_pending("failed to create a result object");
  return o;
}
}  // namespace

// Returns a new reference, as a method result must be.
PyObject* none() {
  Py_INCREF(Py_None);
  return Py_None;
}
PyObject* py_bool(bool b) { return PyBool_FromLong(b ? 1 : 0); }
PyObject* py_u64(uint64_t v) { return made(PyLong_FromUnsignedLongLong(v)); }
PyObject* py_float(double v) { return made(PyFloat_FromDouble(v)); }
PyObject* py_complex(double re, double im) { return made(PyComplex_FromDoubles(re, im)); }
PyObject* py_text(std::string_view utf8) { return made(text_or_null(utf8)); }
PyObject* new_list(std::size_t n) { return made(PyList_New(static_cast<Py_ssize_t>(n))); }
// PyList_SetItem steals `element` even when it fails, so the caller must not release it. The list
// must come from new_list with `i` in range.
void list_put(PyObject* list, std::size_t i, PyObject* element) {
  if (PyList_SetItem(list, static_cast<Py_ssize_t>(i), element) != 0) internal_from_pending("failed to fill a list");
}

}  // namespace velumox::python
