"""Checks of the dense reference itself, built a second way (Kronecker products
and basis permutations), so that a slip in it cannot hide a fault elsewhere."""

import itertools

import numpy as np
import pytest

import dense_ref as dr

N = 3


def full_one_qubit(m, q, n=N):
    # Qubit 0 is the least significant bit, hence the rightmost factor.
    out = np.array([[1.0 + 0j]])
    for k in reversed(range(n)):
        out = np.kron(out, m if k == q else np.eye(2))
    return out


def full_permutation(f, n=N):
    p = np.zeros((1 << n, 1 << n), dtype=complex)
    for x in range(1 << n):
        y, sign = f(x)
        p[y, x] = sign
    return p


def bit(x, q):
    return (x >> q) & 1


def full_two_qubit(name, qs):
    if name == "CX":
        c, t = qs
        return full_permutation(lambda x: (x ^ (bit(x, c) << t), 1))
    if name == "CZ":
        a, b = qs
        return full_permutation(lambda x: (x, -1 if bit(x, a) and bit(x, b) else 1))
    if name == "Swap":
        a, b = qs

        def f(x):
            y = x & ~((1 << a) | (1 << b))
            return y | (bit(x, a) << b) | (bit(x, b) << a), 1

        return full_permutation(f)
    c1, c2, t = qs
    return full_permutation(lambda x: (x ^ ((bit(x, c1) & bit(x, c2)) << t), 1))


def random_vector(seed, n=N):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=1 << n) + 1j * rng.normal(size=1 << n)
    return v / np.linalg.norm(v)


@pytest.mark.parametrize("name", sorted(dr.ONE_QUBIT))
@pytest.mark.parametrize("q", range(N))
def test_one_qubit_gate_matches_kronecker_product(name, q):
    v = random_vector(q)
    got = dr.apply_gate(v, N, name, (q,))
    np.testing.assert_allclose(got, full_one_qubit(dr.ONE_QUBIT[name], q) @ v, atol=1e-14)


@pytest.mark.parametrize(
    "name, qs",
    [(g, qs) for g in dr.TWO_QUBIT for qs in itertools.permutations(range(N), 2)]
    + [("CCX", qs) for qs in itertools.permutations(range(N), 3)],
)
def test_multi_qubit_gate_matches_permutation(name, qs):
    v = random_vector(sum(qs))
    np.testing.assert_allclose(dr.apply_gate(v, N, name, qs), full_two_qubit(name, qs) @ v, atol=1e-14)


def test_gate_identities_hold_with_global_phase():
    m = dr.ONE_QUBIT
    np.testing.assert_allclose(m["SqrtX"], m["H"] @ m["S"] @ m["H"], atol=1e-15)
    np.testing.assert_allclose(m["SqrtXdg"], m["H"] @ m["Sdg"] @ m["H"], atol=1e-15)
    np.testing.assert_allclose(m["Y"], 1j * m["X"] @ m["Z"], atol=0)
    np.testing.assert_allclose(m["T"] @ m["T"], m["S"], atol=1e-15)
    np.testing.assert_allclose(m["Tdg"] @ m["T"], np.eye(2), atol=1e-15)


def test_basis_index_is_little_endian():
    v = dr.run(3, [("X", (0,)), ("X", (2,))])
    assert np.flatnonzero(v).tolist() == [0b101]


def test_discard_and_projection():
    v = dr.run(3, [("H", (1,)), ("X", (2,))])  # (|100> + |110>)/sqrt2 in qubits 2,1,0
    w = dr.discard(v, 3, 0)  # qubit 0 is |0>: qubits 1, 2 become 0, 1
    np.testing.assert_allclose(w, dr.run(2, [("H", (0,)), ("X", (1,))]), atol=1e-15)
    assert dr.probability(v, 3, 1, 1) == pytest.approx(0.5)
    assert dr.probability(v, 3, 2, 0) == 0.0


def test_pauli_helpers():
    assert dr.pauli_ops_from_dense("XIZ") == {0: "Z", 2: "X"}
    v = dr.run(2, [("H", (0,))])
    assert dr.exp_value(v, 2, {0: "X"}) == pytest.approx(1.0)
    assert dr.exp_value(v, 2, {0: "Z", 1: "Z"}) == pytest.approx(0.0)
    assert dr.exp_value(v, 2, {1: "Z"}) == pytest.approx(1.0)


def test_random_circuit_is_reproducible_and_respects_t_budget():
    a = dr.random_circuit(np.random.default_rng(5), 4, 60, max_t=7)
    b = dr.random_circuit(np.random.default_rng(5), 4, 60, max_t=7)
    assert a == b
    assert sum(name in dr.T_TYPE for name, _ in a) <= 7
    for name, qs in a:
        assert all(0 <= q < 4 for q in qs) and len(set(qs)) == len(qs)
