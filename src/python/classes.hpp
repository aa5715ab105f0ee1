#pragma once
// The four classes of the module and the core value each one holds.
#include "python/frame.hpp"
#include "tarnwell/types/pauli.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/circuit/gate.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace velumox::python {

// Each class file defines type(), which builds the class object on first use
// (a failure there is an internal error), and build(), which the import uses
// and which throws PythonError with the building error pending.
template <>
struct ClassOf<Gate> {
  static constexpr const char* name = "QuantumGate";
  static PyTypeObject* type();
  static PyTypeObject* build();
};

template <>
struct ClassOf<Circuit> {
  static constexpr const char* name = "QuantumCircuit";
  static PyTypeObject* type();
  static PyTypeObject* build();
};

template <>
struct ClassOf<StabilizerDecomposedState> {
  static constexpr const char* name = "QuantumState";
  static PyTypeObject* type();
  static PyTypeObject* build();
};

template <>
struct ClassOf<tarnwell::PauliString> {
  static constexpr const char* name = "PauliString";
  static PyTypeObject* type();
  static PyTypeObject* build();
};

}  // namespace velumox::python
