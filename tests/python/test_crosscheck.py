"""Seeded random Clifford+T circuits checked against the dense reference:
amplitudes (global phase included), norms, inner products, Pauli expectation
values, projections, discarding, Clifford gates on states, measurement and the
sampling distribution."""

import math

import numpy as np
import pytest

import dense_ref as dr
from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState

ATOL = 1e-9

PUSH = {
    "H": "apply_h", "X": "apply_x", "Y": "apply_y", "Z": "apply_z", "S": "apply_s",
    "Sdg": "apply_sdg", "SqrtX": "apply_sqrt_x", "SqrtXdg": "apply_sqrt_xdg",
    "T": "apply_t", "Tdg": "apply_tdg", "CX": "apply_cx", "CZ": "apply_cz", "Swap": "apply_swap",
}
STATE_METHOD = {k: v for k, v in PUSH.items() if k not in ("T", "Tdg")}
GATE_CTOR = {
    "H": QuantumGate.h, "X": QuantumGate.x, "Y": QuantumGate.y, "Z": QuantumGate.z,
    "S": QuantumGate.s, "Sdg": QuantumGate.sdg, "SqrtX": QuantumGate.sqrt_x,
    "SqrtXdg": QuantumGate.sqrt_xdg, "CX": QuantumGate.cx, "CZ": QuantumGate.cz, "Swap": QuantumGate.swap,
}


def make_case(seed):
    """n from 1 to 8, up to 14 T/Tdg gates (exactly 14 for every fourth seed,
    none for every eighth)."""
    rng = np.random.default_rng(seed)
    n = 1 + seed % 8
    if seed % 4 == 3:
        return n, dr.random_circuit(rng, n, 70, max_t=14, t_fraction=0.4)
    max_t = 0 if seed % 8 == 4 else int(rng.integers(0, 15))
    return n, dr.random_circuit(rng, n, int(rng.integers(4, 45)), max_t=max_t, t_fraction=0.35)


def build(n, gates):
    c = QuantumCircuit(n)
    for name, qubits in gates:
        getattr(c, PUSH[name])(*qubits)
    return c


def compile_state(n, gates):
    return QuantumState.from_circuit(build(n, gates))


def sv(state):
    return np.array(state.to_statevector(), dtype=complex)


QUICK = list(range(32))
SLOW = list(range(32, 160))
SEEDS = [pytest.param(s, id=f"seed{s}") for s in QUICK] + [
    pytest.param(s, id=f"seed{s}", marks=pytest.mark.slow) for s in SLOW
]


@pytest.fixture(scope="module")
def cases():
    cache = {}

    def get(seed):
        if seed not in cache:
            n, gates = make_case(seed)
            cache[seed] = (n, gates, dr.run(n, gates))
        return cache[seed]

    return get


def test_cases_cover_all_sizes_and_t_counts():
    counts = [sum(g in dr.T_TYPE for g, _ in make_case(s)[1]) for s in QUICK]
    assert {make_case(s)[0] for s in QUICK} == set(range(1, 9))
    assert max(counts) == 14 and min(counts) == 0


@pytest.mark.parametrize("seed", SEEDS)
def test_statevector_and_norm(seed, cases):
    n, gates, v = cases(seed)
    s = compile_state(n, gates)
    assert s.num_qubits == n
    np.testing.assert_allclose(sv(s), v, atol=ATOL)
    assert s.norm() == pytest.approx(1.0, abs=1e-9)
    ip = s.inner_product(s)
    assert ip.real == pytest.approx(1.0, abs=1e-9) and abs(ip.imag) < 1e-9


@pytest.mark.parametrize("seed", SEEDS)
def test_inner_product(seed, cases):
    n, gates, v = cases(seed)
    rng = np.random.default_rng(1000 + seed)
    other = dr.random_circuit(rng, n, 25, max_t=6)
    w = dr.run(n, other)
    a, b = compile_state(n, gates), compile_state(n, other)
    got = a.inner_product(b)
    assert abs(got - np.vdot(v, w)) < ATOL
    assert abs(b.inner_product(other=a) - np.vdot(w, v)) < ATOL


@pytest.mark.parametrize("seed", SEEDS)
def test_exp_value_of_dense_and_sparse_strings(seed, cases):
    n, gates, v = cases(seed)
    s = compile_state(n, gates)
    rng = np.random.default_rng(2000 + seed)
    for _ in range(4):
        text = dr.random_pauli_dense(rng, n)
        expected = dr.exp_value(v, n, dr.pauli_ops_from_dense(text))
        assert abs(expected.imag) < 1e-12
        assert s.exp_value(PauliString.from_str(text)) == pytest.approx(expected.real, abs=ATOL), text
        sparse, ops = dr.random_pauli_sparse(rng, n)
        expected = dr.exp_value(v, n, ops).real
        assert s.exp_value(PauliString.from_str(sparse)) == pytest.approx(expected, abs=ATOL), sparse


@pytest.mark.parametrize("seed", SEEDS)
def test_projections(seed, cases):
    n, gates, v = cases(seed)
    for q in range(n):
        for outcome in (False, True):
            projected = dr.project(v, n, q, outcome)
            p = float(np.vdot(projected, projected).real)
            s = compile_state(n, gates)
            s.project_unnormalized(q, outcome)
            np.testing.assert_allclose(sv(s), projected, atol=ATOL)
            # The squared norm, not the norm: cancelling terms may leave a
            # squared norm a rounding error below zero.
            assert s.exp_value(PauliString.from_str("")) == pytest.approx(p, abs=1e-9)
            if p > 1e-6:
                s = compile_state(n, gates)
                s.project_normalized(q, outcome)
                np.testing.assert_allclose(sv(s), projected / math.sqrt(p), atol=ATOL)
                assert s.norm() == pytest.approx(1.0, abs=1e-9)


@pytest.mark.parametrize("seed", SEEDS)
def test_discard_after_projecting_to_zero(seed, cases):
    n, gates, v = cases(seed)
    if n < 2:
        pytest.skip("needs a qubit to keep")
    for q in range(n):
        projected = dr.project(v, n, q, 0)
        p = float(np.vdot(projected, projected).real)
        if p < 1e-6:
            continue
        s = compile_state(n, gates)
        rank = s.stabilizer_rank
        s.project_normalized(q, False)
        s.discard(q)
        assert s.num_qubits == n - 1
        assert s.stabilizer_rank <= rank
        np.testing.assert_allclose(sv(s), dr.discard(projected, n, q) / math.sqrt(p), atol=ATOL)


@pytest.mark.parametrize("seed", SEEDS)
def test_clifford_gates_applied_to_states(seed, cases):
    n, gates, v = cases(seed)
    rng = np.random.default_rng(3000 + seed)
    extra = dr.random_clifford_gates(rng, n, 24)
    expected = dr.run(n, extra, v)
    by_method, by_gate, by_list = (compile_state(n, gates) for _ in range(3))
    for name, qubits in extra:
        getattr(by_method, STATE_METHOD[name])(*qubits)
        by_gate.apply_gate(GATE_CTOR[name](*qubits))
    by_list.apply_gates([GATE_CTOR[name](*qubits) for name, qubits in extra])
    for s in (by_method, by_gate, by_list):
        np.testing.assert_allclose(sv(s), expected, atol=ATOL)


@pytest.mark.parametrize("seed", SEEDS)
def test_measure_collapses_onto_the_dense_projection(seed, cases):
    n, gates, v = cases(seed)
    rng = np.random.default_rng(4000 + seed)
    qargs = [int(q) for q in rng.permutation(n)[: int(rng.integers(1, n + 1))]]
    s = compile_state(n, gates)
    bits = s.measure(qargs, seed=seed)
    assert len(bits) == len(qargs) and all(type(b) is bool for b in bits)
    w = v
    for q, b in zip(qargs, bits):
        w = dr.project(w, n, q, b)
        p = float(np.vdot(w, w).real)
        assert p > 1e-12, "an outcome of probability zero was drawn"
        w = w / math.sqrt(p)
    np.testing.assert_allclose(sv(s), w, atol=1e-8)
    assert s.norm() == pytest.approx(1.0, abs=1e-9)
    again = compile_state(n, gates)
    assert again.measure(qargs, seed=seed) == bits


@pytest.mark.parametrize("seed", SEEDS)
def test_sample_outcomes_are_possible_and_counts_add_up(seed, cases):
    n, gates, v = cases(seed)
    rng = np.random.default_rng(5000 + seed)
    qargs = [int(q) for q in rng.permutation(n)[: int(rng.integers(1, n + 1))]]
    s = compile_state(n, gates)
    counts = s.sample(qargs, 300, seed=seed)
    assert sum(counts.values()) == 300
    assert all(c > 0 for c in counts.values())
    dist = dr.distribution(v, n, qargs)
    for key in counts:
        assert len(key) == len(qargs)
        assert dist.get(key, 0.0) > 1e-12, f"impossible outcome {key} sampled"
    assert s.sample(qargs, 300, seed=seed) == counts
    np.testing.assert_allclose(sv(s), v, atol=ATOL)


@pytest.mark.parametrize("n", [1, 2, 3, 5, 8])
@pytest.mark.parametrize("seed", [0, 1, 2])
def test_random_clifford_circuit_prepares_its_gates_state(n, seed):
    c = QuantumCircuit.random_clifford(n, seed)
    gates = [(g.name, tuple(g.qubits)) for g in c.gates]
    s = QuantumState.from_circuit(c)
    assert s.stabilizer_rank == 1
    np.testing.assert_allclose(sv(s), dr.run(n, gates), atol=ATOL)


@pytest.mark.parametrize("seed", QUICK[:8])
def test_qasm_round_trip_keeps_the_state(seed, cases):
    n, gates, v = cases(seed)
    back = QuantumCircuit.from_qasm_str(build(n, gates).to_qasm_str("q"))
    np.testing.assert_allclose(sv(QuantumState.from_circuit(back)), v, atol=ATOL)


@pytest.mark.parametrize("seed_a, seed_b", [(1, 2), (3, 10), (12, 4)])
def test_tensor_product_puts_the_second_circuit_on_high_qubits(seed_a, seed_b, cases):
    na, ga, va = cases(seed_a)
    nb, gb, vb = cases(seed_b)
    joined = build(na, ga).tensor(build(nb, gb))
    assert joined.num_qubits == na + nb
    np.testing.assert_allclose(sv(QuantumState.from_circuit(joined)), np.kron(vb, va), atol=ATOL)


def test_appended_circuit_runs_after_the_first():
    a_gates = [("H", (0,)), ("T", (0,)), ("CX", (0, 1))]
    b_gates = [("H", (1,)), ("Tdg", (1,)), ("CZ", (1, 0)), ("SqrtX", (0,))]
    a = build(2, a_gates)
    a.append(build(3, b_gates))
    np.testing.assert_allclose(sv(QuantumState.from_circuit(a)), dr.run(2, a_gates + b_gates), atol=ATOL)


def test_apply_gate_by_name_prepares_the_same_state():
    c = QuantumCircuit(3)
    for name, qubits in [("h", [0]), ("T", [0]), ("CNOT", [0, 2]), ("sqrtxdg", [1]), ("tdg", [2]),
                         ("Swap", [2, 1]), ("cz", [0, 1]), ("SDG", [2]), ("y", [0])]:
        c.apply_gate(name, qubits)
    expected = dr.run(3, [("H", (0,)), ("T", (0,)), ("CX", (0, 2)), ("SqrtXdg", (1,)), ("Tdg", (2,)),
                          ("Swap", (2, 1)), ("CZ", (0, 1)), ("Sdg", (2,)), ("Y", (0,))])
    np.testing.assert_allclose(sv(QuantumState.from_circuit(c)), expected, atol=ATOL)


# ------------------------------------------------------ sampling statistics

# Uneven probabilities (cos^2 and sin^2 of multiples of pi/8) and outcomes of
# probability zero (qubit 2 copies qubit 0).
DIST_GATES = [
    ("H", (0,)), ("T", (0,)), ("H", (0,)), ("H", (1,)), ("T", (1,)), ("T", (1,)), ("T", (1,)),
    ("H", (1,)), ("CX", (0, 2)), ("H", (3,)), ("T", (3,)), ("H", (3,)), ("T", (3,)), ("H", (3,)),
    ("CZ", (1, 3)), ("H", (1,)), ("Tdg", (1,)), ("SqrtX", (1,)),
]
DIST_SHOTS = 40_000


@pytest.mark.parametrize("qargs", [[0, 1, 2, 3], [3, 1], [2, 0, 3], [1]])
def test_sampling_distribution_matches_dense_probabilities(qargs):
    n = 4
    v = dr.run(n, DIST_GATES)
    s = compile_state(n, DIST_GATES)
    counts = s.sample(qargs, DIST_SHOTS, seed=20240607)
    assert sum(counts.values()) == DIST_SHOTS
    dist = dr.distribution(v, n, qargs)
    assert max(dist.values()) < 0.9  # the check needs a spread distribution
    for key in set(dist) | set(counts):
        p = dist.get(key, 0.0)
        freq = counts.get(key, 0) / DIST_SHOTS
        if p < 1e-12:
            assert key not in counts
            continue
        # Five standard deviations of a binomial frequency, plus a hair.
        assert abs(freq - p) <= 5 * math.sqrt(p * (1 - p) / DIST_SHOTS) + 1e-9, (key, freq, p)


def test_measurement_frequencies_match_dense_probabilities():
    n = 3
    gates = [("H", (0,)), ("T", (0,)), ("H", (0,)), ("CX", (0, 1)), ("H", (2,)), ("Tdg", (2,)), ("H", (2,))]
    v = dr.run(n, gates)
    dist = dr.distribution(v, n, [0, 2])
    runs = 400
    seen = {}
    base = compile_state(n, gates)
    assert base.stabilizer_rank > 1
    for seed in range(runs):
        s = compile_state(n, gates)
        key = "".join("1" if b else "0" for b in s.measure([0, 2], seed=seed))
        seen[key] = seen.get(key, 0) + 1
    for key, p in dist.items():
        freq = seen.get(key, 0) / runs
        assert abs(freq - p) <= 5 * math.sqrt(p * (1 - p) / runs) + 1e-9, (key, freq, p)
    assert set(seen) <= set(dist)
