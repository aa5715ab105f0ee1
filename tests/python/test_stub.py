"""The type stub src/python/velumox.pyi against the module itself: the same
classes and members, static methods and properties where the module has them,
and the same parameter names and defaults; and what `pip install .` puts
beside the module: the stub package and the licence."""

import ast
import inspect
from pathlib import Path

import pytest

import velumox

STUB_PATH = Path(__file__).resolve().parents[2] / "src" / "python" / "velumox.pyi"
LICENSE_PATH = Path(__file__).resolve().parents[2] / "LICENSE"


def load_stub():
    tree = ast.parse(STUB_PATH.read_text(encoding="utf-8"))
    classes = {}
    all_names = None
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    decorators = {d.id for d in item.decorator_list if isinstance(d, ast.Name)}
                    members[item.name] = (decorators, item.args)
            classes[node.name] = members
        elif isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__all__" for t in node.targets):
            all_names = ast.literal_eval(node.value)
    return classes, all_names


STUB, STUB_ALL = load_stub()
RUNTIME_CLASSES = {name: getattr(velumox, name) for name in velumox.__all__}


def runtime_members(cls):
    return {k: v for k, v in vars(cls).items() if not k.startswith("_")}


def stub_parameters(args):
    assert not args.vararg and not args.kwarg and not args.kwonlyargs and not args.posonlyargs
    first_default = len(args.args) - len(args.defaults)
    out = [
        (a.arg, "required" if i < first_default else ast.literal_eval(args.defaults[i - first_default]))
        for i, a in enumerate(args.args)
    ]
    if out and out[0][0] in ("self", "cls"):
        out = out[1:]
    return out


def runtime_parameters(obj):
    params = list(inspect.signature(obj).parameters.values())
    if params and params[0].name == "self":
        params = params[1:]
    for p in params:
        assert p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD, p
    return [(p.name, "required" if p.default is inspect.Parameter.empty else p.default) for p in params]


def test_stub_lists_the_module_classes():
    assert STUB_ALL == velumox.__all__
    assert set(STUB) == set(velumox.__all__)


@pytest.mark.parametrize("class_name", sorted(RUNTIME_CLASSES))
def test_stub_has_exactly_the_public_members(class_name):
    stub_public = {k for k in STUB[class_name] if not k.startswith("_")}
    assert stub_public == set(runtime_members(RUNTIME_CLASSES[class_name]))


@pytest.mark.parametrize(
    "class_name, member",
    [(c, m) for c in sorted(RUNTIME_CLASSES) for m in sorted(runtime_members(RUNTIME_CLASSES[c]))],
)
def test_stub_member_kind_and_parameters(class_name, member):
    cls = RUNTIME_CLASSES[class_name]
    raw = vars(cls)[member]
    decorators, args = STUB[class_name][member]
    if type(raw).__name__ == "getset_descriptor":
        assert decorators == {"property"}
        return
    if isinstance(raw, staticmethod):
        assert decorators == {"staticmethod"}
    else:
        assert not decorators
        assert args.args and args.args[0].arg == "self"
    assert stub_parameters(args) == runtime_parameters(getattr(cls, member))


def test_stub_constructor_matches():
    decorators, args = STUB["QuantumCircuit"]["__new__"]
    assert stub_parameters(args) == [("num_qubits", "required")]
    assert inspect.signature(velumox.QuantumCircuit) == inspect.Signature(
        [inspect.Parameter("num_qubits", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    )
    for name in ("QuantumGate", "QuantumState", "PauliString"):
        assert "__new__" not in STUB[name] and "__init__" not in STUB[name]


def test_installed_stub_is_the_source_stub(installed_velumox):
    files = {str(f): f for f in installed_velumox.files}
    # mypy reads no stub beside a single-file module; the stub-only package is
    # where type checkers look.
    assert "velumox.pyi" not in files
    installed = Path(installed_velumox.locate_file(files["velumox-stubs/__init__.pyi"]))
    assert installed.read_bytes() == STUB_PATH.read_bytes()


def test_installed_metadata_carries_the_licence(installed_velumox):
    assert installed_velumox.metadata["License-Expression"] == "MIT"
    assert installed_velumox.read_text("licenses/LICENSE") == LICENSE_PATH.read_text(encoding="utf-8")
