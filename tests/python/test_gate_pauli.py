"""QuantumGate and PauliString: constructors, queries, texts and refusals."""

import pytest

from velumox import PauliString, QuantumGate

U64_MAX = 2**64 - 1

# constructor, parameter names, kind name
GATE_KINDS = [
    ("h", ("target",), "H"),
    ("x", ("target",), "X"),
    ("y", ("target",), "Y"),
    ("z", ("target",), "Z"),
    ("s", ("target",), "S"),
    ("sdg", ("target",), "Sdg"),
    ("sqrt_x", ("target",), "SqrtX"),
    ("sqrt_xdg", ("target",), "SqrtXdg"),
    ("cx", ("control", "target"), "CX"),
    ("cz", ("qarg1", "qarg2"), "CZ"),
    ("swap", ("qarg1", "qarg2"), "Swap"),
    ("t", ("target",), "T"),
    ("tdg", ("target",), "Tdg"),
    ("ccx", ("control1", "control2", "target"), "CCX"),
]
CLIFFORD_NAMES = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap"}


def operands(params):
    # Distinct, unordered operands so that a swapped slot would show.
    return (7, 2, 5)[: len(params)]


@pytest.mark.parametrize("ctor, params, name", GATE_KINDS)
def test_constructor_makes_gate_of_its_kind(ctor, params, name):
    args = operands(params)
    g = getattr(QuantumGate, ctor)(*args)
    assert type(g) is QuantumGate
    assert g.name == name
    assert g.qubits == list(args)
    text = f"{name}({', '.join(map(str, args))})"
    assert str(g) == text
    assert repr(g) == f"<QuantumGate: {text}>"
    assert g.is_clifford() is (name in CLIFFORD_NAMES)
    assert g.is_t_type() is (name in ("T", "Tdg"))


@pytest.mark.parametrize("ctor, params, name", GATE_KINDS)
def test_constructor_takes_keywords_in_any_order(ctor, params, name):
    args = operands(params)
    by_keyword = getattr(QuantumGate, ctor)(**dict(reversed(list(zip(params, args)))))
    assert str(by_keyword) == str(getattr(QuantumGate, ctor)(*args))


@pytest.mark.parametrize("ctor, params, name", GATE_KINDS)
def test_constructor_is_static_and_callable_on_an_instance(ctor, params, name):
    instance = QuantumGate.h(0)
    g = getattr(instance, ctor)(*operands(params))
    assert g.name == name
    assert str(instance) == "H(0)"


def test_cx_keeps_control_before_target():
    g = QuantumGate.cx(control=1, target=0)
    assert g.qubits == [1, 0]
    assert str(g) == "CX(1, 0)"
    assert repr(QuantumGate.cx(0, 1)) == "<QuantumGate: CX(0, 1)>"


def test_ccx_keeps_operand_order_and_is_neither_clifford_nor_t_type():
    g = QuantumGate.ccx(4, 0, 7)
    assert g.qubits == [4, 0, 7]
    assert g.name == "CCX"
    assert not g.is_clifford() and not g.is_t_type()


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: QuantumGate.swap(3, 3), "Swap(3, 3)"),
        (lambda: QuantumGate.cx(1, 1), "CX(1, 1)"),
        (lambda: QuantumGate.ccx(2, 2, 2), "CCX(2, 2, 2)"),
        (lambda: QuantumGate.h(U64_MAX), f"H({U64_MAX})"),
        (lambda: QuantumGate.t(True), "T(1)"),
        (lambda: QuantumGate.cz(0, U64_MAX), f"CZ(0, {U64_MAX})"),
    ],
)
def test_operands_are_not_checked(make, text):
    assert str(make()) == text


def test_qubits_is_a_fresh_list_each_time():
    g = QuantumGate.cx(3, 4)
    first = g.qubits
    first.append(9)
    first[0] = 0
    assert g.qubits == [3, 4]
    assert g.qubits is not g.qubits


def test_equal_gates_are_distinct_unequal_objects():
    a, b = QuantumGate.h(0), QuantumGate.h(0)
    assert a is not b
    assert a != b
    assert not (a == b)
    assert a == a
    assert len({a, b}) == 2


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: QuantumGate.h(-1), OverflowError, None),
        (lambda: QuantumGate.h(2**64), OverflowError, None),
        (lambda: QuantumGate.cx(0, -1), OverflowError, None),
        (lambda: QuantumGate.h(1.0), TypeError, "argument 'target': "),
        (lambda: QuantumGate.h("0"), TypeError, "argument 'target': "),
        (lambda: QuantumGate.cx(0, None), TypeError, "argument 'target': "),
        (lambda: QuantumGate.ccx(0, 1.5, 2), TypeError, "argument 'control2': "),
        (lambda: QuantumGate.cz(qarg1=0, qarg2="1"), TypeError, "argument 'qarg2': "),
        (
            lambda: QuantumGate.h(),
            TypeError,
            "QuantumGate.h() missing 1 required positional argument: 'target'",
        ),
        (
            lambda: QuantumGate.ccx(),
            TypeError,
            "QuantumGate.ccx() missing 3 required positional arguments: 'control1', 'control2', and 'target'",
        ),
        (
            lambda: QuantumGate.h(0, 1),
            TypeError,
            "QuantumGate.h() takes 1 positional arguments but 2 were given",
        ),
        (
            lambda: QuantumGate.h(0, target=1),
            TypeError,
            "QuantumGate.h() got multiple values for argument 'target'",
        ),
        (
            lambda: QuantumGate.h(qubit=0),
            TypeError,
            "QuantumGate.h() got an unexpected keyword argument 'qubit'",
        ),
        (lambda: QuantumGate(), TypeError, "No constructor defined"),
    ],
)
def test_gate_refusals(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    text = str(info.value)
    if message is not None:
        assert text.startswith(message)
    if exc is OverflowError:
        assert not text.startswith("argument")


@pytest.mark.parametrize("method", ["is_clifford", "is_t_type"])
def test_queries_take_no_arguments(method):
    with pytest.raises(TypeError):
        getattr(QuantumGate.t(0), method)(1)


def test_gate_getters_are_read_only():
    g = QuantumGate.h(0)
    with pytest.raises(AttributeError):
        g.name = "X"
    with pytest.raises(AttributeError):
        g.qubits = [1]
    with pytest.raises(AttributeError):
        g.label = "mine"
    assert g.name == "H" and g.qubits == [0]


# ---------------------------------------------------------------- PauliString

PAULI_VALID = [
    # text, canonical text, identity
    ("XIZ", "XIZ", False),
    ("II", "II", True),
    ("IIII", "IIII", True),
    ("Y", "Y", False),
    ("", "I", True),
    ("   ", "I", True),
    ("I", "I", True),
    ("i", "I", True),
    (" \t I \n", "I", True),
    ("\u3000XZ\u00a0", "XZ", False),
    ("\u2028ZZ\u2029", "ZZ", False),
    ("x0  z2", "X0 Z2", False),
    ("X0 z2", "X0 Z2", False),
    ("Z2 X0", "Z2 X0", False),
    ("X01", "X1", False),
    ("X000", "X0", False),
    ("y3", "Y3", False),
    ("X0\tY1\nZ2", "X0 Y1 Z2", False),
    ("X0\u2003Z1", "X0 Z1", False),
    ("  Z5  ", "Z5", False),
    (f"X{U64_MAX}", f"X{U64_MAX}", False),
]


@pytest.mark.parametrize("text, canonical, identity", PAULI_VALID)
def test_from_str_parses_and_prints_canonically(text, canonical, identity):
    p = PauliString.from_str(text)
    assert type(p) is PauliString
    assert str(p) == canonical
    assert repr(p) == f"PauliString('{canonical}')"
    assert p.is_identity is identity
    again = PauliString.from_str(str(p))
    assert str(again) == canonical and again.is_identity is identity


PREFIX = "Invalid Pauli string format: Pauli string parsing error: "

PAULI_INVALID = [
    ("XQ", "invalid character 'Q' at position 1 in dense PauliString"),
    ("xiz", "invalid character 'x' at position 0 in dense PauliString"),
    ("X Z", "invalid character ' ' at position 1 in dense PauliString"),
    ("  XIA  ", "invalid character 'A' at position 2 in dense PauliString"),
    ("\x1cX", "invalid character '\x1c' at position 0 in dense PauliString"),
    ("\ufeffX", "invalid character '\ufeff' at position 0 in dense PauliString"),
    ("X\u200bZ", "invalid character '\u200b' at position 1 in dense PauliString"),
    ("X\u0663", "invalid character '\u0663' at position 1 in dense PauliString"),
    ("X\uff11", "invalid character '\uff11' at position 1 in dense PauliString"),
    ("éX", "invalid character 'é' at position 0 in dense PauliString"),
    ("\u3000XQ", "invalid character 'Q' at position 1 in dense PauliString"),
    ("I0", "invalid sparse Pauli term: 'I0' in string: 'I0'"),
    ("X1,Y2", "invalid sparse Pauli term: 'X1,Y2' in string: 'X1,Y2'"),
    ("XIZ 2", "invalid sparse Pauli term: 'XIZ' in string: 'XIZ 2'"),
    ("X0 Z", "invalid sparse Pauli term: 'Z' in string: 'X0 Z'"),
    ("X-1", "invalid sparse Pauli term: 'X-1' in string: 'X-1'"),
    (" 3 ", "invalid sparse Pauli term: '3' in string: '3'"),
    ("X1 Y01", "duplicate Pauli operator on qubit 1 in string: 'X1 Y01'"),
    (" x2 Z0 y002 ", "duplicate Pauli operator on qubit 2 in string: 'x2 Z0 y002'"),
    (f"X{2**64}", f"invalid qubit index: {2**64}"),
    ("X1 Y\u0663", "invalid qubit index: \u0663"),
    ("X1 Z\uff12", "invalid qubit index: \uff12"),
    # The first failure in text order is the one reported.
    ("X1 Q2 X1", "invalid sparse Pauli term: 'Q2' in string: 'X1 Q2 X1'"),
    ("X1 X1 Q2", "duplicate Pauli operator on qubit 1 in string: 'X1 X1 Q2'"),
]


@pytest.mark.parametrize("text, message", PAULI_INVALID)
def test_from_str_refuses_bad_text(text, message):
    with pytest.raises(ValueError) as info:
        PauliString.from_str(text)
    assert type(info.value) is ValueError
    assert str(info.value) == PREFIX + message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: PauliString.from_str(5), "argument 's': "),
        (lambda: PauliString.from_str(b"XZ"), "argument 's': "),
        (lambda: PauliString.from_str(None), "argument 's': "),
        (lambda: PauliString.from_str(), "PauliString.from_str() missing 1 required positional argument: 's'"),
        (lambda: PauliString.from_str("X", "Z"), "PauliString.from_str() takes 1 positional arguments but 2 were given"),
        (lambda: PauliString("XZ"), "No constructor defined"),
    ],
)
def test_pauli_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith(message)


def test_from_str_accepts_keyword_and_str_subclass():
    class Text(str):
        pass

    assert str(PauliString.from_str(s="ZX")) == "ZX"
    assert str(PauliString.from_str(Text("Y7"))) == "Y7"


def test_from_str_refuses_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        PauliString.from_str("X\ud800")


def test_pauli_objects_are_distinct_and_read_only():
    a, b = PauliString.from_str("XZ"), PauliString.from_str("XZ")
    assert a is not b and a != b
    with pytest.raises(AttributeError):
        a.is_identity = True
    with pytest.raises(AttributeError):
        a.text = "ZZ"
    assert str(a) == "XZ"
