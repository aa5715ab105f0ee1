"""A first tour of velumox.

Builds a Clifford+T circuit gate by gate, reads another from examples/bell_t.qasm,
compiles both into states, samples them with a seed and reads out an expectation
value, a norm and an inner product.
"""

from pathlib import Path

from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState


def show_counts(counts):
    for outcome, count in sorted(counts.items()):
        print(f"    {outcome}: {count}")


def main():
    # A GHZ-like circuit on three qubits with one T and one Tdg.
    circuit = QuantumCircuit(3)
    circuit.apply_h(0)
    circuit.apply_cx(0, 1)
    circuit.apply_t(1)
    circuit.apply_cx(1, 2)
    circuit.apply_tdg(2)
    circuit.apply_h(2)
    print(circuit)

    state = QuantumState.from_circuit(circuit)
    print(state)
    print("  1000 shots on qubits 0, 1, 2 (character j is qubit j), seed 7:")
    show_counts(state.sample([0, 1, 2], 1000, seed=7))
    z0z1 = PauliString.from_str("Z0 Z1")
    print(f"  <{z0z1}> = {state.exp_value(z0z1):.6f}")
    print(f"  norm = {state.norm():.12f}")

    # The same kind of work from QASM text on disk.
    bell = QuantumCircuit.from_qasm_file(str(Path(__file__).with_name("bell_t.qasm")))
    print(bell)
    bell_state = QuantumState.from_circuit(bell)
    print(bell_state)
    print("  1000 shots on qubits 0, 1, seed 7:")
    show_counts(bell_state.sample([0, 1], 1000, seed=7))
    xx = PauliString.from_str("XX")
    print(f"  <{xx}> = {bell_state.exp_value(xx):.6f}")

    # Clifford gates can still be applied to a compiled state.
    bell_state.apply_gates([QuantumGate.h(0), QuantumGate.h(1)])
    plain = QuantumCircuit(2)
    plain.apply_h(0)
    plain.apply_cx(0, 1)
    overlap = QuantumState.from_circuit(plain).inner_product(bell_state)
    print(f"  |<Bell|state>|^2 = {abs(overlap) ** 2:.6f}")


if __name__ == "__main__":
    main()
