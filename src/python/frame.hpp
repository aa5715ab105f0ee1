#pragma once
// The call frame every method of the module runs through: the object layout,
// object creation and deallocation, argument matching, borrows, the mapping
// of failures onto Python exceptions and the internal-error exception.
//
// Inside the frame a Python error travels as the C++ exception PythonError
// (thrown right after the Python error indicator is set), so that borrows and
// references are released by their destructors on every path. `guard` turns
// every C++ exception into a Python exception; nothing escapes to the
// interpreter.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tarnwell/core/result.hpp"
#include "velumox/stop.hpp"

namespace velumox::python {

// A Python error is set; unwinds to the guard.
struct PythonError {};

[[noreturn]] inline void throw_python_error() { throw PythonError{}; }

// A new reference from the API, or PythonError when the API failed.
inline PyObject* checked(PyObject* o) {
  if (!o) throw_python_error();
  return o;
}

// An owned reference.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : p_(owned) {}
  static Ref checked(PyObject* owned) { return Ref(python::checked(owned)); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Sets `type` with a fixed ASCII message and throws.
[[noreturn]] void raise(PyObject* type, const char* message);
// Sets `type` with a UTF-8 message of explicit length (undecodable bytes are
// replaced, so a message built from system texts never fails) and throws.
[[noreturn]] void raise_text(PyObject* type, std::string_view message);
// Text as a new str (explicit length; undecodable bytes replaced).
PyObject* text_or_null(std::string_view utf8);

// The internal-error exception class (derived directly from BaseException),
// created on first use. Null with a Python error set if it cannot be made.
PyObject* internal_error_class();

// Turns the pending Python error into an internal error whose message is
// `what` followed by the error's repr; used where the interpreter fails to
// make a result object.
[[noreturn]] void internal_from_pending(const char* what,
                                        std::source_location where = std::source_location::current());

// Sets the Python exception for the C++ exception being handled. Call only
// from a catch block.
void translate_current_exception() noexcept;

// Runs `body`, turning every C++ exception into a Python exception and the
// null result of the frame.
template <class F>
PyObject* guard(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    translate_current_exception();
    return nullptr;
  }
}

// Runs a long core call with the interpreter's pending signals polled every
// millisecond or so of its work. When a signal handler raises (KeyboardInterrupt
// for Ctrl-C, or whatever the handler raises), the core stops before it has
// changed any object and the call ends with that exception.
bool check_signals(void*) noexcept;

template <class F>
decltype(auto) interruptible(F&& call) {
  StopScope scope(check_signals, nullptr);
  auto result = call();
  if (scope.stopped()) throw_python_error();
  return result;
}

// ---------------------------------------------------------------------------
// Objects.

// An instance: the object header, the held value inline, the borrow flag
// (0 free, n > 0 shared borrows, -1 borrowed exclusively).
template <class T>
struct Instance {
  PyObject_HEAD
  T value;
  Py_ssize_t borrow;
};

// Per held value: the class name shown in messages and the class object
// (python/classes.hpp).
template <class T>
struct ClassOf;

template <class T>
Instance<T>* instance(PyObject* o) {
  return reinterpret_cast<Instance<T>*>(o);
}

// A new object of `type` holding `value` with the borrow flag 0, or null with
// the interpreter's error set.
template <class T>
PyObject* new_object_or_null(PyTypeObject* type, T&& value) {
  using V = std::remove_cvref_t<T>;
  static_assert(std::is_nothrow_move_constructible_v<V>, "values move into objects without failing");
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* o = alloc(type, 0);  // zero-filled, holds a reference to the type
  if (!o) return nullptr;
  std::construct_at(&instance<V>(o)->value, std::forward<T>(value));
  instance<V>(o)->borrow = 0;
  return o;
}

// Result conversion of a core value: a new object of its class. A failure to
// make it is an internal error.
template <class T>
PyObject* wrap(T&& value) {
  using V = std::remove_cvref_t<T>;
  PyObject* o = new_object_or_null(ClassOf<V>::type(), std::forward<T>(value));
  if (!o) internal_from_pending("failed to create a new object");
  return o;
}

// Deallocation: destroy the value, free through the type's free slot, drop
// the instance's reference to its type.
template <class T>
void dealloc(PyObject* o) noexcept {
  std::destroy_at(&instance<T>(o)->value);
  PyTypeObject* type = Py_TYPE(o);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(o);
  Py_DECREF(type);
}

// Class objects are built from these; arrays must live for the process.
struct ClassSpec {
  // A fixed text that callers match: "builtins.QuantumGate" (also for the
  // circuit and state classes) but "velumox.PauliString".
  const char* type_name;
  const char* doc;        // null: no class doc
  PyMethodDef* methods;
  PyGetSetDef* getset;
  destructor dealloc;
  reprfunc str;   // may be null
  reprfunc repr;  // may be null
  newfunc tp_new;  // null: the refusing constructor
  int basic_size;
};

// The class object for a spec, or null with the interpreter's error set.
PyTypeObject* build_class(const ClassSpec& spec);

// Returns `*slot`, building it with `spec` on first use. With `at_import`
// false a failure is printed and becomes the internal error
// "failed to create type object for <name>".
PyTypeObject* class_object(PyTypeObject*& slot, const ClassSpec& spec, const char* name, bool at_import);

// ---------------------------------------------------------------------------
// Borrows. Each holds a reference to the object for its duration.

template <class T>
class Shared {
 public:
  explicit Shared(PyObject* o) : obj_(instance<T>(o)) {
    if (obj_->borrow == -1) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++obj_->borrow;
    Py_INCREF(o);
  }
  Shared(Shared&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  Shared& operator=(Shared&&) = delete;
  ~Shared() {
    if (!obj_) return;
    --obj_->borrow;
    Py_DECREF(reinterpret_cast<PyObject*>(obj_));
  }
  const T& operator*() const { return obj_->value; }
  const T* operator->() const { return &obj_->value; }

 private:
  Instance<T>* obj_;
};

template <class T>
class Exclusive {
 public:
  explicit Exclusive(PyObject* o) : obj_(instance<T>(o)) {
    if (obj_->borrow != 0) raise(PyExc_RuntimeError, "Already borrowed");
    obj_->borrow = -1;
    Py_INCREF(o);
  }
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
  ~Exclusive() {
    obj_->borrow = 0;
    Py_DECREF(reinterpret_cast<PyObject*>(obj_));
  }
  T& operator*() const { return obj_->value; }
  T* operator->() const { return &obj_->value; }

 private:
  Instance<T>* obj_;
};

// ---------------------------------------------------------------------------
// Argument matching.

// A method's parameters. `fn` is the name used in messages, such as
// "QuantumGate.cx()"; the first `required` parameters are required, the rest
// default to None.
template <std::size_t N>
struct Sig {
  static constexpr std::size_t size = N;
  const char* fn;
  std::array<const char*, N> names;
  std::size_t required = N;
};

// Fills out[0..n) with borrowed references (null for a parameter left out)
// or throws with the matching TypeError.
void match_fastcall(const char* fn, const char* const* names, std::size_t n, std::size_t required,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
void match_tuple(const char* fn, const char* const* names, std::size_t n, std::size_t required,
                 PyObject* args, PyObject* kwargs, PyObject** out);

// When the pending error is exactly TypeError, replaces it by
// TypeError("argument '<name>': <text>") keeping the original's cause; when
// its text cannot be made, the original stays as it is.
void prefix_type_error(const char* name) noexcept;

// The matched arguments of one call.
template <std::size_t N>
class Args {
 public:
  Args(const Sig<N>& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) : sig_(sig) {
    if (!kwnames && nargs == static_cast<Py_ssize_t>(N)) {  // the common call: every argument by position
      for (std::size_t i = 0; i < N; ++i) v_[i] = args[i];
      return;
    }
    match_fastcall(sig.fn, sig.names.data(), N, sig.required, args, nargs, kwnames, v_.data());
  }
  Args(const Sig<N>& sig, PyObject* args, PyObject* kwargs) : sig_(sig) {
    match_tuple(sig.fn, sig.names.data(), N, sig.required, args, kwargs, v_.data());
  }
  // The argument, or null when it was left out.
  PyObject* operator[](std::size_t i) const { return v_[i]; }
  // Runs a conversion on argument i; its TypeError gets the argument prefix.
  template <class F>
  decltype(auto) get(std::size_t i, F&& convert) const {
    try {
      return convert(v_[i]);
    } catch (const PythonError&) {
      prefix_type_error(sig_.names[i]);
      throw;
    }
  }

 private:
  const Sig<N>& sig_;
  std::array<PyObject*, N> v_;
};

// Method table entry for a METH_FASTCALL | METH_KEYWORDS function.
template <class F>
PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// ---------------------------------------------------------------------------
// Result conversions. A failure to make the result is an internal error.

PyObject* none();
PyObject* py_bool(bool b);
PyObject* py_u64(uint64_t v);
PyObject* py_float(double v);
PyObject* py_complex(double re, double im);
PyObject* py_text(std::string_view utf8);
// New list of `n` elements; put(list, i, element) steals the element.
PyObject* new_list(std::size_t n);
void list_put(PyObject* list, std::size_t i, PyObject* element);

}  // namespace velumox::python
