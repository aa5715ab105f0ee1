"""End to end from Python: a 50-qubit circuit of 1,000 gates with 16 T gates,
built through the push methods, compiled, sampled for 1,000 shots on 20 qubits
with a seed, and one Pauli expectation value. Prints each step's seconds and
the process's peak memory.

Run with the module installed, e.g. .venv/bin/python bench/bench_end_to_end.py
(--shots and --sampled change the sampling step; sampling costs grow with the
number of distinct outcomes, here about one per shot).

--clifford instead times sample() on Clifford-only states, dictionary
included, and where the stim package can be imported (kept out of the
project's dependencies: a separate environment with both on its path) the
same circuits through stim's compiled sampler, with the ratio of the two.
"""

import argparse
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


def layered_clifford(rng, n, depth):
    """Gates of `depth` layers: H or S or nothing on every qubit, then CX on
    random disjoint pairs."""
    gates = []
    for _ in range(depth):
        for q in range(n):
            kind = rng.randrange(3)
            if kind < 2:
                gates.append(("H" if kind == 0 else "S", (q,)))
        order = list(range(n))
        rng.shuffle(order)
        for k in range(0, n - 1, 2):
            gates.append(("CX", (order[k], order[k + 1])))
    return gates


def best_of(runs, fn):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best, result


def clifford_table():
    try:
        import stim
    except ImportError:
        stim = None
    methods = {"H": "apply_h", "S": "apply_s", "CX": "apply_cx"}
    cases = [(100, 16, 10_000, 100), (20, 16, 1_000_000, 20)]
    print("sample() on Clifford-only states (best of 3, seconds)")
    for n, depth, shots, sampled in cases:
        gates = layered_clifford(random.Random(n), n, depth)
        circuit = QuantumCircuit(n)
        for name, qubits in gates:
            getattr(circuit, methods[name])(*qubits)
        state = QuantumState.from_circuit(circuit)
        qubits = list(range(sampled))
        ours, counts = best_of(3, lambda: state.sample(qubits, shots, seed=SEED))
        line = f"  {n} qubits, depth {depth}, {shots} shots on {sampled}: velumox {ours:.4f}  ({len(counts)} outcomes)"
        if stim is not None:
            sc = stim.Circuit()
            for name, qs in gates:
                sc.append(name, list(qs))
            sc.append("M", qubits)
            theirs, _ = best_of(3, lambda: sc.compile_sampler().sample(shots))
            line += f"  stim {theirs:.4f}  ratio {ours / theirs:.1f}"
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shots", type=int, default=SHOTS)
    parser.add_argument("--sampled", type=int, default=SAMPLED, help="number of sampled qubits")
    parser.add_argument("--clifford", action="store_true", help="time Clifford-only sampling (and stim, if present)")
    args = parser.parse_args()
    if args.clifford:
        clifford_table()
        return
    shots, sampled = args.shots, args.sampled
    steps = plan(random.Random(SEED))
    print(f"velumox end to end: {NUM_QUBITS} qubits, {NUM_GATES} gates, {NUM_T} T-type, "
          f"{shots} shots on {sampled} qubits, seed {SEED}")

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
    qubits = [round(k * NUM_QUBITS / sampled) for k in range(sampled)]
    counts = timed(f"sample ({shots} shots)", lambda: state.sample(qubits, shots, seed=SEED),
                   lambda r, t: f"{len(r)} distinct outcomes, {1e3 * t / max(shots, 1):.3f} ms per shot")
    assert sum(counts.values()) == shots
    pauli = PauliString.from_str("Z0 X1 Z7 Y20 Z49")
    rank = state.stabilizer_rank
    pairs = rank * (rank + 1) // 2
    timed("exp_value (5-qubit Pauli)", lambda: state.exp_value(pauli),
          lambda v, t: f"value {v:+.6f}, {1e6 * t / pairs:.3f} us per term pair")
    timed("norm", state.norm, lambda v, t: f"value {v:.12f}, {1e6 * t / pairs:.3f} us per term pair")
    print(f"{'peak memory':<28} {peak_mib():10.1f} MiB")


if __name__ == "__main__":
    main()
