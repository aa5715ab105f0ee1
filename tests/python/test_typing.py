"""The installed wheel is typed: mypy finds the stub with no setting and checks
code against it, and stubtest finds the stub in step with the module.

Both run in a temporary directory of their own with an empty config file, so
that they see the installed packages only, not src/python/velumox.pyi nor
any setting of the repository or the user."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("mypy")

PREAMBLE = textwrap.dedent(
    """\
    from velumox import PauliString, QuantumCircuit, QuantumGate, QuantumState

    c = QuantumCircuit(2)
    g = QuantumGate.cx(0, 1)
    p = PauliString.from_str("Z0 Z1")
    s = QuantumState.from_circuit(c)
    """
)

# What mypy must reveal; without the stub every one of them would be Any.
REVEALS = [
    ("c", "velumox.QuantumCircuit"),
    ("c.num_qubits", "int"),
    ("c.gates", "list[velumox.QuantumGate]"),
    ("c.tensor(QuantumCircuit.random_clifford(2, seed=7))", "velumox.QuantumCircuit"),
    ("QuantumCircuit.from_qasm_str(c.to_qasm_str('q'))", "velumox.QuantumCircuit"),
    ("g", "velumox.QuantumGate"),
    ("g.name", "str"),
    ("g.qubits", "list[int]"),
    ("g.is_clifford()", "bool"),
    ("p", "velumox.PauliString"),
    ("p.is_identity", "bool"),
    ("s", "velumox.QuantumState"),
    ("s.norm()", "float"),
    ("s.exp_value(p)", "float"),
    ("s.inner_product(s)", "complex"),
    ("s.to_statevector()", "list[complex]"),
    ("s.sample([0, 1], 100, seed=7)", "dict[str, int]"),
    ("s.measure([0], seed=bytes(32))", "list[bool]"),
    ("s.stabilizer_rank", "int"),
]

# Misuses mypy must report, each with a pattern of its error's text.
MISUSES = [
    ('s.apply_gate("h")', r'incompatible type "str"; expected "QuantumGate"'),
    ('s.measure([0], seed="7")', r'"seed" to "measure" of "QuantumState" has incompatible type "str"'),
    ('QuantumCircuit("2")', r'incompatible type "str"; expected "SupportsIndex"'),
    ("c.num_qubits = 3", r'"num_qubits" .*read-only'),
    ("s.nope", r'"QuantumState" has no attribute "nope"'),
]

LINE = re.compile(r"^use_velumox\.py:(\d+): (note|error): (.*)$")


@pytest.fixture
def work_dir(tmp_path):
    (tmp_path / "mypy.ini").write_text("[mypy]\n", encoding="utf-8")
    return tmp_path


def run_python_module(work_dir, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH", "MYPY_CACHE_DIR")}
    return subprocess.run(
        [sys.executable, "-m", *args], cwd=work_dir, env=env, capture_output=True, text=True, timeout=600
    )


def test_mypy_reads_the_installed_stub(installed_velumox, work_dir):
    lines = PREAMBLE.splitlines()
    reveal_lines = {}
    for expr, want in REVEALS:
        lines.append(f"reveal_type({expr})")
        reveal_lines[len(lines)] = (expr, want)
    misuse_lines = {}
    for stmt, pattern in MISUSES:
        lines.append(stmt)
        misuse_lines[len(lines)] = (stmt, pattern)
    (work_dir / "use_velumox.py").write_text("\n".join(lines) + "\n", encoding="utf-8")

    result = run_python_module(
        work_dir, "mypy", "--config-file", "mypy.ini", "--cache-dir", "cache", "--no-incremental",
        "--strict", "--no-color-output", "--no-pretty", "use_velumox.py",
    )
    output = result.stdout + result.stderr

    revealed, errors = {}, {}
    for line in result.stdout.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        number, kind, text = int(m[1]), m[2], m[3]
        if kind == "note" and text.startswith("Revealed type is "):
            # Older mypy spells builtins in full ("builtins.float").
            revealed[number] = re.sub(r"\bbuiltins\.", "", text.removeprefix("Revealed type is ").strip('"'))
        elif kind == "error":
            errors.setdefault(number, []).append(text)

    assert {expr: revealed.get(n) for n, (expr, _) in reveal_lines.items()} == dict(REVEALS), output
    # Only the misuses fail: no import-not-found, nothing on the correct lines.
    assert sorted(errors) == sorted(misuse_lines), output
    for number, (stmt, pattern) in misuse_lines.items():
        assert any(re.search(pattern, text) for text in errors[number]), (stmt, output)


def test_stubtest_finds_the_stub_in_step_with_the_module(installed_velumox, work_dir):
    result = run_python_module(work_dir, "mypy.stubtest", "--mypy-config-file", "mypy.ini", "velumox")
    assert result.returncode == 0, result.stdout + result.stderr
