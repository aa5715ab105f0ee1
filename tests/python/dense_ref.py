"""An independent dense statevector model, used to check the simulator.

Amplitudes of n qubits are a numpy vector of length 2**n; qubit k is bit k of
the basis index. Gates are the exact matrices, global phase included. A circuit
here is a list of (name, qubits) pairs with the gate names of ``QuantumGate``
("H", "X", ..., "CX", "CZ", "Swap", "T", "Tdg", "CCX").
"""

import cmath
import math

import numpy as np

_R = 1.0 / math.sqrt(2.0)
_W = cmath.exp(1j * math.pi / 4)

ONE_QUBIT = {
    "H": np.array([[_R, _R], [_R, -_R]], dtype=complex),
    "X": np.array([[0, 1], [1, 0]], dtype=complex),
    "Y": np.array([[0, -1j], [1j, 0]], dtype=complex),
    "Z": np.array([[1, 0], [0, -1]], dtype=complex),
    "S": np.array([[1, 0], [0, 1j]], dtype=complex),
    "Sdg": np.array([[1, 0], [0, -1j]], dtype=complex),
    "SqrtX": 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]], dtype=complex),
    "SqrtXdg": 0.5 * np.array([[1 - 1j, 1 + 1j], [1 + 1j, 1 - 1j]], dtype=complex),
    "T": np.array([[1, 0], [0, _W]], dtype=complex),
    "Tdg": np.array([[1, 0], [0, _W.conjugate()]], dtype=complex),
}
TWO_QUBIT = ("CX", "CZ", "Swap")
CLIFFORD_ONE = ("H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg")
CLIFFORD = CLIFFORD_ONE + TWO_QUBIT
T_TYPE = ("T", "Tdg")

PAULI = {
    "I": np.eye(2, dtype=complex),
    "X": ONE_QUBIT["X"],
    "Y": ONE_QUBIT["Y"],
    "Z": ONE_QUBIT["Z"],
}


def zero_state(n):
    v = np.zeros(1 << n, dtype=complex)
    v[0] = 1.0
    return v


def _axis(n, q):
    # In C order the first axis of the (2,)*n view is the most significant bit.
    return n - 1 - q


def apply_matrix(v, n, q, m):
    """Applies the 2x2 matrix m to qubit q of the n-qubit vector v (new vector)."""
    if not 0 <= q < n:
        raise IndexError(f"qubit {q} outside {n} qubits")
    t = v.reshape((2,) * n)
    t = np.moveaxis(np.tensordot(m, t, axes=([1], [_axis(n, q)])), 0, _axis(n, q))
    return np.ascontiguousarray(t).reshape(-1)


def _bits(n):
    return np.arange(1 << n, dtype=np.int64)


def apply_gate(v, n, name, qubits):
    """Applies one gate given by its name and operands; returns a new vector."""
    if name in ONE_QUBIT:
        (q,) = qubits
        return apply_matrix(v, n, q, ONE_QUBIT[name])
    idx = _bits(n)
    if len(set(qubits)) != len(qubits) or any(not 0 <= q < n for q in qubits):
        raise IndexError(f"bad operands {qubits} for {n} qubits")
    out = v.copy()
    if name == "CX":
        c, t = qubits
        sel = ((idx >> c) & 1) == 1
        out[sel] = v[idx[sel] ^ (1 << t)]
    elif name == "CZ":
        a, b = qubits
        sel = (((idx >> a) & 1) & ((idx >> b) & 1)) == 1
        out[sel] = -v[sel]
    elif name == "Swap":
        a, b = qubits
        ba = (idx >> a) & 1
        bb = (idx >> b) & 1
        src = idx & ~((1 << a) | (1 << b)) | (bb << a) | (ba << b)
        out = v[src]
    elif name == "CCX":
        c1, c2, t = qubits
        sel = (((idx >> c1) & 1) & ((idx >> c2) & 1)) == 1
        out[sel] = v[idx[sel] ^ (1 << t)]
    else:
        raise ValueError(f"unknown gate {name}")
    return out


def run(n, gates, v=None):
    """The output state of the gate list on n qubits, from |0...0> unless v is given."""
    v = zero_state(n) if v is None else v.copy()
    for name, qubits in gates:
        v = apply_gate(v, n, name, qubits)
    return v


def norm(v):
    return float(np.sqrt(np.vdot(v, v).real))


def project(v, n, q, outcome):
    """Applies the projector |outcome><outcome| on qubit q (not renormalised)."""
    keep = ((_bits(n) >> q) & 1) == int(outcome)
    out = np.zeros_like(v)
    out[keep] = v[keep]
    return out


def probability(v, n, q, outcome):
    p = project(v, n, q, outcome)
    return float(np.vdot(p, p).real)


def discard(v, n, q):
    """Drops qubit q, keeping the amplitudes where it is 0 (higher qubits move down)."""
    idx = _bits(n - 1)
    low = idx & ((1 << q) - 1)
    high = (idx >> q) << (q + 1)
    return v[high | low].copy()


def pauli_ops_from_dense(text):
    """{qubit: letter} for a dense string; the last character is qubit 0."""
    return {k: c for k, c in enumerate(reversed(text)) if c != "I"}


def apply_pauli(v, n, ops):
    """Applies the Pauli operator {qubit: letter} (no phase) to v."""
    for q, letter in ops.items():
        v = apply_matrix(v, n, q, PAULI[letter])
    return v


def exp_value(v, n, ops):
    return complex(np.vdot(v, apply_pauli(v, n, ops)))


def distribution(v, n, qubits):
    """Outcome probabilities on the listed qubits, keyed by strings whose j-th
    character is the outcome of qubits[j]."""
    probs = np.abs(v) ** 2
    out = {}
    for x in range(1 << n):
        if probs[x] == 0.0:
            continue
        key = "".join("1" if (x >> q) & 1 else "0" for q in qubits)
        out[key] = out.get(key, 0.0) + float(probs[x])
    return out


def random_circuit(rng, n, num_gates, max_t, t_fraction=0.3):
    """A random Clifford+T gate list on n qubits with at most max_t T/Tdg gates.

    rng is a numpy Generator. Operands are always valid and distinct.
    """
    gates = []
    t_count = 0
    for _ in range(num_gates):
        r = rng.random()
        if r < t_fraction and t_count < max_t:
            gates.append((T_TYPE[rng.integers(2)], (int(rng.integers(n)),)))
            t_count += 1
        elif n >= 2 and r < t_fraction + 0.3:
            a, b = rng.choice(n, size=2, replace=False)
            gates.append((TWO_QUBIT[rng.integers(3)], (int(a), int(b))))
        else:
            gates.append((CLIFFORD_ONE[rng.integers(8)], (int(rng.integers(n)),)))
    return gates


def random_clifford_gates(rng, n, num_gates):
    """A random list of Clifford gates with valid, distinct operands."""
    return random_circuit(rng, n, num_gates, max_t=0, t_fraction=0.0)


def random_pauli_dense(rng, n):
    return "".join("IXYZ"[k] for k in rng.integers(4, size=n))


def random_pauli_sparse(rng, n):
    """A sparse text (letters on distinct qubits in random order) and its {qubit: letter}."""
    count = int(rng.integers(0, n + 1))
    qubits = [int(q) for q in rng.choice(n, size=count, replace=False)]
    ops = {q: "XYZ"[rng.integers(3)] for q in qubits}
    text = " ".join(f"{ops[q]}{q}" for q in qubits)
    return text, ops
