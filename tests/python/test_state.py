"""QuantumState: compilation, gates, projections, discarding, measurement,
sampling and read-out, with their refusals. Every failure must leave the state
as it was."""

import math

import numpy as np
import pytest

import dense_ref as dr
from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState


def circuit_of(n, gates):
    """gates: (name, qubits) pairs with QuantumGate names."""
    push = {
        "H": "apply_h", "X": "apply_x", "Y": "apply_y", "Z": "apply_z", "S": "apply_s",
        "Sdg": "apply_sdg", "SqrtX": "apply_sqrt_x", "SqrtXdg": "apply_sqrt_xdg",
        "T": "apply_t", "Tdg": "apply_tdg", "CX": "apply_cx", "CZ": "apply_cz",
        "Swap": "apply_swap", "CCX": "apply_ccx",
    }
    c = QuantumCircuit(n)
    for name, qubits in gates:
        getattr(c, push[name])(*qubits)
    return c


def state_of(n, gates=()):
    return QuantumState.from_circuit(circuit_of(n, gates))


def sv(state):
    return np.array(state.to_statevector(), dtype=complex)


def snapshot(state):
    """Everything observable about a state without changing it."""
    vec = sv(state) if state.num_qubits <= 12 else None
    return state.num_qubits, state.stabilizer_rank, str(state), vec


def assert_same(before, after):
    assert before[:3] == after[:3]
    if before[3] is not None:
        np.testing.assert_array_equal(before[3], after[3])


def assert_state(state, n, gates, atol=1e-10):
    np.testing.assert_allclose(sv(state), dr.run(n, gates), atol=atol)


X0_OF_3 = [("X", (0,))]
T_STATE = [("H", (0,)), ("T", (0,))]  # terms |0> and e^{i pi/4}|1>, in that order
BELL = [("H", (0,)), ("CX", (0, 1))]


# ------------------------------------------------------------------ basics


def test_basis_state_x_on_qubit_0_of_3():
    s = state_of(3, X0_OF_3)
    assert s.num_qubits == 3
    assert s.stabilizer_rank == 1
    assert str(s) == "QuantumState(num_qubits=3, stabilizer_rank=1)"
    vec = sv(s)
    assert len(vec) == 8
    assert np.flatnonzero(np.abs(vec) > 1e-12).tolist() == [1]
    assert vec[1] == pytest.approx(1.0)
    assert s.sample([0, 1, 2], 10) == {"100": 10}
    assert s.sample([2, 1, 0], 10) == {"001": 10}
    assert s.sample(qargs=[1, 0], shots=4, seed=3) == {"01": 4}
    assert s.measure_all() == [True, False, False]


def test_str_and_attributes():
    s = state_of(2, BELL)
    assert str(s) == "QuantumState(num_qubits=2, stabilizer_rank=1)"
    t = state_of(1, T_STATE)
    assert str(t) == f"QuantumState(num_qubits=1, stabilizer_rank={t.stabilizer_rank})"
    assert t.stabilizer_rank == 2
    for name in ("num_qubits", "stabilizer_rank"):
        with pytest.raises(AttributeError):
            setattr(s, name, 5)
    with pytest.raises(AttributeError):
        s.extra = 1
    assert s.num_qubits == 2 and s.stabilizer_rank == 1


def test_no_constructor_and_no_argument_methods():
    with pytest.raises(TypeError) as info:
        QuantumState()
    assert str(info.value) == "No constructor defined"
    s = state_of(1)
    with pytest.raises(TypeError):
        s.norm(1)
    with pytest.raises(TypeError):
        s.to_statevector(0)
    assert QuantumState.norm(s) == s.norm() == pytest.approx(1.0, abs=1e-15)


@pytest.mark.parametrize(
    "gates, rank, vector",
    [
        ([], 1, [1, 0]),
        ([("T", (0,))], 1, [1, 0]),
        (T_STATE, 2, [1 / math.sqrt(2), complex(0.5, 0.5)]),
        ([("H", (0,)), ("Tdg", (0,))], 2, [1 / math.sqrt(2), complex(0.5, -0.5)]),
    ],
)
def test_small_compilations(gates, rank, vector):
    s = state_of(1, gates)
    assert s.stabilizer_rank == rank
    np.testing.assert_allclose(sv(s), vector, atol=1e-15)
    assert s.norm() == pytest.approx(1.0, abs=1e-14)


def test_empty_circuit_on_three_qubits():
    s = state_of(3)
    assert s.stabilizer_rank == 1
    np.testing.assert_array_equal(sv(s), dr.zero_state(3))


def test_from_circuit_leaves_circuit_and_shares_nothing():
    c = circuit_of(2, BELL + [("T", (1,))])
    text = str(c)
    a = QuantumState.from_circuit(circuit=c)
    b = QuantumState.from_circuit(c)
    assert str(c) == text
    a.apply_x(0)
    assert_state(b, 2, BELL + [("T", (1,))])
    c.apply_h(0)
    assert_state(b, 2, BELL + [("T", (1,))])


# --------------------------------------------------------- compile refusals

CLIFFORD_OR_T = [
    ("without T", []),
    ("with T", [("T", (0,))]),
]


@pytest.mark.parametrize("label, extra", CLIFFORD_OR_T)
@pytest.mark.parametrize(
    "gates, message",
    [
        ([("H", (2,))], "Qubit index 2 is out of bounds for 2 qubits."),
        ([("H", (5,))], "Qubit index 5 is out of bounds for 2 qubits."),
        ([("CX", (0, 2))], "Qubit index 2 is out of bounds for 2 qubits."),
        ([("Swap", (3, 0))], "Qubit index 3 is out of bounds for 2 qubits."),
        ([("T", (2,))], "Qubit index 2 is out of bounds for 2 qubits."),
        ([("Tdg", (3,))], "Qubit index 3 is out of bounds for 2 qubits."),
        ([("CX", (0, 0))], "Two-qubit gate requires two different qubit indices, but got the same: 0."),
        ([("CZ", (1, 1))], "Two-qubit gate requires two different qubit indices, but got the same: 1."),
        ([("Swap", (1, 1))], "Two-qubit gate requires two different qubit indices, but got the same: 1."),
        ([("H", (0,)), ("S", (7,)), ("CX", (1, 1))], "Qubit index 7 is out of bounds for 2 qubits."),
        ([("CZ", (0, 0)), ("X", (9,))], "Two-qubit gate requires two different qubit indices, but got the same: 0."),
    ],
)
def test_operands_are_checked_against_the_circuit_qubit_count(label, extra, gates, message):
    # With T-type gates the compiler works on extra ancilla qubits; an operand
    # at or above the circuit's count must still be refused, not act on one.
    c = circuit_of(2, extra + gates)
    with pytest.raises(ValueError) as info:
        QuantumState.from_circuit(c)
    assert type(info.value) is ValueError
    assert str(info.value) == message


@pytest.mark.parametrize(
    "n, gates, message",
    [
        (0, [], "Number of qubits must be greater than zero, got 0."),
        (0, [("H", (0,))], "Number of qubits must be greater than zero, got 0."),
        (0, [("T", (0,))], "Number of qubits must be greater than zero, got 0."),
        (0, [("T", (0,)), ("CCX", (0, 1, 2))], "Gate CCX is not supported."),
        (3, [("CCX", (0, 1, 2))], "Gate CCX is not supported."),
        (3, [("H", (9,)), ("CX", (1, 1)), ("T", (0,)), ("CCX", (0, 0, 0))], "Gate CCX is not supported."),
    ],
)
def test_compile_refusals(n, gates, message):
    with pytest.raises(ValueError) as info:
        QuantumState.from_circuit(circuit_of(n, gates))
    assert str(info.value) == message


def test_from_circuit_argument_errors():
    with pytest.raises(TypeError) as info:
        QuantumState.from_circuit(QuantumGate.h(0))
    assert str(info.value) == "argument 'circuit': 'QuantumGate' object cannot be converted to 'QuantumCircuit'"
    with pytest.raises(TypeError) as info:
        QuantumState.from_circuit()
    assert str(info.value) == "QuantumState.from_circuit() missing 1 required positional argument: 'circuit'"


def test_too_many_t_gates_are_refused_with_memory_error_before_building():
    c = QuantumCircuit(2)
    for k in range(400):
        c.apply_t(k % 2)
    with pytest.raises(MemoryError) as info:
        QuantumState.from_circuit(c)
    assert type(info.value) is MemoryError
    assert str(info.value) != ""
    assert c.num_gates == 400


def test_many_t_gates_that_fit_still_compile():
    gates = [("H", (q,)) for q in range(3)]
    for k in range(12):
        gates += [("T", (k % 3,)), ("CX", (k % 3, (k + 1) % 3))]
    s = state_of(3, gates)
    assert s.stabilizer_rank > 1
    assert_state(s, 3, gates)


# ----------------------------------------------------------- gate methods

ONE_QUBIT_METHODS = [
    ("apply_x", "X"), ("apply_y", "Y"), ("apply_z", "Z"), ("apply_h", "H"),
    ("apply_s", "S"), ("apply_sdg", "Sdg"), ("apply_sqrt_x", "SqrtX"), ("apply_sqrt_xdg", "SqrtXdg"),
]
TWO_QUBIT_METHODS = [("apply_cx", "CX", ("control", "target")), ("apply_cz", "CZ", ("qarg1", "qarg2")),
                     ("apply_swap", "Swap", ("qarg1", "qarg2"))]
START = [("H", (0,)), ("T", (0,)), ("CX", (0, 1)), ("H", (1,)), ("Tdg", (1,))]


@pytest.mark.parametrize("method, name", ONE_QUBIT_METHODS)
def test_one_qubit_gate_methods(method, name):
    for q in range(2):
        s = state_of(2, START)
        assert getattr(s, method)(q) is None
        assert_state(s, 2, START + [(name, (q,))])
        s2 = state_of(2, START)
        getattr(s2, method)(qubit=q)
        np.testing.assert_array_equal(sv(s2), sv(s))


@pytest.mark.parametrize("method, name, params", TWO_QUBIT_METHODS)
def test_two_qubit_gate_methods(method, name, params):
    for qs in ((0, 1), (1, 0)):
        s = state_of(2, START)
        assert getattr(s, method)(*qs) is None
        assert_state(s, 2, START + [(name, qs)])
        s2 = state_of(2, START)
        getattr(s2, method)(**dict(reversed(list(zip(params, qs)))))
        np.testing.assert_array_equal(sv(s2), sv(s))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.apply_x(5), "Qubit index 5 is out of bounds for 2 qubits."),
        (lambda s: s.apply_sqrt_xdg(2), "Qubit index 2 is out of bounds for 2 qubits."),
        (lambda s: s.apply_cx(0, 2), "Qubit index 2 is out of bounds for 2 qubits."),
        (lambda s: s.apply_cz(9, 8), "Qubit index 9 is out of bounds for 2 qubits."),
        (lambda s: s.apply_cx(1, 1), "Two-qubit gate requires two different qubit indices, but got the same: 1."),
        (lambda s: s.apply_swap(0, 0), "Two-qubit gate requires two different qubit indices, but got the same: 0."),
        (lambda s: s.apply_gate(QuantumGate.t(0)), "Direct application of non-Clifford gate T is not supported."),
        (lambda s: s.apply_gate(QuantumGate.tdg(0)), "Direct application of non-Clifford gate Tdg is not supported."),
        (lambda s: s.apply_gate(QuantumGate.ccx(0, 1, 2)), "Direct application of non-Clifford gate CCX is not supported."),
        (lambda s: s.apply_gate(QuantumGate.h(4)), "Qubit index 4 is out of bounds for 2 qubits."),
        (lambda s: s.apply_gates([QuantumGate.tdg(9)]), "Direct application of non-Clifford gate Tdg is not supported."),
        (lambda s: s.apply_gates([QuantumGate.swap(1, 1)]), "Two-qubit gate requires two different qubit indices, but got the same: 1."),
    ],
)
def test_gate_refusals_leave_state_unchanged(call, message):
    s = state_of(2, START)
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        call(s)
    assert type(info.value) is ValueError
    assert str(info.value) == message
    assert_same(before, snapshot(s))


@pytest.mark.parametrize(
    "call, exc, prefix",
    [
        (lambda s: s.apply_x(-1), OverflowError, None),
        (lambda s: s.apply_x(2**64), OverflowError, None),
        (lambda s: s.apply_x("0"), TypeError, "argument 'qubit': "),
        (lambda s: s.apply_h(0.0), TypeError, "argument 'qubit': "),
        (lambda s: s.apply_cx(0, None), TypeError, "argument 'target': "),
        (lambda s: s.apply_gate("H"), TypeError, "argument 'gate': 'str' object cannot be converted to 'QuantumGate'"),
        (lambda s: s.apply_gates("H"), TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
        (lambda s: s.apply_gates([QuantumGate.x(0), 1]), TypeError,
         "argument 'gates': 'int' object cannot be converted to 'QuantumGate'"),
        (lambda s: s.apply_gates(g for g in [QuantumGate.x(0)]), TypeError,
         "argument 'gates': 'generator' object cannot be converted to 'Sequence'"),
        (lambda s: s.project_normalized(0, 1), TypeError,
         "argument 'outcome': 'int' object cannot be converted to 'PyBool'"),
        (lambda s: s.project_unnormalized(0, None), TypeError,
         "argument 'outcome': 'NoneType' object cannot be converted to 'PyBool'"),
        (lambda s: s.project_normalized(-1, True), OverflowError, None),
        (lambda s: s.discard("0"), TypeError, "argument 'qubit': "),
        (lambda s: s.measure("01"), TypeError, "argument 'qargs': Can't extract `str` to `Vec`"),
        (lambda s: s.measure([0, 1, -1]), OverflowError, None),
        (lambda s: s.measure([0], seed=1.5), TypeError, "Seed must be an integer or 32 bytes"),
        (lambda s: s.measure_all(bytes(3)), ValueError, "Seed must be 32 bytes, got 3"),
        (lambda s: s.exp_value("Z0"), TypeError,
         "argument 'pauli_op': 'str' object cannot be converted to 'PauliString'"),
        (lambda s: s.inner_product(QuantumCircuit(2)), TypeError,
         "argument 'other': 'QuantumCircuit' object cannot be converted to 'QuantumState'"),
        (lambda s: s.measure([0], 1, 2), TypeError,
         "QuantumState.measure() takes from 1 to 2 positional arguments but 3 were given"),
    ],
)
def test_argument_errors_leave_state_unchanged(call, exc, prefix):
    s = state_of(2, START)
    before = snapshot(s)
    with pytest.raises(exc) as info:
        call(s)
    assert type(info.value) is exc
    if prefix is not None:
        assert str(info.value).startswith(prefix)
    else:
        assert not str(info.value).startswith("argument")
    assert_same(before, snapshot(s))


def test_apply_gates_keeps_gates_before_the_failing_one():
    s = state_of(1)
    with pytest.raises(ValueError) as info:
        s.apply_gates([QuantumGate.h(0), QuantumGate.t(0), QuantumGate.x(0)])
    assert str(info.value) == "Direct application of non-Clifford gate T is not supported."
    assert_state(s, 1, [("H", (0,))])


def test_apply_gates_applies_the_same_object_twice_and_accepts_tuples():
    g = QuantumGate.s(0)
    s = state_of(1, [("H", (0,))])
    s.apply_gates([g, g])
    assert_state(s, 1, [("H", (0,)), ("Z", (0,))])
    s.apply_gates(gates=(QuantumGate.sqrt_x(0),))
    s.apply_gates([])
    assert_state(s, 1, [("H", (0,)), ("Z", (0,)), ("SqrtX", (0,))])


def test_apply_gate_takes_every_clifford_kind():
    gates = [QuantumGate.h(0), QuantumGate.x(1), QuantumGate.y(2), QuantumGate.z(0), QuantumGate.s(1),
             QuantumGate.sdg(2), QuantumGate.sqrt_x(0), QuantumGate.sqrt_xdg(1), QuantumGate.cx(2, 0),
             QuantumGate.cz(0, 1), QuantumGate.swap(1, 2)]
    s = state_of(3, [("H", (1,)), ("T", (1,)), ("H", (2,))])
    for g in gates:
        s.apply_gate(gate=g)
    expected = [("H", (1,)), ("T", (1,)), ("H", (2,))] + [(g.name, tuple(g.qubits)) for g in gates]
    assert_state(s, 3, expected)


# --------------------------------------------------------------- projection


def test_project_unnormalized_and_normalized_on_plus_state():
    z = PauliString.from_str("Z")
    s = state_of(1, [("H", (0,))])
    assert s.project_unnormalized(0, False) is None
    assert s.norm() ** 2 == pytest.approx(0.5, abs=1e-15)
    assert s.exp_value(z) == pytest.approx(0.5, abs=1e-15)
    t = state_of(1, [("H", (0,))])
    assert t.project_normalized(qubit=0, outcome=False) is None
    assert t.norm() == pytest.approx(1.0, abs=1e-15)
    assert t.exp_value(z) == pytest.approx(1.0, abs=1e-15)
    np.testing.assert_allclose(sv(t), [1, 0], atol=1e-15)


def test_projection_accepts_numpy_bool():
    s = state_of(1, [("H", (0,))])
    s.project_normalized(0, np.bool_(True))
    np.testing.assert_allclose(sv(s), [0, 1], atol=1e-15)


def test_projection_drops_impossible_terms():
    s = state_of(1, T_STATE)
    assert s.stabilizer_rank == 2
    s.project_unnormalized(0, True)
    assert s.stabilizer_rank == 1
    np.testing.assert_allclose(sv(s), [0, complex(0.5, 0.5)], atol=1e-15)


@pytest.mark.parametrize(
    "n, gates, qubit, outcome, message",
    [
        (1, [], 0, True, "Impossible projection on qubit 0: cannot project determined state |0> onto |1>."),
        (1, [("X", (0,))], 0, False, "Impossible projection on qubit 0: cannot project determined state |1> onto |0>."),
        (3, [("X", (2,)), ("H", (0,))], 2, False,
         "Impossible projection on qubit 2: cannot project determined state |1> onto |0>."),
        (2, T_STATE, 1, True, "Impossible projection on qubit 1: cannot project determined state |0> onto |1>."),
        (2, T_STATE + [("CX", (0, 1)), ("CX", (0, 1))], 1, True,
         "Impossible projection on qubit 1: cannot project determined state |0> onto |1>."),
        (2, START, 2, True, "Qubit index 2 is out of bounds for 2 qubits."),
        (2, START, 7, False, "Qubit index 7 is out of bounds for 2 qubits."),
    ],
)
def test_failing_project_normalized_leaves_state_as_it_was(n, gates, qubit, outcome, message):
    s = state_of(n, gates)
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        s.project_normalized(qubit, outcome)
    assert str(info.value) == message
    assert_same(before, snapshot(s))
    assert s.norm() == pytest.approx(1.0, abs=1e-12)


def test_project_unnormalized_refuses_out_of_range_and_leaves_state():
    s = state_of(2, START)
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        s.project_unnormalized(2, False)
    assert str(info.value) == "Qubit index 2 is out of bounds for 2 qubits."
    assert_same(before, snapshot(s))


# ------------------------------------------------------- state with no terms


@pytest.fixture
def empty_state():
    """A one-qubit state whose projection removed every term."""
    s = state_of(1)
    s.project_unnormalized(0, True)
    assert s.stabilizer_rank == 0
    return s


def test_zero_state_read_out(empty_state):
    s = empty_state
    assert s.num_qubits == 1
    assert s.norm() == 0.0
    assert sv(s).tolist() == [0j, 0j]
    assert s.exp_value(PauliString.from_str("Z")) == 0.0
    assert s.inner_product(state_of(1, [("H", (0,))])) == 0j
    assert state_of(1).inner_product(s) == 0j
    assert str(s) == "QuantumState(num_qubits=1, stabilizer_rank=0)"


def test_zero_state_refusals_change_nothing(empty_state):
    s = empty_state
    with pytest.raises(ValueError) as info:
        s.measure([0], seed=1)
    assert str(info.value) == "Not implemented: Measurement on a zero-norm state is not possible."
    with pytest.raises(ValueError) as info:
        s.measure_all(seed=1)
    assert str(info.value) == "Not implemented: Measurement on a zero-norm state is not possible."
    with pytest.raises(ValueError) as info:
        s.sample([0], 10, seed=1)
    assert str(info.value) == "p < 0 or is NaN in binomial distribution"
    assert s.sample([0], 0, seed=1) == {}
    with pytest.raises(ValueError) as info:
        s.project_normalized(0, False)
    assert str(info.value) == "Impossible projection on qubit 0: cannot project determined state |1> onto |0>."
    assert s.num_qubits == 1 and s.stabilizer_rank == 0


def test_zero_state_takes_any_gate_operands(empty_state):
    s = empty_state
    s.apply_cx(3, 3)
    s.apply_h(1000)
    s.apply_gates([QuantumGate.swap(5, 5)])
    assert s.num_qubits == 1 and s.stabilizer_rank == 0
    with pytest.raises(ValueError):
        s.apply_gate(QuantumGate.t(0))


def test_discarding_every_qubit(empty_state):
    s = empty_state
    s.discard(0)
    assert s.num_qubits == 0
    try:
        s.discard(0)
    except ValueError:
        pass
    assert s.num_qubits == 0  # never wraps below zero
    with pytest.raises(ValueError) as info:
        s.measure_all()
    assert str(info.value) == "Qubit index list is empty."
    with pytest.raises(ValueError) as info:
        s.exp_value(PauliString.from_str(""))
    assert str(info.value) == "Invalid Pauli string length: expected 0, found 1."


# ------------------------------------------------------------------ discard


def test_discard_removes_a_zero_qubit_and_renumbers():
    s = state_of(3, [("H", (0,)), ("T", (0,)), ("X", (2,)), ("CX", (0, 1)), ("CX", (0, 1))])
    s.discard(qubit=1)
    assert s.num_qubits == 2
    assert_state(s, 2, [("H", (0,)), ("T", (0,)), ("X", (1,))])


def test_measure_all_on_a_fully_discarded_clifford_state():
    s = state_of(2)
    s.discard(1)
    s.discard(0)
    assert s.num_qubits == 0 and s.stabilizer_rank == 1
    with pytest.raises(ValueError) as info:
        s.measure_all(seed=0)
    assert str(info.value) == "Qubit index list is empty."
    assert s.norm() == pytest.approx(1.0)


@pytest.mark.parametrize(
    "n, gates, qubit",
    [
        (1, [("X", (0,))], 0),
        (1, [("H", (0,))], 0),
        (2, BELL, 0),
        (2, BELL, 1),
        (3, [("X", (1,))], 1),
        # |0> in the first term, |1> in the second: nothing may be discarded.
        (1, T_STATE, 0),
        (2, T_STATE + [("CX", (0, 1))], 1),
        (2, [("H", (1,)), ("T", (1,)), ("Swap", (0, 1))], 0),
    ],
)
def test_discard_refuses_a_qubit_that_is_not_zero_in_every_term(n, gates, qubit):
    s = state_of(n, gates)
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        s.discard(qubit)
    assert str(info.value) == f"Cannot discard qubit {qubit} because it is not in a proper state"
    assert_same(before, snapshot(s))
    s.apply_h(0)  # still usable
    assert s.norm() == pytest.approx(1.0, abs=1e-12)


def test_discard_of_a_qubit_that_is_zero_overall_after_projection():
    # T then Tdg undo each other: qubit 0 is |0> overall, while single terms of
    # the sum need not hold it as |0>. Projecting first makes every term |0>.
    gates = [("H", (1,)), ("H", (0,)), ("T", (0,)), ("Tdg", (0,)), ("H", (0,)), ("T", (1,))]
    s = state_of(2, gates)
    s.project_normalized(0, False)
    s.discard(0)
    assert s.num_qubits == 1
    assert_state(s, 1, [("H", (0,)), ("T", (0,))])


def test_discard_refuses_out_of_range_and_leaves_state():
    s = state_of(2, START)
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        s.discard(2)
    assert str(info.value) == "Qubit index 2 is out of bounds for 2 qubits."
    assert_same(before, snapshot(s))


def test_discard_after_projecting_a_multi_term_state():
    gates = [("H", (0,)), ("T", (0,)), ("CX", (0, 1)), ("H", (2,)), ("T", (2,)), ("CX", (2, 1))]
    s = state_of(3, gates)
    v = dr.run(3, gates)
    s.project_normalized(1, False)
    s.discard(1)
    w = dr.discard(dr.project(v, 3, 1, 0), 3, 1)
    np.testing.assert_allclose(sv(s), w / dr.norm(w), atol=1e-12)


# -------------------------------------------------------------- measurement


def test_measure_bell_state_gives_equal_bits_and_collapses():
    for seed in range(8):
        s = state_of(2, BELL)
        bits = s.measure([0, 1], seed=seed)
        assert bits[0] == bits[1]
        expected = np.zeros(4, dtype=complex)
        expected[3 if bits[0] else 0] = 1.0
        np.testing.assert_allclose(sv(s), expected, atol=1e-12)
        assert s.measure([1, 0], seed=seed + 100) == bits
        assert s.measure_all() == bits


def test_measure_seed_forms_agree():
    results = set()
    for seed in (5, bytes([5]) + bytes(31)):
        s = state_of(3, [("H", (0,)), ("H", (1,)), ("H", (2,)), ("T", (1,))])
        results.add(tuple(s.measure([2, 0, 1], seed)))
    assert len(results) == 1


def test_measure_seed_none_and_keyword_forms_alike():
    for call in (lambda s: s.measure([0, 2]), lambda s: s.measure([0, 2], None),
                 lambda s: s.measure(qargs=[0, 2], seed=None), lambda s: s.measure(seed=None, qargs=[0, 2])):
        s = state_of(3, [("X", (2,))])
        assert call(s) == [False, True]


def test_measure_is_reproducible_with_a_seed():
    gates = [("H", (q,)) for q in range(5)] + [("T", (1,)), ("CX", (1, 3)), ("H", (3,))]
    first = None
    for _ in range(3):
        s = state_of(5, gates)
        got = (s.measure([4, 1, 3], seed=2024), s.measure_all(seed=2024))
        first = first or got
        assert got == first


def test_measure_refuses_a_state_below_the_norm_tolerance_and_leaves_it():
    # 42 random projections leave a squared norm of 2**-42, below 1e-12.
    n = 42
    s = state_of(n, [("H", (q,)) for q in range(n)] + [("T", (5,))])
    for q in range(n):
        s.project_unnormalized(q, False)
    identity = PauliString.from_str("")
    assert s.exp_value(identity) == pytest.approx(2.0**-n, rel=1e-9)
    before = (snapshot(s), s.exp_value(identity), s.exp_value(PauliString.from_str("Z5")))
    for call in (lambda: s.measure([0, 1], seed=4), lambda: s.measure_all(seed=4)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == "Not implemented: Measurement on a zero-norm state is not possible."
        after = (snapshot(s), s.exp_value(identity), s.exp_value(PauliString.from_str("Z5")))
        assert_same(before[0], after[0])
        assert before[1:] == after[1:]
    # Sampling has no tolerance: the ratio of the two weights is well defined.
    assert s.sample([3, 7, 5], 50, seed=1) == {"000": 50}


@pytest.mark.parametrize(
    "qargs, message",
    [
        ([], "Qubit index list is empty."),
        ([0, 5], "Qubit index 5 is out of bounds for 3 qubits."),
        ([5, 5], "Qubit index 5 is out of bounds for 3 qubits."),
        ([2, 1, 2, 1], "Duplicate qubit index found: 1."),
        ([0, 2, 0, 3], "Qubit index 3 is out of bounds for 3 qubits."),
        ([1, 1, 0, 0], "Duplicate qubit index found: 0."),
    ],
)
def test_measure_and_sample_validate_qubits_first(qargs, message):
    s = state_of(3, [("H", (0,)), ("T", (0,)), ("CX", (0, 2))])
    before = snapshot(s)
    with pytest.raises(ValueError) as info:
        s.measure(qargs, seed=1)
    assert str(info.value) == message
    assert_same(before, snapshot(s))
    for shots in (0, 100):
        with pytest.raises(ValueError) as info:
            s.sample(qargs, shots, seed=1)
        assert str(info.value) == message
    assert_same(before, snapshot(s))


# ----------------------------------------------------------------- sampling


def test_sample_zero_shots_and_empty_list():
    s = state_of(2, BELL)
    assert s.sample([0, 1], 0) == {}
    with pytest.raises(ValueError) as info:
        s.sample([], 0)
    assert str(info.value) == "Qubit index list is empty."


def test_sample_bell_state_keys_and_counts():
    s = state_of(2, BELL)
    counts = s.sample([1, 0], 1000, seed=11)
    assert set(counts) <= {"00", "11"}
    assert sum(counts.values()) == 1000
    assert all(type(k) is str and type(v) is int and v > 0 for k, v in counts.items())


def test_sample_key_order_follows_requested_qubits():
    s = state_of(3, [("X", (0,)), ("H", (1,))])
    counts = s.sample([0, 2, 1], 400, seed=3)
    assert set(counts) <= {"100", "101"}
    assert sum(counts.values()) == 400


def test_sample_leaves_state_unchanged():
    s = state_of(3, START + [("H", (2,)), ("T", (2,))])
    before = snapshot(s)
    first = s.sample([0, 1, 2], 500, seed=9)
    assert_same(before, snapshot(s))
    assert s.sample([0, 1, 2], 500, seed=9) == first


def test_sample_is_reproducible_and_seed_forms_agree():
    gates = [("H", (q,)) for q in range(4)] + [("T", (0,)), ("CX", (0, 3)), ("H", (0,)), ("Tdg", (3,)), ("H", (3,))]
    s = state_of(4, gates)
    a = s.sample([3, 0, 2], 2000, seed=77)
    b = s.sample(qargs=[3, 0, 2], shots=2000, seed=bytes([77]) + bytes(31))
    c = state_of(4, gates).sample([3, 0, 2], 2000, 77)
    assert a == b == c
    assert sum(a.values()) == 2000
    assert s.sample([3, 0, 2], 2000, seed=78) != a


def test_sample_without_seed_still_counts_all_shots():
    s = state_of(2, [("H", (0,)), ("H", (1,))])
    for counts in (s.sample([0, 1], 300), s.sample([0, 1], 300, None)):
        assert sum(counts.values()) == 300
        assert set(counts) <= {"00", "01", "10", "11"}


@pytest.mark.parametrize("n", [32, 33, 64, 65, 100, 128])
def test_sample_wide_outcomes(n):
    ones = [n - 1, n // 2, 1]
    s = state_of(n, [("X", (q,)) for q in ones] + [("H", (0,))])
    order = list(range(n - 1, -1, -1))
    counts = s.sample(order, 64, seed=n)
    assert sum(counts.values()) == 64
    for key in counts:
        assert len(key) == n
        bits = {order[j] for j, ch in enumerate(key) if ch == "1"}
        assert bits - {0} == set(ones)
    assert len(counts) == 2  # qubit 0 is random: 64 shots see both outcomes


def test_sample_refuses_more_than_128_qubits():
    s = state_of(129)
    with pytest.raises(ValueError) as info:
        s.sample(list(range(129)), 0)
    assert str(info.value) == "Sampling more than 128 qubits is not supported."
    assert s.sample(list(range(128)), 5, seed=0) == {"0" * 128: 5}


def test_sample_shot_count_conversion():
    s = state_of(1, [("X", (0,))])
    assert s.sample([0], True) == {"1": 1}
    assert s.sample([0], np.uint64(2**64 - 1)) == {"1": 2**64 - 1}
    with pytest.raises(OverflowError):
        s.sample([0], -1)
    with pytest.raises(TypeError) as info:
        s.sample([0], 1.0)
    assert str(info.value).startswith("argument 'shots': ")


def test_sample_conversion_order_qargs_then_shots_then_seed():
    s = state_of(1)
    with pytest.raises(TypeError) as info:
        s.sample("0", "x", seed="y")
    assert str(info.value).startswith("argument 'qargs': ")
    with pytest.raises(TypeError) as info:
        s.sample([0], "x", seed="y")
    assert str(info.value).startswith("argument 'shots': ")
    with pytest.raises(TypeError) as info:
        s.sample([0], 1, seed="y")
    assert str(info.value) == "Seed must be an integer or 32 bytes"


# ------------------------------------------------------------------ read-out


def test_to_statevector_limits():
    big = state_of(29)
    with pytest.raises(ValueError) as info:
        big.to_statevector()
    assert str(info.value) == "Calculating the statevector for a state with 29 qubits is not feasible."
    vec = state_of(16, [("X", (15,))]).to_statevector()
    assert len(vec) == 2**16 and all(type(a) is complex for a in vec[:4])
    assert vec[2**15] == pytest.approx(1.0, abs=1e-15)


@pytest.mark.parametrize(
    "text, message",
    [
        ("XZ", "Invalid Pauli string length: expected 3, found 2."),
        ("XZYI", "Invalid Pauli string length: expected 3, found 4."),
        ("II", "Invalid Pauli string length: expected 3, found 2."),
        ("Z5", "Invalid Pauli string length: expected 3, found 6."),
        ("X0 Z3", "Invalid Pauli string length: expected 3, found 4."),
    ],
)
def test_exp_value_length_check(text, message):
    s = state_of(3, START)
    with pytest.raises(ValueError) as info:
        s.exp_value(PauliString.from_str(text))
    assert str(info.value) == message


def test_exp_value_identity_is_squared_norm():
    s = state_of(3, START)
    s.project_unnormalized(0, True)
    n2 = s.norm() ** 2
    for text in ("", "I", "III"):
        assert s.exp_value(PauliString.from_str(text)) == pytest.approx(n2, abs=1e-14)
    assert type(s.exp_value(pauli_op=PauliString.from_str("Z0"))) is float


def test_inner_product_qubit_count_mismatch():
    a, b = state_of(2, BELL), state_of(3, START)
    with pytest.raises(ValueError) as info:
        a.inner_product(b)
    assert str(info.value) == (
        "The qubit counts of the two states must match for calculating inner product, got 2 and 3."
    )
    with pytest.raises(ValueError) as info:
        b.inner_product(other=a)
    assert str(info.value) == (
        "The qubit counts of the two states must match for calculating inner product, got 3 and 2."
    )


def test_inner_product_with_itself():
    s = state_of(3, START + [("H", (2,)), ("Tdg", (2,))])
    ip = s.inner_product(s)
    assert type(ip) is complex
    assert ip.real == pytest.approx(s.norm() ** 2, abs=1e-12)
    assert abs(ip.imag) < 1e-12
