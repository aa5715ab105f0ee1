"""The call frame: argument matching, the argument prefix, borrows and the
internal-error exception."""

import os
import subprocess
import sys
import textwrap

import pytest

from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState


def raised(call):
    """The exception `call` raises (any BaseException), or a failure."""
    try:
        call()
    except BaseException as e:  # noqa: B902 - the internal error is a BaseException
        return e
    pytest.fail("no exception was raised")


def bell_state():
    c = QuantumCircuit(2)
    c.apply_h(0)
    c.apply_cx(0, 1)
    return QuantumState.from_circuit(c)


# ---------------------------------------------------------------------------
# Argument matching

MATCHING = [
    # missing arguments: one, two, three names
    (lambda: QuantumGate.h(), "QuantumGate.h() missing 1 required positional argument: 'target'"),
    (lambda: QuantumGate.cx(), "QuantumGate.cx() missing 2 required positional arguments: 'control' and 'target'"),
    (lambda: QuantumGate.ccx(),
     "QuantumGate.ccx() missing 3 required positional arguments: 'control1', 'control2', and 'target'"),
    (lambda: QuantumGate.ccx(1),
     "QuantumGate.ccx() missing 2 required positional arguments: 'control2' and 'target'"),
    (lambda: QuantumGate.ccx(control2=1),
     "QuantumGate.ccx() missing 2 required positional arguments: 'control1' and 'target'"),
    (lambda: QuantumCircuit(3).apply_cx(target=1),
     "QuantumCircuit.apply_cx() missing 1 required positional argument: 'control'"),
    (lambda: QuantumCircuit(), "QuantumCircuit.__new__() missing 1 required positional argument: 'num_qubits'"),
    (lambda: PauliString.from_str(), "PauliString.from_str() missing 1 required positional argument: 's'"),
    (lambda: QuantumCircuit(1).to_qasm_str(),
     "QuantumCircuit.to_qasm_str() missing 1 required positional argument: 'reg_name'"),
    (lambda: QuantumCircuit.random_clifford(seed=1),
     "QuantumCircuit.random_clifford() missing 1 required positional argument: 'n'"),
    # too many positional arguments, with and without optional parameters
    (lambda: QuantumGate.h(0, 1), "QuantumGate.h() takes 1 positional arguments but 2 were given"),
    (lambda: QuantumGate.cx(0, 1, 2), "QuantumGate.cx() takes 2 positional arguments but 3 were given"),
    (lambda: QuantumCircuit(1, 2), "QuantumCircuit.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: QuantumCircuit.random_clifford(1, 2, 3),
     "QuantumCircuit.random_clifford() takes from 1 to 2 positional arguments but 3 were given"),
    # too many positional arguments are reported before a bad keyword
    (lambda: QuantumGate.h(0, 1, bogus=2), "QuantumGate.h() takes 1 positional arguments but 2 were given"),
    # keywords: unexpected, repeated; taken in the order passed
    (lambda: QuantumGate.h(qubit=0), "QuantumGate.h() got an unexpected keyword argument 'qubit'"),
    (lambda: QuantumGate.h(0, target=1), "QuantumGate.h() got multiple values for argument 'target'"),
    (lambda: QuantumGate.cx(0, control=1, bogus=2), "QuantumGate.cx() got multiple values for argument 'control'"),
    (lambda: QuantumGate.cx(0, bogus=2, control=1), "QuantumGate.cx() got an unexpected keyword argument 'bogus'"),
    (lambda: QuantumGate.cx(Target=1, control=0), "QuantumGate.cx() got an unexpected keyword argument 'Target'"),
    (lambda: QuantumCircuit(3, num_qubits=3), "QuantumCircuit.__new__() got multiple values for argument 'num_qubits'"),
    (lambda: QuantumCircuit(n=3), "QuantumCircuit.__new__() got an unexpected keyword argument 'n'"),
    # keyword names are compared as exact text and shown as given
    (lambda: QuantumGate.h(**{"tärget": 0}), "QuantumGate.h() got an unexpected keyword argument 'tärget'"),
    (lambda: QuantumGate.h(**{"target\0": 0}), "QuantumGate.h() got an unexpected keyword argument 'target\0'"),
]


@pytest.mark.parametrize("call, message", MATCHING)
def test_argument_matching_messages(call, message):
    e = raised(call)
    assert type(e) is TypeError
    assert str(e) == message


STATE_MATCHING = [
    (lambda s: s.measure(), "QuantumState.measure() missing 1 required positional argument: 'qargs'"),
    (lambda s: s.measure([0], 1, 2), "QuantumState.measure() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda s: s.measure_all(1, 2), "QuantumState.measure_all() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda s: s.sample(), "QuantumState.sample() missing 2 required positional arguments: 'qargs' and 'shots'"),
    (lambda s: s.sample([0], seed=1), "QuantumState.sample() missing 1 required positional argument: 'shots'"),
    (lambda s: s.project_normalized(0, outcome=True, qubit=0),
     "QuantumState.project_normalized() got multiple values for argument 'qubit'"),
    (lambda s: QuantumState.from_circuit(), "QuantumState.from_circuit() missing 1 required positional argument: 'circuit'"),
]


@pytest.mark.parametrize("call, message", STATE_MATCHING)
def test_argument_matching_messages_of_state(call, message):
    e = raised(lambda: call(bell_state()))
    assert type(e) is TypeError
    assert str(e) == message


def test_every_parameter_can_be_passed_by_keyword():
    assert str(QuantumGate.cx(control=1, target=0)) == "CX(1, 0)"
    assert str(QuantumGate.cx(target=0, control=1)) == "CX(1, 0)"
    assert str(QuantumGate.ccx(4, target=7, control2=0)) == "CCX(4, 0, 7)"
    c = QuantumCircuit(num_qubits=2)
    c.apply_gate(qubits=[0, 1], gate_name="cnot")
    c.apply_cz(qarg2=0, qarg1=1)
    assert str(c) == "QuantumCircuit(num_qubits=2) [CX(0, 1), CZ(1, 0)]"
    other = QuantumCircuit(1)
    c.append(other=other)
    assert c.tensor(other=other).num_qubits == 3


def test_methods_without_arguments_refuse_arguments():
    g = QuantumGate.t(0)
    for call in (lambda: g.is_clifford(1), lambda: g.is_t_type(x=1)):
        assert type(raised(call)) is TypeError
    s = bell_state()
    for call in (lambda: s.norm(1), lambda: s.to_statevector(0)):
        e = raised(call)
        assert type(e) is TypeError
        assert "takes no arguments" in str(e)


def test_unbound_and_static_calls():
    c = QuantumCircuit(2)
    QuantumCircuit.apply_h(c, 1)
    assert str(c) == "QuantumCircuit(num_qubits=2) [H(1)]"
    assert str(QuantumGate.h(0).x(3)) == "X(3)"  # static methods work on instances
    s = bell_state()
    assert QuantumState.norm(s) == s.norm()
    assert type(raised(lambda: QuantumCircuit.apply_h(QuantumGate.h(0), 1))) is TypeError


# ---------------------------------------------------------------------------
# The argument prefix


class RaisesInIndex:
    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        raise self.exc


class CustomTypeError(TypeError):
    pass


def test_type_error_gets_prefix_and_keeps_cause():
    root = ValueError("root")
    inner = TypeError("inner")
    inner.__cause__ = root
    e = raised(lambda: QuantumGate.cx(0, RaisesInIndex(inner)))
    assert type(e) is TypeError
    assert str(e) == "argument 'target': inner"
    assert e is not inner
    assert e.__cause__ is root


def test_type_error_without_cause_has_none():
    e = raised(lambda: QuantumGate.h(RaisesInIndex(TypeError("plain"))))
    assert str(e) == "argument 'target': plain"
    assert e.__cause__ is None


@pytest.mark.parametrize("exc", [CustomTypeError("sub"), ValueError("v"), OverflowError("o"), KeyError("k"),
                                 RuntimeError("r")])
def test_other_exceptions_pass_unchanged(exc):
    e = raised(lambda: QuantumGate.h(RaisesInIndex(exc)))
    assert e is exc


def test_prefix_names_the_failing_parameter():
    e = raised(lambda: QuantumGate.ccx(0, 1, "2"))
    assert str(e) == "argument 'target': 'str' object cannot be interpreted as an integer"
    e = raised(lambda: QuantumGate.ccx(0, None, "2"))
    assert str(e) == "argument 'control2': 'NoneType' object cannot be interpreted as an integer"


def test_seed_failures_are_never_prefixed():
    e = raised(lambda: QuantumCircuit.random_clifford(2, seed=1.5))
    assert type(e) is TypeError and str(e) == "Seed must be an integer or 32 bytes"
    # the other arguments are converted first
    e = raised(lambda: QuantumCircuit.random_clifford("2", seed=1.5))
    assert str(e) == "argument 'n': 'str' object cannot be interpreted as an integer"


# ---------------------------------------------------------------------------
# Borrows


class CallsBack:
    """An index whose __index__ runs `action` first."""

    def __init__(self, action, value=0):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return self.value


def test_index_calling_back_into_an_exclusively_borrowed_circuit():
    c = QuantumCircuit(2)
    c.apply_x(1)
    before = str(c)
    # a read of the circuit while apply_h holds it exclusively
    e = raised(lambda: c.apply_h(CallsBack(lambda: c.num_gates)))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    # a change of the circuit while apply_h holds it
    e = raised(lambda: c.apply_h(CallsBack(lambda: c.apply_x(0))))
    assert type(e) is RuntimeError and str(e) == "Already borrowed"
    assert str(c) == before
    # the borrows were released
    c.apply_h(0)
    assert c.num_gates == 2


def test_borrow_conflict_comes_before_conversion_errors():
    c = QuantumCircuit(2)

    def inner():
        c.apply_cx(0, "not an index")

    e = raised(lambda: c.apply_h(CallsBack(inner)))
    assert type(e) is RuntimeError and str(e) == "Already borrowed"


def test_append_to_itself_is_refused_and_tensor_with_itself_works():
    c = QuantumCircuit(2)
    c.apply_cx(0, 1)
    e = raised(lambda: c.append(c))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    assert str(c) == "QuantumCircuit(num_qubits=2) [CX(0, 1)]"
    t = c.tensor(c)
    assert str(t) == "QuantumCircuit(num_qubits=4) [CX(0, 1), CX(2, 3)]"
    c.append(t)
    assert c.num_gates == 3


def test_state_borrows():
    s = bell_state()
    other = bell_state()
    assert s.inner_product(s) == pytest.approx(1)
    # while measure holds the state exclusively, a read fails
    e = raised(lambda: s.measure([CallsBack(lambda: s.norm())], seed=1))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    # while sample holds it shared, reads work and changes fail
    reads = []
    assert s.sample([0], CallsBack(lambda: reads.append(s.norm()), 3), seed=1)
    assert reads == [pytest.approx(1)]
    e = raised(lambda: s.sample([0], CallsBack(lambda: s.apply_x(0), 3), seed=1))
    assert type(e) is RuntimeError and str(e) == "Already borrowed"
    # a class argument held exclusively by the running call
    e = raised(lambda: other.apply_x(CallsBack(lambda: s.inner_product(other))))
    assert type(e) is RuntimeError and str(e) == "Already mutably borrowed"
    # a sequence whose item access calls back
    class Seq:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i > 0:
                raise IndexError
            s.apply_x(0)
            return 0

    e = raised(lambda: s.measure(Seq(), seed=1))
    assert type(e) is RuntimeError and str(e) == "Already borrowed"
    # everything released: the state still works and is unchanged
    assert s.stabilizer_rank == 1 and s.norm() == pytest.approx(1)
    assert s.to_statevector() == other.to_statevector()


def test_failed_core_call_releases_the_borrow():
    s = bell_state()
    with pytest.raises(ValueError):
        s.apply_x(5)
    s.apply_x(0)
    with pytest.raises(ValueError):
        s.measure([], seed=1)
    assert s.norm() == pytest.approx(1)


# ---------------------------------------------------------------------------
# Failure mapping


def test_core_failures_of_a_state_are_value_errors_with_the_text_alone():
    s = bell_state()
    cases = [
        (lambda: s.apply_x(5), "Qubit index 5 is out of bounds for 2 qubits."),
        (lambda: s.apply_gate(QuantumGate.t(0)), "Direct application of non-Clifford gate T is not supported."),
        (lambda: s.measure([0, 0]), "Duplicate qubit index found: 0."),
    ]
    c = QuantumCircuit(3)
    c.apply_ccx(0, 1, 2)
    cases.append((lambda: QuantumState.from_circuit(c), "Gate CCX is not supported."))
    for call, message in cases:
        e = raised(call)
        assert type(e) is ValueError and e.args == (message,)


def test_a_state_too_large_for_memory_is_a_memory_error():
    c = QuantumCircuit(1)
    for _ in range(200):
        c.apply_t(0)
    e = raised(lambda: QuantumState.from_circuit(c))
    assert type(e) is MemoryError
    assert "200 T-type gates" in str(e)


# ---------------------------------------------------------------------------
# The internal-error exception. A broken invariant cannot be provoked from
# Python, so a child process runs out of address space while the frame makes a
# result list: that failure is reported like a broken invariant.

CHILD = textwrap.dedent("""
    import gc, resource, sys
    import velumox
    c = velumox.QuantumCircuit(1)
    for _ in range(2_000_000):
        c.apply_h(0)
    gc.collect()
    with open("/proc/self/statm") as f:
        in_use = int(f.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (in_use + (4 << 20), resource.RLIM_INFINITY))
    try:
        c.gates
    except Exception as e:
        print("Exception", type(e).__name__)
    except BaseException as e:
        cls = type(e)
        print("BaseException", cls.__module__, cls.__name__, cls.__bases__ == (BaseException,), len(e.args))
        print(e.args[0])
""")


@pytest.mark.skipif(os.environ.get("VELUMOX_TEST_SANITIZED") == "1", reason="address-space limits break sanitizers")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="uses /proc and RLIMIT_AS")
def test_internal_error_is_a_base_exception_with_a_report_on_stderr():
    import velumox

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(velumox.__file__), env.get("PYTHONPATH")]))
    r = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == "BaseException velumox InternalError True 1"
    assert lines[1].startswith("failed to create a result object")
    assert "MemoryError" in lines[1]
    # the report on standard error: the message and where it arose
    assert "velumox: internal error: failed to create a result object" in r.stderr
    assert "frame.cpp:" in r.stderr
