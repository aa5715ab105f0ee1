"""QuantumCircuit: construction, gate pushing, joining, random Clifford
circuits and QASM text and files."""

import os
import re

import pytest

from velumox import QuantumCircuit, QuantumGate

U64_MAX = 2**64 - 1
HEADER = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'


def circuit_of(n, pushes):
    c = QuantumCircuit(n)
    for method, args in pushes:
        getattr(c, method)(*args)
    return c


# ------------------------------------------------------------- construction


@pytest.mark.parametrize(
    "arg, count",
    [(0, 0), (1, 1), (3, 3), (True, 1), (False, 0), (U64_MAX, U64_MAX)],
)
def test_constructor_sets_qubit_count_and_starts_empty(arg, count):
    c = QuantumCircuit(arg)
    assert type(c) is QuantumCircuit
    assert c.num_qubits == count
    assert c.num_gates == 0
    assert c.gates == []
    assert str(c) == f"QuantumCircuit(num_qubits={count}) []"


def test_constructor_takes_keyword():
    assert QuantumCircuit(num_qubits=4).num_qubits == 4


@pytest.mark.parametrize(
    "args, kwargs, exc, message",
    [
        ((-1,), {}, OverflowError, None),
        ((2**64,), {}, OverflowError, None),
        ((2.0,), {}, TypeError, "argument 'num_qubits': "),
        (("2",), {}, TypeError, "argument 'num_qubits': "),
        ((), {}, TypeError, "QuantumCircuit.__new__() missing 1 required positional argument: 'num_qubits'"),
        ((1, 2), {}, TypeError, "QuantumCircuit.__new__() takes 1 positional arguments but 2 were given"),
        ((), {"n": 2}, TypeError, "QuantumCircuit.__new__() got an unexpected keyword argument 'n'"),
    ],
)
def test_constructor_refusals(args, kwargs, exc, message):
    with pytest.raises(exc) as info:
        QuantumCircuit(*args, **kwargs)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value).startswith(message)


def test_getters_are_read_only():
    c = QuantumCircuit(2)
    for name in ("num_qubits", "num_gates", "gates"):
        with pytest.raises(AttributeError):
            setattr(c, name, 1)
    with pytest.raises(AttributeError):
        c.label = "mine"
    assert c.num_qubits == 2 and c.num_gates == 0


# ------------------------------------------------------------- push methods

PUSHES = [
    # method, parameter names, arguments, gate text
    ("apply_h", ("target",), (0,), "H(0)"),
    ("apply_x", ("target",), (1,), "X(1)"),
    ("apply_y", ("target",), (2,), "Y(2)"),
    ("apply_z", ("target",), (3,), "Z(3)"),
    ("apply_s", ("target",), (4,), "S(4)"),
    ("apply_sdg", ("target",), (5,), "Sdg(5)"),
    ("apply_sqrt_x", ("target",), (6,), "SqrtX(6)"),
    ("apply_sqrt_xdg", ("target",), (7,), "SqrtXdg(7)"),
    ("apply_t", ("target",), (8,), "T(8)"),
    ("apply_tdg", ("target",), (9,), "Tdg(9)"),
    ("apply_cx", ("control", "target"), (3, 1), "CX(3, 1)"),
    ("apply_cz", ("qarg1", "qarg2"), (2, 0), "CZ(2, 0)"),
    ("apply_swap", ("qarg1", "qarg2"), (4, 1), "Swap(4, 1)"),
    ("apply_ccx", ("control1", "control2", "target"), (5, 0, 2), "CCX(5, 0, 2)"),
]


@pytest.mark.parametrize("method, params, args, text", PUSHES)
def test_push_method_appends_one_gate(method, params, args, text):
    c = circuit_of(2, [("apply_h", (1,))])
    assert getattr(c, method)(*args) is None
    assert c.num_gates == 2
    assert c.num_qubits == 2
    assert [str(g) for g in c.gates] == ["H(1)", text]
    assert c.gates[1].qubits == list(args)
    assert str(c) == f"QuantumCircuit(num_qubits=2) [H(1), {text}]"


@pytest.mark.parametrize("method, params, args, text", PUSHES)
def test_push_method_takes_keywords(method, params, args, text):
    c = QuantumCircuit(1)
    getattr(c, method)(**dict(reversed(list(zip(params, args)))))
    assert str(c) == f"QuantumCircuit(num_qubits=1) [{text}]"


@pytest.mark.parametrize("method, params, args, text", PUSHES)
def test_push_method_refuses_bad_operand_and_leaves_circuit(method, params, args, text):
    c = circuit_of(3, [("apply_x", (0,))])
    bad = list(args)
    bad[-1] = "1"
    with pytest.raises(TypeError) as info:
        getattr(c, method)(*bad)
    assert str(info.value).startswith(f"argument '{params[-1]}': ")
    bad[-1] = -1
    with pytest.raises(OverflowError):
        getattr(c, method)(*bad)
    with pytest.raises(TypeError):
        getattr(c, method)(*args, 0)
    assert str(c) == "QuantumCircuit(num_qubits=3) [X(0)]"


def test_all_pushes_in_order_and_gate_objects():
    c = circuit_of(10, [(m, a) for m, _, a, _ in PUSHES])
    assert c.num_gates == len(PUSHES)
    assert str(c) == "QuantumCircuit(num_qubits=10) [" + ", ".join(t for *_, t in PUSHES) + "]"
    gates = c.gates
    assert all(type(g) is QuantumGate for g in gates)
    assert [g.name for g in gates] == [
        "H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "T", "Tdg", "CX", "CZ", "Swap", "CCX",
    ]


def test_operands_beyond_count_and_equal_operands_are_kept():
    c = circuit_of(2, [("apply_h", (7,)), ("apply_cx", (1, 1)), ("apply_ccx", (0, 0, U64_MAX))])
    assert c.num_gates == 3
    assert str(c) == f"QuantumCircuit(num_qubits=2) [H(7), CX(1, 1), CCX(0, 0, {U64_MAX})]"
    assert c.to_qasm_str("q") == HEADER + f"qreg q[2];\nh q[7];\ncx q[1], q[1];\nccx q[0], q[0], q[{U64_MAX}];"


def test_gates_getter_returns_fresh_copies():
    c = circuit_of(2, [("apply_h", (0,)), ("apply_cx", (0, 1))])
    first = c.gates
    assert first is not c.gates
    assert first[0] is not c.gates[0]
    first.clear()
    assert len(c.gates) == c.num_gates == 2
    assert str(c) == "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]"


# --------------------------------------------------------------- apply_gate

APPLY_GATE_NAMES = [
    # name as passed, qubits, gate text
    ("h", [0], "H(0)"),
    ("H", [1], "H(1)"),
    ("x", [2], "X(2)"),
    ("Y", [0], "Y(0)"),
    ("z", [3], "Z(3)"),
    ("s", [0], "S(0)"),
    ("SDG", [1], "Sdg(1)"),
    ("sqrtx", [0], "SqrtX(0)"),
    ("SqrtX", [2], "SqrtX(2)"),
    ("sqrtxdg", [0], "SqrtXdg(0)"),
    ("SQRTXDG", [4], "SqrtXdg(4)"),
    ("t", [1], "T(1)"),
    ("tDg", [2], "Tdg(2)"),
    ("cx", [0, 1], "CX(0, 1)"),
    ("CX", [1, 0], "CX(1, 0)"),
    ("cnot", [2, 0], "CX(2, 0)"),
    ("CNOT", [0, 1], "CX(0, 1)"),
    ("Cnot", [3, 3], "CX(3, 3)"),
    ("cz", [0, 2], "CZ(0, 2)"),
    ("Swap", [5, 1], "Swap(5, 1)"),
    ("SWAP", [0, 1], "Swap(0, 1)"),
]


@pytest.mark.parametrize("name, qubits, text", APPLY_GATE_NAMES)
def test_apply_gate_by_name(name, qubits, text):
    c = QuantumCircuit(2)
    assert c.apply_gate(name, qubits) is None
    assert str(c) == f"QuantumCircuit(num_qubits=2) [{text}]"


def test_apply_gate_matches_push_method_and_takes_index_sequences():
    by_name = QuantumCircuit(3)
    by_name.apply_gate(gate_name="cnot", qubits=(2, 1))
    by_name.apply_gate("sqrtxdg", range(1, 2))
    by_name.apply_gate("swap", b"\x00\x02")
    pushed = circuit_of(3, [("apply_cx", (2, 1)), ("apply_sqrt_xdg", (1,)), ("apply_swap", (0, 2))])
    assert str(by_name) == str(pushed)


COUNT_MESSAGES = [
    ("h", "H gate requires 1 qubit index."),
    ("x", "X gate requires 1 qubit index."),
    ("y", "Y gate requires 1 qubit index."),
    ("z", "Z gate requires 1 qubit index."),
    ("s", "S gate requires 1 qubit index."),
    ("sdg", "Sdg gate requires 1 qubit index."),
    ("sqrtx", "SqrtX gate requires 1 qubit index."),
    ("sqrtxdg", "SqrtXdg gate requires 1 qubit index."),
    ("t", "T gate requires 1 qubit index."),
    ("tdg", "Tdg gate requires 1 qubit index."),
    ("cx", "CX gate requires 2 qubit indices (control, target)."),
    ("cnot", "CX gate requires 2 qubit indices (control, target)."),
    ("cz", "CZ gate requires 2 qubit indices."),
    ("swap", "SWAP gate requires 2 qubit indices."),
]


@pytest.mark.parametrize("name, message", COUNT_MESSAGES)
@pytest.mark.parametrize("case", ["lower", "upper"])
def test_apply_gate_refuses_wrong_operand_count(name, message, case):
    arity = 2 if message.startswith(("CX", "CZ", "SWAP")) else 1
    passed = name if case == "lower" else name.upper()
    c = circuit_of(3, [("apply_z", (2,))])
    for count in sorted({0, arity - 1, arity + 1, 3} - {arity}):
        with pytest.raises(ValueError) as info:
            c.apply_gate(passed, list(range(count)))
        assert type(info.value) is ValueError
        assert str(info.value) == message
    assert str(c) == "QuantumCircuit(num_qubits=3) [Z(2)]"


@pytest.mark.parametrize(
    "name",
    ["sx", "sxdg", "ccx", "CCX", "", " h", "h ", "hadamard", "cnot2", "sqrt_x", "i", "ＣＸ", "h\x00", "tdg\n"],
)
def test_apply_gate_refuses_unknown_name_whatever_the_count(name):
    c = QuantumCircuit(3)
    for qubits in ([0], [0, 1], [0, 1, 2], []):
        with pytest.raises(ValueError) as info:
            c.apply_gate(name, qubits)
        assert str(info.value) == f"Unknown gate name: '{name}'"
    assert c.num_gates == 0


@pytest.mark.parametrize(
    "args, exc, prefix",
    [
        (("h", "0"), TypeError, "argument 'qubits': Can't extract `str` to `Vec`"),
        (("nonsense", "01"), TypeError, "argument 'qubits': Can't extract `str` to `Vec`"),
        (("h", {0}), TypeError, "argument 'qubits': 'set' object cannot be converted to 'Sequence'"),
        (("h", [0.0]), TypeError, "argument 'qubits': "),
        (("cx", [0, -1]), OverflowError, None),
        ((7, [0]), TypeError, "argument 'gate_name': 'int' object cannot be converted to 'PyString'"),
        ((b"h", [0]), TypeError, "argument 'gate_name': 'bytes' object cannot be converted to 'PyString'"),
    ],
)
def test_apply_gate_conversion_errors_come_first(args, exc, prefix):
    c = QuantumCircuit(2)
    with pytest.raises(exc) as info:
        c.apply_gate(*args)
    assert type(info.value) is exc
    if prefix is not None:
        assert str(info.value).startswith(prefix)
    assert c.num_gates == 0


# -------------------------------------------------------- append and tensor


def test_append_copies_gates_and_keeps_own_count():
    a = circuit_of(2, [("apply_h", (0,))])
    b = circuit_of(10, [("apply_cx", (8, 9)), ("apply_t", (5,))])
    assert a.append(b) is None
    assert a.num_qubits == 2
    assert a.num_gates == 3
    assert str(a) == "QuantumCircuit(num_qubits=2) [H(0), CX(8, 9), T(5)]"
    assert str(b) == "QuantumCircuit(num_qubits=10) [CX(8, 9), T(5)]"
    b.apply_x(0)
    assert a.num_gates == 3


def test_append_by_keyword_and_of_empty_circuit():
    a = circuit_of(1, [("apply_s", (0,))])
    a.append(other=QuantumCircuit(0))
    assert str(a) == "QuantumCircuit(num_qubits=1) [S(0)]"


def test_append_to_itself_is_refused_and_changes_nothing():
    a = circuit_of(2, [("apply_h", (0,)), ("apply_cx", (0, 1))])
    with pytest.raises(RuntimeError) as info:
        a.append(a)
    assert str(info.value) == "Already mutably borrowed"
    assert str(a) == "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1)]"
    a.apply_x(1)  # the borrow was released
    assert a.num_gates == 3


@pytest.mark.parametrize("other", [None, 3, "QuantumCircuit(1)", QuantumGate.h(0)])
def test_append_and_tensor_refuse_other_types(other):
    a = QuantumCircuit(1)
    for method in ("append", "tensor"):
        with pytest.raises(TypeError) as info:
            getattr(a, method)(other)
        assert str(info.value) == (
            f"argument 'other': '{type(other).__qualname__}' object cannot be converted to 'QuantumCircuit'"
        )
    assert a.num_gates == 0


def test_tensor_raises_every_operand_of_the_second_circuit():
    a = circuit_of(2, [("apply_h", (0,))])
    b = circuit_of(3, [("apply_ccx", (0, 1, 2)), ("apply_t", (2,)), ("apply_cz", (1, 0))])
    c = a.tensor(b)
    assert type(c) is QuantumCircuit
    assert str(c) == "QuantumCircuit(num_qubits=5) [H(0), CCX(2, 3, 4), T(4), CZ(3, 2)]"
    assert str(a) == "QuantumCircuit(num_qubits=2) [H(0)]"
    assert str(b) == "QuantumCircuit(num_qubits=3) [CCX(0, 1, 2), T(2), CZ(1, 0)]"
    c.apply_x(0)
    assert a.num_gates == 1 and b.num_gates == 3


def test_tensor_with_itself_doubles_the_count():
    a = circuit_of(2, [("apply_cx", (0, 1))])
    c = a.tensor(a)
    assert str(c) == "QuantumCircuit(num_qubits=4) [CX(0, 1), CX(2, 3)]"
    assert str(a) == "QuantumCircuit(num_qubits=2) [CX(0, 1)]"


def test_tensor_with_empty_circuits():
    a = circuit_of(3, [("apply_swap", (0, 2))])
    assert str(a.tensor(QuantumCircuit(0))) == str(a)
    assert str(QuantumCircuit(0).tensor(a)) == str(a)
    assert str(QuantumCircuit(2).tensor(a)) == "QuantumCircuit(num_qubits=5) [Swap(2, 4)]"


def test_tensor_reaches_the_largest_sums_that_fit():
    a = circuit_of(U64_MAX - 3, [("apply_x", (U64_MAX,))])
    b = circuit_of(3, [("apply_h", (2,)), ("apply_cx", (3, 0))])  # 3 lies beyond b's own count
    c = a.tensor(b)
    assert c.num_qubits == U64_MAX
    assert [g.qubits for g in c.gates] == [[U64_MAX], [U64_MAX - 1], [U64_MAX, U64_MAX - 3]]
    half = QuantumCircuit(2**63 - 1)
    assert half.tensor(half).num_qubits == U64_MAX - 1


TENSOR_REFUSAL = "cannot tensor circuits of {} and {} qubits: the qubit count or an operand exceeds 2**64 - 1"


@pytest.mark.parametrize(
    "a_count, b_count, b_pushes",
    [
        (U64_MAX, 3, []),
        (U64_MAX, 1, [("apply_h", (0,))]),
        (2**63, 2**63, []),
        # The counts fit; a gate of b at or beyond its own count does not.
        (5, 3, [("apply_h", (0,)), ("apply_h", (U64_MAX - 2,))]),
        (U64_MAX - 3, 3, [("apply_ccx", (0, 1, 4))]),
        (U64_MAX - 3, 3, [("apply_cx", (4, 0))]),
    ],
)
def test_tensor_refuses_a_count_or_operand_beyond_64_bits(a_count, b_count, b_pushes):
    a = circuit_of(a_count, [("apply_x", (0,))])
    b = circuit_of(b_count, b_pushes)
    before = (str(a), str(b))
    with pytest.raises(OverflowError) as info:
        a.tensor(b)
    assert type(info.value) is OverflowError
    assert str(info.value) == TENSOR_REFUSAL.format(a_count, b_count)
    assert (str(a), str(b)) == before


def test_tensor_of_a_circuit_with_itself_beyond_64_bits_is_refused():
    a = QuantumCircuit(2**63)
    with pytest.raises(OverflowError, match="^cannot tensor circuits of 9223372036854775808 and 9223372036854775808 "):
        a.tensor(a)
    a.apply_h(0)  # both borrows were released


# ------------------------------------------------------------ random_clifford

CLIFFORD_NAMES = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap"}


@pytest.mark.parametrize("n", [1, 2, 3, 5, 8])
def test_random_clifford_is_reproducible_and_clifford_only(n):
    a = QuantumCircuit.random_clifford(n, 1234)
    b = QuantumCircuit.random_clifford(n=n, seed=1234)
    assert type(a) is QuantumCircuit
    assert a.num_qubits == n
    assert str(a) == str(b)
    for g in a.gates:
        assert g.name in CLIFFORD_NAMES
        assert all(q < n for q in g.qubits)
        assert len(set(g.qubits)) == len(g.qubits)


def test_random_clifford_depends_on_the_seed():
    texts = {str(QuantumCircuit.random_clifford(4, seed)) for seed in range(6)}
    assert len(texts) == 6


@pytest.mark.parametrize(
    "seed_a, seed_b",
    [
        (7, bytes([7]) + bytes(31)),
        (True, 1),
        (2**64, bytes(8) + b"\x01" + bytes(23)),
        (2**256 - 1, b"\xff" * 32),
        (0x0102030405060708090A, bytes(range(10, 0, -1)) + bytes(22)),
    ],
)
def test_random_clifford_seed_forms_give_the_same_key(seed_a, seed_b):
    assert str(QuantumCircuit.random_clifford(5, seed_a)) == str(QuantumCircuit.random_clifford(5, seed_b))


def test_random_clifford_without_seed():
    for c in (QuantumCircuit.random_clifford(3), QuantumCircuit.random_clifford(3, None),
              QuantumCircuit.random_clifford(3, seed=None)):
        assert c.num_qubits == 3
        assert all(g.is_clifford() for g in c.gates)


def test_random_clifford_on_zero_qubits():
    assert str(QuantumCircuit.random_clifford(0, 5)) == "QuantumCircuit(num_qubits=0) []"
    assert str(QuantumCircuit.random_clifford(0)) == "QuantumCircuit(num_qubits=0) []"


@pytest.mark.parametrize(
    "args, exc, message, exact",
    [
        ((3, bytes(31)), ValueError, "Seed must be 32 bytes, got 31", True),
        ((3, bytes(33)), ValueError, "Seed must be 32 bytes, got 33", True),
        ((3, b""), ValueError, "Seed must be 32 bytes, got 0", True),
        ((3, bytearray(32)), TypeError, "Seed must be an integer or 32 bytes", True),
        ((3, 1.0), TypeError, "Seed must be an integer or 32 bytes", True),
        ((3, "7"), TypeError, "Seed must be an integer or 32 bytes", True),
        ((3, -1), OverflowError, None, False),
        ((3, 2**256), OverflowError, None, False),
        ((-1, 0), OverflowError, None, False),
        (("3", 0), TypeError, "argument 'n': ", False),
        ((), TypeError, "QuantumCircuit.random_clifford() missing 1 required positional argument: 'n'", True),
        (
            (1, 2, 3),
            TypeError,
            "QuantumCircuit.random_clifford() takes from 1 to 2 positional arguments but 3 were given",
            True,
        ),
    ],
)
def test_random_clifford_refusals(args, exc, message, exact):
    with pytest.raises(exc) as info:
        QuantumCircuit.random_clifford(*args)
    assert type(info.value) is exc
    text = str(info.value)
    if message is None:
        assert not text.startswith("argument")
    elif exact:
        assert text == message
    else:
        assert text.startswith(message)


@pytest.mark.parametrize("n", [2**20, 2**32, 2**63, U64_MAX])
def test_random_clifford_refuses_what_cannot_fit_in_memory(n, capfd):
    for args in ((n, 1), (n,)):
        with pytest.raises(MemoryError) as info:
            QuantumCircuit.random_clifford(*args)
        assert type(info.value) is MemoryError
        assert re.fullmatch(
            rf"a random Clifford circuit on {n} qubits needs about [0-9]+\.[0-9](e[0-9]+)? GiB, "
            r"more than this machine's memory",
            str(info.value),
        ), str(info.value)
    assert capfd.readouterr() == ("", "")


def test_random_clifford_refusal_counts_every_copy_of_the_gates():
    # 2**40 gates of 24 bytes in the library and 32 in the circuit, beside
    # four 2**20 x 2**20 bit matrices (512 GiB).
    with pytest.raises(MemoryError) as info:
        QuantumCircuit.random_clifford(2**20, 1)
    assert str(info.value) == (
        "a random Clifford circuit on 1048576 qubits needs about 57856.0 GiB, more than this machine's memory"
    )


# --------------------------------------------------------------------- QASM

ALL_KINDS = [
    ("apply_h", (0,), "h r[0];"),
    ("apply_x", (1,), "x r[1];"),
    ("apply_y", (2,), "y r[2];"),
    ("apply_z", (0,), "z r[0];"),
    ("apply_s", (1,), "s r[1];"),
    ("apply_sdg", (2,), "sdg r[2];"),
    ("apply_sqrt_x", (0,), "sx r[0];"),
    ("apply_sqrt_xdg", (1,), "sxdg r[1];"),
    ("apply_t", (2,), "t r[2];"),
    ("apply_tdg", (0,), "tdg r[0];"),
    ("apply_cx", (0, 1), "cx r[0], r[1];"),
    ("apply_cz", (2, 0), "cz r[2], r[0];"),
    ("apply_swap", (1, 2), "swap r[1], r[2];"),
    ("apply_ccx", (2, 0, 1), "ccx r[2], r[0], r[1];"),
]


def test_to_qasm_str_writes_every_kind():
    c = circuit_of(3, [(m, a) for m, a, _ in ALL_KINDS])
    assert c.to_qasm_str("r") == HEADER + "qreg r[3];\n" + "\n".join(line for *_, line in ALL_KINDS)
    assert c.to_qasm_str(reg_name="r") == c.to_qasm_str("r")


@pytest.mark.parametrize(
    "n, reg, expected",
    [
        (2, "q", HEADER + "qreg q[2];"),
        (0, "q", HEADER + "qreg q[0];"),
        (1, "", HEADER + "qreg [1];"),
        (1, "my reg", HEADER + "qreg my reg[1];"),
        (1, "ÿ", HEADER + "qreg ÿ[1];"),
    ],
)
def test_to_qasm_str_of_empty_circuit_uses_name_unchanged(n, reg, expected):
    assert QuantumCircuit(n).to_qasm_str(reg) == expected


def test_to_qasm_str_requires_reg_name():
    with pytest.raises(TypeError) as info:
        QuantumCircuit(1).to_qasm_str()
    assert str(info.value) == "QuantumCircuit.to_qasm_str() missing 1 required positional argument: 'reg_name'"
    with pytest.raises(TypeError) as info:
        QuantumCircuit(1).to_qasm_str(None)
    assert str(info.value) == "argument 'reg_name': 'NoneType' object cannot be converted to 'PyString'"


@pytest.mark.parametrize("reg", ["q", "reg_1", "A9"])
def test_qasm_round_trip(reg):
    c = circuit_of(3, [(m, a) for m, a, _ in ALL_KINDS] + [("apply_h", (12,)), ("apply_cx", (1, 1))])
    back = QuantumCircuit.from_qasm_str(c.to_qasm_str(reg))
    assert type(back) is QuantumCircuit
    assert str(back) == str(c)
    assert back.num_qubits == 3


def test_random_clifford_survives_qasm_round_trip():
    c = QuantumCircuit.random_clifford(6, 99)
    assert str(QuantumCircuit.from_qasm_str(c.to_qasm_str("q"))) == str(c)


QASM_READS = [
    # text, circuit text
    ("qreg q[3];\nh q[0];", "QuantumCircuit(num_qubits=3) [H(0)]"),
    (HEADER + "qreg q[2];\ncx q[0],q[1];", "QuantumCircuit(num_qubits=2) [CX(0, 1)]"),
    ("qreg q[2];\ncx q[0], q[1] ;", "QuantumCircuit(num_qubits=2) [CX(0, 1)]"),
    ("qreg q[2];\r\nh q[1];\r\n", "QuantumCircuit(num_qubits=2) [H(1)]"),
    ("qreg q[0];", "QuantumCircuit(num_qubits=0) []"),
    ("qreg q[0];\n", "QuantumCircuit(num_qubits=0) []"),
    ("qreg q[007];", "QuantumCircuit(num_qubits=7) []"),
    (f"qreg q[{U64_MAX}];", f"QuantumCircuit(num_qubits={U64_MAX}) []"),
    ("qreg\tq [ 2 ] ;", "QuantumCircuit(num_qubits=2) []"),
    ("qreg\u3000q\u00a0[\u20032\u2003]\u2028;", "QuantumCircuit(num_qubits=2) []"),
    ("  \t qreg q[1];   ", "QuantumCircuit(num_qubits=1) []"),
    ("h q[0];\nqreg q[1];", "QuantumCircuit(num_qubits=1) [H(0)]"),
    ("qreg q[1];\nh q[5];", "QuantumCircuit(num_qubits=1) [H(5)]"),
    ("qreg q[1];\nh q[0]; // comment; x q[0];", "QuantumCircuit(num_qubits=1) [H(0)]"),
    ("qreg q[2]; // two\ncx q[0], q[1];//", "QuantumCircuit(num_qubits=2) [CX(0, 1)]"),
    ("qreg q[1];\nh q[0]\u3000;", "QuantumCircuit(num_qubits=1) [H(0)]"),
    ("qreg q[3];\nccx a[0], b[1],c[2];", "QuantumCircuit(num_qubits=3) [CCX(0, 1, 2)]"),
    ("qreg q[2];\nswap q[1],\tq[0];", "QuantumCircuit(num_qubits=2) [Swap(1, 0)]"),
    ("qreg q[2];\nsx q[0];\nsxdg q[1];", "QuantumCircuit(num_qubits=2) [SqrtX(0), SqrtXdg(1)]"),
    ("qreg q[1];\nh q[00];", "QuantumCircuit(num_qubits=1) [H(0)]"),
    (
        "// a comment\nOPENQASM 3.0;\ninclude_me q[0];\n\n   \nqreg q[2];\n//h q[0];\nt q[1];",
        "QuantumCircuit(num_qubits=2) [T(1)]",
    ),
    ("qreg q[2];\nh q[0];\nt q[1];\ncz q[1], q[0];\ntdg q[0];", "QuantumCircuit(num_qubits=2) [H(0), T(1), CZ(1, 0), Tdg(0)]"),
    # A header line may hold several header statements; one without ";" is skipped as it stands.
    ('OPENQASM 2.0; include "qelib1.inc"; // header\nqreg q[1];\nh q[0];', "QuantumCircuit(num_qubits=1) [H(0)]"),
    ('OPENQASM 2.0\ninclude "qelib1.inc"\nqreg q[1];', "QuantumCircuit(num_qubits=1) []"),
]


@pytest.mark.parametrize("text, expected", QASM_READS)
def test_from_qasm_str_reads(text, expected):
    assert str(QuantumCircuit.from_qasm_str(text)) == expected
    assert str(QuantumCircuit.from_qasm_str(qasm=text)) == expected


QASM_FAILURES = [
    # text, reader message
    ("", "qreg declaration not found in QASM string."),
    ("// only a comment\n" + HEADER, "qreg declaration not found in QASM string."),
    ("h q[0];", "qreg declaration not found in QASM string."),
    ("OPENQASM 2.0;\rqreg q[1];\rh q[0];", "Unrecognized or malformed line: OPENQASM 2.0;\rqreg q[1];\rh q[0];"),
    ("qreg q[2];\nqreg q[2];", "Multiple qreg declarations are not supported."),
    (f"qreg q[1];\nqreg r[{2**70}];", "Multiple qreg declarations are not supported."),
    (
        f"qreg q[{2**64}];",
        f"Invalid qreg size in line: 'qreg q[{2**64}];' (number too large to fit in target type)",
    ),
    ("qreg q[\u0663];", "Invalid qreg size in line: 'qreg q[\u0663];' (invalid digit found in string)"),
    ("qreg q[1];\nh q[\u0663];", "Invalid qubit index in line: 'h q[\u0663];' (invalid digit found in string)"),
    ("qreg q[2];\ncx q[0], q[\uff11];", "Invalid qubit index in line: 'cx q[0], q[\uff11];' (invalid digit found in string)"),
    (
        f"qreg q[1];\n  h q[{2**64}];  ",
        f"Invalid qubit index in line: 'h q[{2**64}];' (number too large to fit in target type)",
    ),
    ("qreg q[1];\nH q[0];", "Unrecognized or malformed line: H q[0];"),
    ("qreg q[2];\nCX q[0], q[1];", "Unrecognized or malformed line: CX q[0], q[1];"),
    ("qreg q[2];\ncx q[0];", "Unrecognized or malformed line: cx q[0];"),
    ("qreg q[2];\nh q[0], q[1];", "Unrecognized or malformed line: h q[0], q[1];"),
    ("qreg q[2];\nccx q[0], q[1];", "Unrecognized or malformed line: ccx q[0], q[1];"),
    ("qreg q[2];\ncx q[0] , q[1];", "Unrecognized or malformed line: cx q[0] , q[1];"),
    ("qreg q[2];\ncx q [0], q[1];", "Unrecognized or malformed line: cx q [0], q[1];"),
    ("qreg q[1];\nh q[ 0];", "Unrecognized or malformed line: h q[ 0];"),
    ("qreg q[1];\nrx(0.5) q[0];", "Unrecognized or malformed line: rx(0.5) q[0];"),
    ("qreg q[1];\ncreg c[1];", "Unrecognized or malformed line: creg c[1];"),
    ("qreg q[1];\nbarrier q;", "Unrecognized or malformed line: barrier q;"),
    ("qreg q[1];\nreset q[0];", "Unrecognized or malformed line: reset q[0];"),
    ("qreg q[1];\nfoo q[0];", "Unrecognized or malformed line: foo q[0];"),
    ("qreg q[1];\n;", "Unrecognized or malformed line: ;"),
    ("qreg q[1];\n\ttdg q[0]\t", "Unrecognized or malformed line: tdg q[0]"),
    ("\ufeffOPENQASM 2.0;\nqreg q[1];", "Unrecognized or malformed line: \ufeffOPENQASM 2.0;"),
    ("qreg q[1];\nh q[0];\nbad line\nqreg q[1];", "Unrecognized or malformed line: bad line"),
    # A statement fills its line, apart from white space and a // comment.
    ("qreg q[2];\nh q[0]; cx q[0],q[1];", "Unrecognized or malformed line: h q[0]; cx q[0],q[1];"),
    ("qreg q[1];\nif (c==1) x q[0];", "Unrecognized or malformed line: if (c==1) x q[0];"),
    ("qreg q[1];\nRx q[0];", "Unrecognized or malformed line: Rx q[0];"),
    ("qreg q[1];\nsdg q[0];tdg q[0];", "Unrecognized or malformed line: sdg q[0];tdg q[0];"),
    ("qreg q[1];\n/ h q[0];", "Unrecognized or malformed line: / h q[0];"),
    ("qreg q[1]; h q[0];", "Unrecognized or malformed line: qreg q[1]; h q[0];"),
    # A header line holds header statements only, a measure line measure statements only.
    ('qreg q[2];\ninclude "qelib1.inc"; x q[1];', 'Unrecognized or malformed line: include "qelib1.inc"; x q[1];'),
    ("OPENQASM 2.0; qreg q[2];", "Unrecognized or malformed line: OPENQASM 2.0; qreg q[2];"),
    ("qreg q[2];\nOPENQASM 2.0; measure q[0];", "Unrecognized or malformed line: OPENQASM 2.0; measure q[0];"),
    ("qreg q[2];\nmeasure q[0] -> c[0]; x q[1];", "Unrecognized or malformed line: measure q[0] -> c[0]; x q[1];"),
    ("measure q[0]; qreg q[2];", "Unrecognized or malformed line: measure q[0]; qreg q[2];"),
]


@pytest.mark.parametrize("text, message", QASM_FAILURES)
def test_from_qasm_str_refusals(text, message):
    with pytest.raises(ValueError) as info:
        QuantumCircuit.from_qasm_str(text)
    assert type(info.value) is ValueError
    assert str(info.value) == "Failed to parse QASM string: QASM parsing error: " + message


@pytest.mark.parametrize(
    "arg, message",
    [
        (None, "argument 'qasm': 'NoneType' object cannot be converted to 'PyString'"),
        (b"qreg q[1];", "argument 'qasm': 'bytes' object cannot be converted to 'PyString'"),
    ],
)
def test_from_qasm_str_needs_text(arg, message):
    with pytest.raises(TypeError) as info:
        QuantumCircuit.from_qasm_str(arg)
    assert str(info.value) == message


def test_measure_line_warns_on_standard_error_and_is_dropped(capfd):
    text = HEADER + "qreg q[1];\nmeasure q[0] -> c[0];\nh q[0];\n  measure q[0];"
    c = QuantumCircuit.from_qasm_str(text)
    assert str(c) == "QuantumCircuit(num_qubits=1) [H(0)]"
    out, err = capfd.readouterr()
    assert out == ""
    assert err == (
        "[Warning] Line 4: `measure` operation is ignored by the parser.\n"
        "[Warning] Line 6: `measure` operation is ignored by the parser.\n"
    )


def test_measure_warning_counts_skipped_lines_and_is_not_a_failure(capfd):
    text = "// first\n\nOPENQASM 2.0;\nmeasureq;\nqreg q[1];"
    assert QuantumCircuit.from_qasm_str(text).num_qubits == 1
    assert capfd.readouterr().err == "[Warning] Line 4: `measure` operation is ignored by the parser.\n"


def test_measure_line_warns_once_and_holds_only_measure_statements(capfd):
    c = QuantumCircuit.from_qasm_str("qreg q[2];\nmeasure q[0] -> c[0]; measure q[1] -> c[1]; // both")
    assert str(c) == "QuantumCircuit(num_qubits=2) []"
    assert capfd.readouterr().err == "[Warning] Line 2: `measure` operation is ignored by the parser.\n"
    # The refused line writes no warning; the one before it has written its own.
    with pytest.raises(ValueError) as info:
        QuantumCircuit.from_qasm_str("qreg q[2];\nmeasure q[0];\nmeasure q[1]; h q[0];")
    assert str(info.value).endswith(": Unrecognized or malformed line: measure q[1]; h q[0];")
    assert capfd.readouterr().err == "[Warning] Line 2: `measure` operation is ignored by the parser.\n"


def test_nothing_written_to_standard_streams_on_ordinary_calls(capfd):
    c = QuantumCircuit.from_qasm_str("qreg q[1];\nh q[0];")
    c.to_qasm_str("q")
    with pytest.raises(ValueError):
        QuantumCircuit.from_qasm_str("qreg q[1];\nH q[0];")
    assert capfd.readouterr() == ("", "")


# ---------------------------------------------------------------- QASM files


def test_to_qasm_file_writes_the_text_without_final_line_break(tmp_path):
    c = circuit_of(3, [(m, a) for m, a, _ in ALL_KINDS])
    path = tmp_path / "all.qasm"
    assert c.to_qasm_file(str(path), "r") is None
    assert path.read_bytes() == c.to_qasm_str("r").encode()
    c2 = QuantumCircuit.from_qasm_file(str(path))
    assert str(c2) == str(c)
    assert str(QuantumCircuit.from_qasm_file(path=str(path))) == str(c)


def test_to_qasm_file_truncates_existing_file(tmp_path):
    path = tmp_path / "c.qasm"
    path.write_text("x" * 10_000)
    QuantumCircuit(1).to_qasm_file(path=str(path), reg_name="q")
    assert path.read_text() == HEADER + "qreg q[1];"


def test_qasm_file_with_non_ascii_path(tmp_path):
    path = tmp_path / "schaltkreis-ä€.qasm"
    circuit_of(2, [("apply_cx", (1, 0))]).to_qasm_file(str(path), "q")
    assert str(QuantumCircuit.from_qasm_file(str(path))) == "QuantumCircuit(num_qubits=2) [CX(1, 0)]"


def test_from_qasm_file_reads_crlf_and_warns(tmp_path, capfd):
    path = tmp_path / "m.qasm"
    path.write_bytes(b"qreg q[2];\r\nmeasure q[1] -> c[1];\r\ncz q[0], q[1];\r\n")
    assert str(QuantumCircuit.from_qasm_file(str(path))) == "QuantumCircuit(num_qubits=2) [CZ(0, 1)]"
    assert capfd.readouterr().err == "[Warning] Line 2: `measure` operation is ignored by the parser.\n"


def test_from_qasm_file_missing_file(tmp_path):
    path = str(tmp_path / "missing.qasm")
    with pytest.raises(FileNotFoundError) as info:
        QuantumCircuit.from_qasm_file(path)
    assert type(info.value) is FileNotFoundError
    assert str(info.value) == (
        f"Failed to read QASM file: QASM parsing error: Failed to read file '{path}': "
        "No such file or directory (os error 2)"
    )


def test_from_qasm_file_directory(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        QuantumCircuit.from_qasm_file(str(tmp_path))
    assert str(info.value) == (
        f"Failed to read QASM file: QASM parsing error: Failed to read file '{tmp_path}': "
        "Is a directory (os error 21)"
    )


def test_from_qasm_file_that_does_not_parse_raises_file_not_found(tmp_path):
    path = tmp_path / "bad.qasm"
    text = "qreg q[1];\nH q[0];"
    path.write_text(text)
    with pytest.raises(FileNotFoundError) as info:
        QuantumCircuit.from_qasm_file(str(path))
    assert str(info.value) == "Failed to read QASM file: QASM parsing error: Unrecognized or malformed line: H q[0];"
    with pytest.raises(ValueError) as info2:
        QuantumCircuit.from_qasm_str(text)
    assert str(info2.value) == "Failed to parse QASM string: QASM parsing error: Unrecognized or malformed line: H q[0];"
    path.write_text("")
    with pytest.raises(FileNotFoundError) as info:
        QuantumCircuit.from_qasm_file(str(path))
    assert str(info.value) == "Failed to read QASM file: QASM parsing error: qreg declaration not found in QASM string."


def test_from_qasm_file_refuses_invalid_utf8(tmp_path):
    path = tmp_path / "latin1.qasm"
    path.write_bytes(b"qreg q[1];\n// caf\xe9\n")
    with pytest.raises(FileNotFoundError) as info:
        QuantumCircuit.from_qasm_file(str(path))
    assert str(info.value) == (
        f"Failed to read QASM file: QASM parsing error: Failed to read file '{path}': "
        "stream did not contain valid UTF-8"
    )


def test_to_qasm_file_into_directory_fails(tmp_path):
    c = circuit_of(1, [("apply_h", (0,))])
    with pytest.raises(ValueError) as info:
        c.to_qasm_file(str(tmp_path), "q")
    assert type(info.value) is ValueError
    assert str(info.value) == "Failed to write QASM file: IO error: Is a directory (os error 21)"
    assert str(c) == "QuantumCircuit(num_qubits=1) [H(0)]"


def test_to_qasm_file_into_missing_folder_creates_nothing(tmp_path):
    target = tmp_path / "no" / "such" / "c.qasm"
    with pytest.raises(ValueError) as info:
        QuantumCircuit(1).to_qasm_file(str(target), "q")
    assert str(info.value) == "Failed to write QASM file: IO error: No such file or directory (os error 2)"
    assert not (tmp_path / "no").exists()


@pytest.mark.skipif(os.geteuid() == 0, reason="root ignores file permissions")
def test_to_qasm_file_without_permission(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    folder.chmod(0o500)
    try:
        with pytest.raises(ValueError) as info:
            QuantumCircuit(1).to_qasm_file(str(folder / "c.qasm"), "q")
        assert str(info.value) == "Failed to write QASM file: IO error: Permission denied (os error 13)"
    finally:
        folder.chmod(0o700)


def test_qasm_file_methods_need_str_paths(tmp_path):
    path = tmp_path / "c.qasm"
    with pytest.raises(TypeError) as info:
        QuantumCircuit(1).to_qasm_file(path, "q")
    assert str(info.value) == "argument 'path': 'PosixPath' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as info:
        QuantumCircuit(1).to_qasm_file(str(path), 5)
    assert str(info.value) == "argument 'reg_name': 'int' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError) as info:
        QuantumCircuit.from_qasm_file(path)
    assert str(info.value) == "argument 'path': 'PosixPath' object cannot be converted to 'PyString'"
    assert not path.exists()
