"""Argument conversions: unsigned indices, index lists, gate lists, flags,
texts, class arguments and seeds."""

import array
import enum

import numpy as np
import pytest

from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState

U64_MAX = 2**64 - 1


def raised(call):
    try:
        call()
    except BaseException as e:  # noqa: B902
        return e
    pytest.fail("no exception was raised")


def zero_state(n):
    return QuantumState.from_circuit(QuantumCircuit(n))


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Small(enum.IntEnum):
    TWO = 2


class MyInt(int):
    pass


# ---------------------------------------------------------------------------
# Unsigned integers

ACCEPTED_INDICES = [
    (0, 0), (True, 1), (False, 0), (U64_MAX, U64_MAX), (Index(7), 7), (Index(U64_MAX), U64_MAX),
    (Small.TWO, 2), (MyInt(9), 9), (np.int64(5), 5), (np.uint8(255), 255), (np.uint64(U64_MAX), U64_MAX),
    (np.int32(0), 0),
]


@pytest.mark.parametrize("value, expected", ACCEPTED_INDICES)
def test_unsigned_accepted(value, expected):
    assert QuantumGate.h(value).qubits == [expected]
    c = QuantumCircuit(value)
    assert c.num_qubits == expected


REFUSED_INDICES = [
    (-1, OverflowError, "can't convert negative int to unsigned"),
    (2**64, OverflowError, "int too big to convert"),
    (-2**70, OverflowError, "can't convert negative int to unsigned"),
    (Index(-1), OverflowError, "can't convert negative int to unsigned"),
    (Index(2**64), OverflowError, "int too big to convert"),
    (np.int64(-1), OverflowError, "can't convert negative int to unsigned"),
    (1.0, TypeError, "argument 'target': 'float' object cannot be interpreted as an integer"),
    ("1", TypeError, "argument 'target': 'str' object cannot be interpreted as an integer"),
    (None, TypeError, "argument 'target': 'NoneType' object cannot be interpreted as an integer"),
    (np.float64(1.0), TypeError, "argument 'target': 'numpy.float64' object cannot be interpreted as an integer"),
    ([0], TypeError, "argument 'target': 'list' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("value, exc, message", REFUSED_INDICES)
def test_unsigned_refused(value, exc, message):
    e = raised(lambda: QuantumGate.h(value))
    assert type(e) is exc
    assert str(e) == message


def test_index_returning_a_non_int_is_refused():
    class Bad:
        def __index__(self):
            return 1.5

    e = raised(lambda: QuantumGate.h(Bad()))
    assert type(e) is TypeError and str(e).startswith("argument 'target': __index__ returned non-int")


def test_unsigned_refusal_changes_nothing():
    c = QuantumCircuit(2)
    c.apply_h(0)
    for bad in (-1, 2**64, "0", 0.0):
        with pytest.raises((OverflowError, TypeError)):
            c.apply_cx(0, bad)
    assert str(c) == "QuantumCircuit(num_qubits=2) [H(0)]"


# ---------------------------------------------------------------------------
# Index lists (through QuantumCircuit.apply_gate and QuantumState.measure)


class LyingLength:
    """Claims an enormous length but yields one element: nothing may be
    reserved from len()."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i > 0:
            raise IndexError(i)
        return 1


class OldStyleSequence:
    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return [3, 4][i]


ACCEPTED_LISTS = [
    ([0, 1], [0, 1]), ((1, 0), [1, 0]), (range(2, 4), [2, 3]), (b"\x05\x06", [5, 6]),
    (array.array("I", [7, 8]), [7, 8]), (np.array([9, 10]), [9, 10]), ([True, np.uint64(U64_MAX)], [1, U64_MAX]),
    (OldStyleSequence(), [3, 4]), (memoryview(b"\x01\x02"), [1, 2]),
]


@pytest.mark.parametrize("value, expected", ACCEPTED_LISTS)
def test_index_list_accepted(value, expected):
    c = QuantumCircuit(2)
    c.apply_gate("cx", value)
    assert c.gates[0].qubits == expected


def test_index_list_is_never_reserved_from_len():
    c = QuantumCircuit(2)
    c.apply_gate("h", LyingLength())
    assert str(c) == "QuantumCircuit(num_qubits=2) [H(1)]"


def test_empty_index_list():
    e = raised(lambda: zero_state(1).measure([], seed=1))
    assert type(e) is ValueError and str(e) == "Qubit index list is empty."


def gen():
    yield 0


REFUSED_LISTS = [
    ("01", TypeError, "argument 'qubits': Can't extract `str` to `Vec`"),
    ({0, 1}, TypeError, "argument 'qubits': 'set' object cannot be converted to 'Sequence'"),
    ({0: 1}, TypeError, "argument 'qubits': 'dict' object cannot be converted to 'Sequence'"),
    (gen(), TypeError, "argument 'qubits': 'generator' object cannot be converted to 'Sequence'"),
    (iter([0]), TypeError, "argument 'qubits': 'list_iterator' object cannot be converted to 'Sequence'"),
    (5, TypeError, "argument 'qubits': 'int' object cannot be converted to 'Sequence'"),
    (None, TypeError, "argument 'qubits': 'NoneType' object cannot be converted to 'Sequence'"),
    ([0, 1, -1], OverflowError, "can't convert negative int to unsigned"),
    ([0, 2**64], OverflowError, "int too big to convert"),
    ([0, "1"], TypeError, "argument 'qubits': 'str' object cannot be interpreted as an integer"),
    ([0, 1.0], TypeError, "argument 'qubits': 'float' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("value, exc, message", REFUSED_LISTS)
def test_index_list_refused(value, exc, message):
    c = QuantumCircuit(2)
    # the list is converted before the name is looked at, whatever the name
    for name in ("cx", "no such gate"):
        e = raised(lambda: c.apply_gate(name, value))
        assert type(e) is exc
        assert str(e) == message
    assert c.num_gates == 0


def test_failing_iteration_passes_unchanged():
    class Broken:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            raise KeyError("broken")

    e = raised(lambda: QuantumCircuit(1).apply_gate("h", Broken()))
    assert type(e) is KeyError


def test_index_list_through_measure_and_sample():
    s = zero_state(3)
    assert s.measure(range(3), seed=1) == [False, False, False]
    assert s.sample((2, 0), np.int64(4), seed=1) == {"00": 4}
    e = raised(lambda: s.sample("0", 4))
    assert str(e) == "argument 'qargs': Can't extract `str` to `Vec`"
    e = raised(lambda: s.sample([0], -1))
    assert type(e) is OverflowError
    e = raised(lambda: s.sample([0], 1.0))
    assert str(e) == "argument 'shots': 'float' object cannot be interpreted as an integer"


# ---------------------------------------------------------------------------
# Gate lists (QuantumState.apply_gates)


def test_gate_list_copies_each_gate():
    s = zero_state(2)
    x = QuantumGate.x(0)
    s.apply_gates((x, x, QuantumGate.x(1)))
    assert s.measure_all(seed=1) == [False, True]


REFUSED_GATE_LISTS = [
    ("h", TypeError, "argument 'gates': Can't extract `str` to `Vec`"),
    ({QuantumGate.h(0)}, TypeError, "argument 'gates': 'set' object cannot be converted to 'Sequence'"),
    ([QuantumGate.h(0), 1], TypeError, "argument 'gates': 'int' object cannot be converted to 'QuantumGate'"),
    ([QuantumCircuit(1)], TypeError, "argument 'gates': 'QuantumCircuit' object cannot be converted to 'QuantumGate'"),
    (QuantumGate.h(0), TypeError, "argument 'gates': 'QuantumGate' object cannot be converted to 'Sequence'"),
]


@pytest.mark.parametrize("value, exc, message", REFUSED_GATE_LISTS)
def test_gate_list_refused_before_anything_is_applied(value, exc, message):
    s = zero_state(1)
    e = raised(lambda: s.apply_gates(value))
    assert type(e) is exc and str(e) == message
    assert s.measure_all(seed=1) == [False]


# ---------------------------------------------------------------------------
# Flags (QuantumState.project_normalized / project_unnormalized)

FLAGS = [(True, True), (False, False), (np.True_, True), (np.False_, False), (np.bool_(1), True)]


@pytest.mark.parametrize("value, expected", FLAGS)
def test_flag_accepted(value, expected):
    c = QuantumCircuit(1)
    c.apply_h(0)
    s = QuantumState.from_circuit(c)
    s.project_normalized(0, value)
    assert s.measure_all(seed=3) == [expected]


REFUSED_FLAGS = [
    (1, "argument 'outcome': 'int' object cannot be converted to 'PyBool'"),
    (0, "argument 'outcome': 'int' object cannot be converted to 'PyBool'"),
    (None, "argument 'outcome': 'NoneType' object cannot be converted to 'PyBool'"),
    ("True", "argument 'outcome': 'str' object cannot be converted to 'PyBool'"),
    (np.int64(1), "argument 'outcome': 'int64' object cannot be converted to 'PyBool'"),
    (np.array([True]), "argument 'outcome': 'ndarray' object cannot be converted to 'PyBool'"),
]


@pytest.mark.parametrize("value, message", REFUSED_FLAGS)
def test_flag_refused(value, message):
    s = zero_state(1)
    for method in (s.project_normalized, s.project_unnormalized):
        e = raised(lambda: method(0, value))
        assert type(e) is TypeError and str(e) == message
    assert s.stabilizer_rank == 1


# ---------------------------------------------------------------------------
# Texts


class MyStr(str):
    def lower(self):
        return "h"


def test_text_keeps_embedded_nul_and_non_ascii():
    c = QuantumCircuit(1)
    c.apply_h(0)
    assert c.to_qasm_str("r\0ä").splitlines()[2:] == ["qreg r\0ä[1];", "h r\0ä[0];"]
    e = raised(lambda: c.apply_gate("h\0", [0]))
    assert type(e) is ValueError and str(e) == "Unknown gate name: 'h\0'"
    e = raised(lambda: c.apply_gate("Ĥ", [0]))
    assert str(e) == "Unknown gate name: 'Ĥ'"


def test_path_with_nul_reaches_the_core_whole(tmp_path):
    # A path cut at its NUL would name another file.
    target = tmp_path / "c.qasm"
    e = raised(lambda: QuantumCircuit(1).to_qasm_file(str(target) + "\0.txt", "q"))
    assert type(e) is ValueError
    assert str(e) == "Failed to write QASM file: IO error: file name contained an unexpected NUL byte"
    assert not target.exists()
    e = raised(lambda: QuantumCircuit.from_qasm_file("x\0y"))
    assert type(e) is FileNotFoundError
    assert str(e) == ("Failed to read QASM file: QASM parsing error: Failed to read file 'x\0y': "
                      "file name contained an unexpected NUL byte")


def test_text_accepts_str_subclasses():
    c = QuantumCircuit(1)
    # lower-casing is str.lower itself, not an override of a subclass
    e = raised(lambda: c.apply_gate(MyStr("nope"), [0]))
    assert str(e) == "Unknown gate name: 'nope'"
    c.apply_gate(MyStr("X"), [0])
    assert str(c) == "QuantumCircuit(num_qubits=1) [X(0)]"


REFUSED_TEXTS = [
    (b"h", "'bytes' object cannot be converted to 'PyString'"),
    (5, "'int' object cannot be converted to 'PyString'"),
    (None, "'NoneType' object cannot be converted to 'PyString'"),
]


@pytest.mark.parametrize("value, text", REFUSED_TEXTS)
def test_text_refused(value, text):
    for call, name in [(lambda: QuantumCircuit.from_qasm_str(value), "qasm"),
                       (lambda: QuantumCircuit.from_qasm_file(value), "path"),
                       (lambda: QuantumCircuit(1).to_qasm_str(value), "reg_name"),
                       (lambda: QuantumCircuit(1).apply_gate(value, [0]), "gate_name"),
                       (lambda: PauliString.from_str(value), "s")]:
        e = raised(call)
        assert type(e) is TypeError and str(e) == f"argument '{name}': {text}"


def test_text_with_lone_surrogate_fails_unchanged():
    for call in (lambda: PauliString.from_str("X\ud800"), lambda: QuantumCircuit(1).apply_gate("\udcff", [0])):
        e = raised(call)
        assert type(e) is UnicodeEncodeError


def test_path_object_is_not_a_text(tmp_path):
    e = raised(lambda: QuantumCircuit(1).to_qasm_file(tmp_path / "c.qasm", "q"))
    assert type(e) is TypeError
    assert str(e).startswith("argument 'path': '")
    assert str(e).endswith("Path' object cannot be converted to 'PyString'")


# ---------------------------------------------------------------------------
# Class arguments

REFUSED_CLASS_ARGS = [
    (lambda: QuantumCircuit(1).append(5), "argument 'other': 'int' object cannot be converted to 'QuantumCircuit'"),
    (lambda: QuantumCircuit(1).tensor(QuantumGate.h(0)),
     "argument 'other': 'QuantumGate' object cannot be converted to 'QuantumCircuit'"),
    (lambda: QuantumState.from_circuit("c"), "argument 'circuit': 'str' object cannot be converted to 'QuantumCircuit'"),
    (lambda: zero_state(1).inner_product(QuantumCircuit(1)),
     "argument 'other': 'QuantumCircuit' object cannot be converted to 'QuantumState'"),
    (lambda: zero_state(1).apply_gate(None), "argument 'gate': 'NoneType' object cannot be converted to 'QuantumGate'"),
    (lambda: zero_state(1).exp_value("Z"), "argument 'pauli_op': 'str' object cannot be converted to 'PauliString'"),
    (lambda: zero_state(1).exp_value(QuantumGate.z(0)),
     "argument 'pauli_op': 'QuantumGate' object cannot be converted to 'PauliString'"),
]


@pytest.mark.parametrize("call, message", REFUSED_CLASS_ARGS)
def test_class_argument_refused(call, message):
    e = raised(call)
    assert type(e) is TypeError and str(e) == message


def test_class_argument_type_is_the_qualified_name():
    class Outer:
        class Inner:
            pass

    e = raised(lambda: QuantumCircuit(1).append(Outer.Inner()))
    assert str(e) == ("argument 'other': 'test_class_argument_type_is_the_qualified_name.<locals>.Outer.Inner' "
                      "object cannot be converted to 'QuantumCircuit'")


# ---------------------------------------------------------------------------
# Seeds (through QuantumCircuit.random_clifford, whose text shows the draw)


def draw(seed, n=4):
    return str(QuantumCircuit.random_clifford(n, seed))


EQUAL_SEEDS = [
    (7, b"\x07" + bytes(31)),
    (0, bytes(32)),
    (True, b"\x01" + bytes(31)),
    (2**64 - 1, b"\xff" * 8 + bytes(24)),
    (2**64, bytes(8) + b"\x01" + bytes(23)),
    (2**256 - 1, b"\xff" * 32),
    (0x0102030405060708090A, bytes([10, 9, 8, 7, 6, 5, 4, 3, 2, 1]) + bytes(22)),
    (np.uint64(7), b"\x07" + bytes(31)),
    (Index(7), b"\x07" + bytes(31)),
    (MyInt(7), b"\x07" + bytes(31)),
]


@pytest.mark.parametrize("seed, key", EQUAL_SEEDS)
def test_seed_is_the_little_endian_key(seed, key):
    assert draw(seed) == draw(key)


def test_different_seeds_differ():
    draws = {draw(seed, n=6) for seed in (1, 2, 3, b"\x01" * 32)}
    assert len(draws) == 4


def test_seed_none_and_left_out_draw_from_the_system():
    for circuit in (QuantumCircuit.random_clifford(3), QuantumCircuit.random_clifford(3, None),
                    QuantumCircuit.random_clifford(3, seed=None)):
        assert circuit.num_qubits == 3


def test_seed_by_keyword_and_same_seed_same_result():
    assert str(QuantumCircuit.random_clifford(n=5, seed=11)) == draw(11, n=5)


class RaisingIndex:
    def __index__(self):
        raise RuntimeError("discarded")


REFUSED_SEEDS = [
    (-1, OverflowError, "can't convert negative int to unsigned"),
    (-2**100, OverflowError, "can't convert negative int to unsigned"),
    (2**256, OverflowError, "int too big to convert"),
    (bytes(31), ValueError, "Seed must be 32 bytes, got 31"),
    (bytes(33), ValueError, "Seed must be 32 bytes, got 33"),
    (b"", ValueError, "Seed must be 32 bytes, got 0"),
    (bytearray(32), TypeError, "Seed must be an integer or 32 bytes"),
    (1.0, TypeError, "Seed must be an integer or 32 bytes"),
    ("7", TypeError, "Seed must be an integer or 32 bytes"),
    ([7], TypeError, "Seed must be an integer or 32 bytes"),
    (memoryview(bytes(32)), TypeError, "Seed must be an integer or 32 bytes"),
    # integer-like objects of other types only up to 2^64 - 1
    (np.int64(-1), TypeError, "Seed must be an integer or 32 bytes"),
    (MyInt(2**64), TypeError, "Seed must be an integer or 32 bytes"),
    (Index(2**64), TypeError, "Seed must be an integer or 32 bytes"),
    (RaisingIndex(), TypeError, "Seed must be an integer or 32 bytes"),
]


@pytest.mark.parametrize("seed, exc, message", REFUSED_SEEDS)
def test_seed_refused_without_prefix(seed, exc, message):
    for call in (lambda: QuantumCircuit.random_clifford(2, seed), lambda: zero_state(1).measure([0], seed),
                 lambda: zero_state(1).measure_all(seed=seed), lambda: zero_state(1).sample([0], 1, seed)):
        e = raised(call)
        assert type(e) is exc and str(e) == message


def test_seed_of_bytes_subclass():
    class MyBytes(bytes):
        pass

    assert draw(MyBytes(b"\x07" + bytes(31))) == draw(7)


def test_equal_seeds_give_equal_measurements():
    c = QuantumCircuit(3)
    for q in range(3):
        c.apply_h(q)
    outcomes = set()
    for seed in (5, b"\x05" + bytes(31), np.uint16(5)):
        s = QuantumState.from_circuit(c)
        outcomes.add(tuple(s.measure([0, 1, 2], seed)))
    assert len(outcomes) == 1


# ---------------------------------------------------------------------------
# Exceptions raised by the caller's own code inside a conversion


class StrFails:
    def __str__(self):
        raise ValueError("no text")


class HookIndex:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class ModuleFails(type):
    """A type named like NumPy's boolean whose module cannot be read."""

    @property
    def __module__(cls):
        raise cls.error


class BoolLookupFails(type):
    """A type that looks like NumPy's boolean, whose __bool__ lookup fails."""

    def __getattr__(cls, name):
        raise cls.error


def hooked_flag(meta, error):
    cls = meta("bool_", (), {"__module__": "numpy", "error": error})
    return cls()


CONVERSIONS = {
    "seed": lambda e: QuantumCircuit.random_clifford(2, HookIndex(e)),
    "seed of measure": lambda e: zero_state(1).measure([0], seed=HookIndex(e)),
    "qubit index": lambda e: QuantumGate.h(HookIndex(e)),
    "index list": lambda e: QuantumCircuit(2).apply_gate("cx", [0, HookIndex(e)]),
    "flag, module": lambda e: zero_state(1).project_normalized(0, hooked_flag(ModuleFails, e)),
    "flag, __bool__": lambda e: zero_state(1).project_unnormalized(0, hooked_flag(BoolLookupFails, e)),
}

HOOK_ERRORS = {
    "KeyboardInterrupt": lambda: KeyboardInterrupt("stop"),
    "SystemExit": lambda: SystemExit(3),
    "MemoryError": lambda: MemoryError("none left"),
    "ValueError": lambda: ValueError("bad value"),
    "TypeError": lambda: TypeError("bad type"),
    "TypeError, str fails": lambda: TypeError(StrFails()),
}

SAME = "the hook's own exception"
NOT_A_SEED = (TypeError, "Seed must be an integer or 32 bytes")
NOT_A_FLAG = (TypeError, "argument 'outcome': 'bool_' object cannot be converted to 'PyBool'")
NO_BOOL = (TypeError, "argument 'outcome': object of type '<class 'numpy.bool_'>' does not define a '__bool__' "
           "conversion")

# conversion -> what the caller sees for each hook error, in HOOK_ERRORS order
HOOK_OUTCOMES = {
    "seed": [SAME, SAME, SAME, NOT_A_SEED, NOT_A_SEED, NOT_A_SEED],
    "seed of measure": [SAME, SAME, SAME, NOT_A_SEED, NOT_A_SEED, NOT_A_SEED],
    "qubit index": [SAME, SAME, SAME, SAME, (TypeError, "argument 'target': bad type"), SAME],
    "index list": [SAME, SAME, SAME, SAME, (TypeError, "argument 'qubits': bad type"), SAME],
    "flag, module": [SAME, SAME, SAME, NOT_A_FLAG, NOT_A_FLAG, NOT_A_FLAG],
    "flag, __bool__": [SAME, SAME, SAME, NO_BOOL, NO_BOOL, NO_BOOL],
}


@pytest.mark.parametrize("conversion, hook, expected", [
    (conversion, hook, expected)
    for conversion, outcomes in HOOK_OUTCOMES.items()
    for hook, expected in zip(HOOK_ERRORS, outcomes, strict=True)
])
def test_exception_raised_by_a_hook(conversion, hook, expected):
    error = HOOK_ERRORS[hook]()
    e = raised(lambda: CONVERSIONS[conversion](error))
    if expected is SAME:
        assert e is error
    else:
        assert e is not error
        assert type(e) is expected[0] and str(e) == expected[1]

