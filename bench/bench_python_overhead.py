"""Per-call cost of the module's call frame, next to built-in calls of the
same shape: a method with one positional int that appends to a container
(QuantumCircuit.apply_h vs list.append), the same by keyword, two ints
(QuantumCircuit.apply_cx vs dict.setdefault), a static call
that makes a new object (QuantumGate.h vs int.from_bytes), a getter
(QuantumCircuit.num_gates vs complex.real) and a method without arguments
(QuantumGate.is_clifford vs int.bit_length). Prints nanoseconds per call,
best of several rounds.

Run with the module installed, e.g. .venv/bin/python bench/bench_python_overhead.py
"""

import sys
import timeit

from velumox import QuantumCircuit, QuantumGate

CALLS = 200_000
ROUNDS = 7


def per_call_ns(stmt, setup_globals):
    timer = timeit.Timer(stmt, globals=setup_globals)
    return min(timer.repeat(repeat=ROUNDS, number=CALLS)) / CALLS * 1e9


def main():
    rows = []

    def pair(label, ours, builtin, env):
        rows.append((label, per_call_ns(ours, env), per_call_ns(builtin, env)))

    # Fresh containers each round would add setup noise; both grow by the
    # same number of elements, which costs amortised constant time.
    env = {"c": QuantumCircuit(1), "lst": [], "QuantumGate": QuantumGate, "g": QuantumGate.h(0),
           "z": 1j, "i": 12345, "d": {}}
    pair("c.apply_h(0)            vs lst.append(0)", "c.apply_h(0)", "lst.append(0)", env)
    pair("c.apply_h(target=0)     vs lst.append(0)", "c.apply_h(target=0)", "lst.append(0)", env)
    pair("c.apply_cx(0, 1)        vs d.setdefault(0, 1)", "c.apply_cx(0, 1)", "d.setdefault(0, 1)", env)
    pair("QuantumGate.h(0)        vs int.from_bytes(b'', 'little')", "QuantumGate.h(0)",
         "int.from_bytes(b'', 'little')", env)
    pair("c.num_gates             vs z.real", "c.num_gates", "z.real", env)
    pair("g.is_clifford()         vs i.bit_length()", "g.is_clifford()", "i.bit_length()", env)

    print(f"Python {sys.version.split()[0]}; {CALLS} calls a round, best of {ROUNDS} rounds")
    print(f"{'call':55s} {'velumox ns':>11s} {'built-in ns':>12s} {'extra ns':>9s}")
    for label, ours, builtin in rows:
        print(f"{label:55s} {ours:11.1f} {builtin:12.1f} {ours - builtin:9.1f}")


if __name__ == "__main__":
    main()
