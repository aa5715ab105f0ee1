"""End to end from Python: a 50-qubit circuit of 1,000 gates with 16 T gates,
built through the push methods, compiled, sampled for 1,000 shots on 20 qubits
with a seed, and one Pauli expectation value. Prints each step's seconds and
the process's peak memory.

Run with the module installed, e.g. .venv/bin/python bench/bench_end_to_end.py
"""

import random
import resource
import sys
import time

from velumox import PauliString, QuantumCircuit, QuantumState

NUM_QUBITS = 50
NUM_GATES = 1_000
NUM_T = 16
SHOTS = 1_000
SAMPLED = 20
SEED = 2024

ONE_QUBIT = ("apply_h", "apply_x", "apply_y", "apply_z", "apply_s", "apply_sdg", "apply_sqrt_x", "apply_sqrt_xdg")
TWO_QUBIT = ("apply_cx", "apply_cz", "apply_swap")


def plan(rng):
    """(method, operands) for every gate: T/Tdg at 16 random places, otherwise
    a Clifford mix of one- and two-qubit gates."""
    t_slots = set(rng.sample(range(NUM_GATES), NUM_T))
    steps = []
    for k in range(NUM_GATES):
        if k in t_slots:
            steps.append((rng.choice(("apply_t", "apply_tdg")), (rng.randrange(NUM_QUBITS),)))
        elif rng.random() < 0.4:
            a, b = rng.sample(range(NUM_QUBITS), 2)
            steps.append((rng.choice(TWO_QUBIT), (a, b)))
        else:
            steps.append((rng.choice(ONE_QUBIT), (rng.randrange(NUM_QUBITS),)))
    return steps


def peak_mib():
    # ru_maxrss is in KiB on Linux and in bytes on macOS.
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return rss / (1024 * 1024) if sys.platform == "darwin" else rss / 1024


def timed(label, fn, detail=lambda result, seconds: ""):
    start = time.perf_counter()
    result = fn()
    seconds = time.perf_counter() - start
    extra = detail(result, seconds)
    print(f"{label:<28} {seconds:10.4f} s{('   ' + extra) if extra else ''}")
    return result


def main():
    steps = plan(random.Random(SEED))
    print(f"velumox end to end: {NUM_QUBITS} qubits, {NUM_GATES} gates, {NUM_T} T-type, "
          f"{SHOTS} shots on {SAMPLED} qubits, seed {SEED}")

    def build():
        c = QuantumCircuit(NUM_QUBITS)
        for method, args in steps:
            getattr(c, method)(*args)
        return c

    circuit = timed("build (push methods)", build,
                    lambda c, t: f"{c.num_gates} gates, {1e9 * t / c.num_gates:.0f} ns per gate")
    state = timed("compile (from_circuit)", lambda: QuantumState.from_circuit(circuit),
                  lambda s, t: f"stabilizer rank {s.stabilizer_rank}, "
                               f"{1e6 * t / (s.stabilizer_rank * NUM_GATES):.3f} us per term and gate")
    qubits = list(range(0, NUM_QUBITS, NUM_QUBITS // SAMPLED))[:SAMPLED]
    counts = timed(f"sample ({SHOTS} shots)", lambda: state.sample(qubits, SHOTS, seed=SEED),
                   lambda r, t: f"{len(r)} distinct outcomes, {1e3 * t / SHOTS:.3f} ms per shot")
    assert sum(counts.values()) == SHOTS
    pauli = PauliString.from_str("Z0 X1 Z7 Y20 Z49")
    rank = state.stabilizer_rank
    pairs = rank * (rank + 1) // 2
    timed("exp_value (5-qubit Pauli)", lambda: state.exp_value(pauli),
          lambda v, t: f"value {v:+.6f}, {1e6 * t / pairs:.3f} us per term pair")
    timed("norm", state.norm, lambda v, t: f"value {v:.12f}, {1e6 * t / pairs:.3f} us per term pair")
    print(f"{'peak memory':<28} {peak_mib():10.1f} MiB")


if __name__ == "__main__":
    main()
