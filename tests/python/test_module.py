"""The module object and the settings of the four class objects."""

import gc
import importlib
import inspect
import os
import pickle
import subprocess
import sys
import textwrap
import weakref

import pytest

import velumox
from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState

CLASSES = [QuantumGate, QuantumCircuit, QuantumState, PauliString]


def bell_state():
    c = QuantumCircuit(2)
    c.apply_h(0)
    c.apply_cx(0, 1)
    return QuantumState.from_circuit(c)


def instances():
    return [QuantumGate.h(0), QuantumCircuit(1), bell_state(), PauliString.from_str("XZ")]


# ---------------------------------------------------------------------------
# The module


def test_module_attributes():
    assert velumox.__name__ == "velumox"
    assert velumox.__doc__ == ""
    assert velumox.__all__ == ["QuantumGate", "QuantumCircuit", "QuantumState", "PauliString"]
    own = {name for name in vars(velumox) if not (name.startswith("__") and name.endswith("__"))}
    assert own == {"QuantumGate", "QuantumCircuit", "QuantumState", "PauliString"}
    for name in velumox.__all__:
        assert getattr(velumox, name).__name__ == name
    # no module-level functions
    assert not [v for v in vars(velumox).values() if inspect.isbuiltin(v) or inspect.isfunction(v)]


def test_import_again_gives_the_same_module_and_classes():
    saved = sys.modules.pop("velumox")
    try:
        again = importlib.import_module("velumox")
        assert again is saved
        assert again.QuantumGate is QuantumGate
        assert again.__all__ == ["QuantumGate", "QuantumCircuit", "QuantumState", "PauliString"]
    finally:
        sys.modules["velumox"] = saved


SUBINTERPRETER = textwrap.dedent("""
    import sys
    import velumox
    try:
        import _testcapi
    except ImportError:
        print("unavailable")
        sys.exit(0)
    import tempfile, os
    out = tempfile.mktemp()
    code = (
        "import sys\\n"
        "try:\\n"
        "    import velumox\\n"
        "    result = 'imported'\\n"
        "except ImportError as e:\\n"
        "    result = 'ImportError: ' + str(e)\\n"
        "except BaseException as e:\\n"
        "    result = type(e).__name__ + ': ' + str(e)\\n"
        f"open({out!r}, 'w').write(result)\\n"
    )
    rc = _testcapi.run_in_subinterp(code)
    print(rc)
    print(open(out).read())
    os.unlink(out)
    import velumox as again
    print(again is velumox)
""")


@pytest.mark.skipif(os.environ.get("VELUMOX_TEST_SANITIZED") == "1", reason="sub-interpreters under sanitizers")
def test_second_interpreter_is_refused():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.path.dirname(velumox.__file__), env.get("PYTHONPATH")]))
    r = subprocess.run([sys.executable, "-c", SUBINTERPRETER], capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    if lines == ["unavailable"]:
        pytest.skip("this interpreter has no _testcapi to run a sub-interpreter")
    assert lines[0] == "0"
    assert lines[1].startswith("ImportError: ")
    assert "sub-interpreters" in lines[1]
    assert lines[2] == "True"


# ---------------------------------------------------------------------------
# Class objects


@pytest.mark.parametrize("cls, module", [(QuantumGate, "builtins"), (QuantumCircuit, "builtins"),
                                         (QuantumState, "builtins"), (PauliString, "velumox")])
def test_class_names(cls, module):
    assert cls.__module__ == module
    assert cls.__qualname__ == cls.__name__
    assert cls.__bases__ == (object,)


def test_class_docs():
    assert QuantumCircuit.__doc__ == ""
    assert QuantumCircuit.__text_signature__ == "(num_qubits)"
    assert str(inspect.signature(QuantumCircuit)) == "(num_qubits)"
    for cls in (QuantumGate, QuantumState, PauliString):
        assert cls.__doc__ is None


@pytest.mark.parametrize("cls", [QuantumGate, QuantumState, PauliString])
def test_classes_without_constructor(cls):
    for call in (lambda: cls(), lambda: cls("X"), lambda: cls(1, x=2), lambda: cls.__new__(cls)):
        with pytest.raises(TypeError) as e:
            call()
        assert type(e.value) is TypeError and str(e.value) == "No constructor defined"


@pytest.mark.parametrize("cls", CLASSES)
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (cls,), {})


def test_instances_have_no_dict_weakref_or_new_attributes():
    for obj in instances():
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError, match="weak reference"):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.extra = 1
        with pytest.raises(TypeError):
            pickle.dumps(obj)


GETTERS = [
    (lambda: QuantumGate.cx(0, 1), ["name", "qubits"]),
    (lambda: QuantumCircuit(2), ["num_qubits", "num_gates", "gates"]),
    (bell_state, ["stabilizer_rank", "num_qubits"]),
    (lambda: PauliString.from_str("X"), ["is_identity"]),
]


@pytest.mark.parametrize("make, names", GETTERS)
def test_getters_are_read_only_without_doc(make, names):
    obj = make()
    for name in names:
        before = getattr(obj, name)
        with pytest.raises(AttributeError):
            setattr(obj, name, before)
        with pytest.raises(AttributeError):
            delattr(obj, name)
        assert getattr(type(obj), name).__doc__ is None


def test_identity_equality_and_hash():
    a, b = QuantumGate.h(0), QuantumGate.h(0)
    assert a is not b and a != b and a == a
    assert hash(a) != hash(b) or a is b
    p = PauliString.from_str("X")
    assert p != PauliString.from_str("X")
    assert {a: 1, b: 2}[a] == 1


def test_default_representations():
    assert repr(QuantumCircuit(1)).startswith("<builtins.QuantumCircuit object at 0x")
    assert repr(bell_state()).startswith("<builtins.QuantumState object at 0x")


# Every method: its text signature (the doc is that signature and nothing else).
SIGNATURES = {
    QuantumGate: [
        ("h", "(target)"), ("x", "(target)"), ("y", "(target)"), ("z", "(target)"), ("s", "(target)"),
        ("sdg", "(target)"), ("sqrt_x", "(target)"), ("sqrt_xdg", "(target)"), ("cx", "(control, target)"),
        ("cz", "(qarg1, qarg2)"), ("swap", "(qarg1, qarg2)"), ("t", "(target)"), ("tdg", "(target)"),
        ("ccx", "(control1, control2, target)"), ("is_clifford", "($self)"), ("is_t_type", "($self)"),
    ],
    QuantumCircuit: [
        ("from_qasm_file", "(path)"), ("from_qasm_str", "(qasm)"), ("to_qasm_str", "($self, reg_name)"),
        ("to_qasm_file", "($self, path, reg_name)"), ("random_clifford", "(n, seed=None)"),
        ("append", "($self, other)"), ("tensor", "($self, other)"), ("apply_gate", "($self, gate_name, qubits)"),
        ("apply_h", "($self, target)"), ("apply_x", "($self, target)"), ("apply_y", "($self, target)"),
        ("apply_z", "($self, target)"), ("apply_s", "($self, target)"), ("apply_sdg", "($self, target)"),
        ("apply_sqrt_x", "($self, target)"), ("apply_sqrt_xdg", "($self, target)"), ("apply_t", "($self, target)"),
        ("apply_tdg", "($self, target)"), ("apply_cx", "($self, control, target)"),
        ("apply_cz", "($self, qarg1, qarg2)"), ("apply_swap", "($self, qarg1, qarg2)"),
        ("apply_ccx", "($self, control1, control2, target)"),
    ],
    QuantumState: [
        ("from_circuit", "(circuit)"), ("to_statevector", "($self)"), ("inner_product", "($self, other)"),
        ("measure", "($self, qargs, seed=None)"), ("measure_all", "($self, seed=None)"),
        ("sample", "($self, qargs, shots, seed=None)"), ("exp_value", "($self, pauli_op)"),
        ("project_normalized", "($self, qubit, outcome)"), ("project_unnormalized", "($self, qubit, outcome)"),
        ("discard", "($self, qubit)"), ("apply_gate", "($self, gate)"), ("apply_gates", "($self, gates)"),
        ("apply_x", "($self, qubit)"), ("apply_y", "($self, qubit)"), ("apply_z", "($self, qubit)"),
        ("apply_h", "($self, qubit)"), ("apply_s", "($self, qubit)"), ("apply_sdg", "($self, qubit)"),
        ("apply_sqrt_x", "($self, qubit)"), ("apply_sqrt_xdg", "($self, qubit)"),
        ("apply_cx", "($self, control, target)"), ("apply_cz", "($self, qarg1, qarg2)"),
        ("apply_swap", "($self, qarg1, qarg2)"), ("norm", "($self)"),
    ],
    PauliString: [("from_str", "(s)")],
}

GETTER_ORDER = {
    QuantumGate: ["name", "qubits"],
    QuantumCircuit: ["num_qubits", "num_gates", "gates"],
    QuantumState: ["stabilizer_rank", "num_qubits"],
    PauliString: ["is_identity"],
}


@pytest.mark.parametrize("cls", CLASSES)
def test_members_signatures_and_order(cls):
    members = [(name, value) for name, value in vars(cls).items() if not name.startswith("__")]
    methods = [name for name, value in members if not inspect.isdatadescriptor(value)]
    getters = [name for name, value in members if inspect.isdatadescriptor(value)]
    assert methods == [name for name, _ in SIGNATURES[cls]]
    assert getters == GETTER_ORDER[cls]
    for name, signature in SIGNATURES[cls]:
        member = getattr(cls, name)
        assert member.__text_signature__ == signature, name
        assert member.__doc__ is None, name
        assert isinstance(vars(cls)[name], staticmethod) == ("$self" not in signature), name
        assert str(inspect.signature(member)) == signature.replace("$self", "self, /"), name


def test_slots():
    assert "__str__" in vars(QuantumGate) and "__repr__" in vars(QuantumGate)
    assert "__str__" in vars(PauliString) and "__repr__" in vars(PauliString)
    assert "__str__" in vars(QuantumCircuit) and "__repr__" not in vars(QuantumCircuit)
    assert "__str__" in vars(QuantumState) and "__repr__" not in vars(QuantumState)
    for cls in CLASSES:
        for name in ("__eq__", "__hash__", "__iter__", "__reduce__", "__getstate__", "__init__", "__len__"):
            assert name not in vars(cls), (cls, name)


# ---------------------------------------------------------------------------
# Creation and deallocation keep the classes' reference counts


def churn():
    """Makes and drops objects of every class, through every way of making one."""
    c = QuantumCircuit(3)
    for q in range(200):
        c.apply_h(q % 3)
        QuantumGate.cx(q, q + 1)
    gates = c.gates
    t = c.tensor(c)
    s = QuantumState.from_circuit(c)
    s.apply_gates([QuantumGate.h(0)] * 10)
    s.apply_gate(gates[0])
    p = PauliString.from_str("XYZ")
    s.exp_value(p)
    repr(p), str(s), str(t), repr(gates[0])
    for make in (QuantumGate, QuantumState, PauliString, lambda: QuantumCircuit(-1)):
        try:
            make()
        except (TypeError, OverflowError):
            pass


def test_reference_counts_of_classes_are_unchanged():
    churn()
    gc.collect()
    before = [sys.getrefcount(cls) for cls in CLASSES]
    for _ in range(3):
        churn()
    gc.collect()
    assert [sys.getrefcount(cls) for cls in CLASSES] == before
