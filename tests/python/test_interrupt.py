"""Long calls poll the interpreter's signals: Ctrl-C (SIGINT) ends a long
compilation or squared norm within moments with KeyboardInterrupt, any
exception a signal handler raises passes unchanged, the objects stay as they
were, and a handler that does not raise changes no result."""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

from velumox import QuantumCircuit, QuantumState

needs_timer = pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")

# Layers of H and CX on 40 qubits, then `t` gadgets H, T, CX, S: each T-type
# gate multiplies the terms by about 3**(1/4).
CIRCUIT = textwrap.dedent(
    """
    import random
    from velumox import QuantumCircuit, QuantumState

    def circuit(t, n=40, layers=100, seed=1):
        r = random.Random(seed)
        c = QuantumCircuit(n)
        for _ in range(layers):
            c.apply_h(r.randrange(n))
            a, b = r.sample(range(n), 2)
            c.apply_cx(a, b)
        for _ in range(t):
            q = r.randrange(n)
            c.apply_h(q)
            c.apply_t(q)
            a, b = r.sample(range(n), 2)
            c.apply_cx(a, b)
            c.apply_s(b)
        return c
    """
)
exec(CIRCUIT)  # circuit() for the in-process tests

CHILD = {
    # 40 T gates: about 79,000 terms, ten seconds or more to compile.
    "compile": """
        c = circuit(40)
        before = str(c)
        print("start", flush=True)
        try:
            QuantumState.from_circuit(c)
            print("finished")
        except KeyboardInterrupt:
            print("caught KeyboardInterrupt", str(c) == before)
    """,
    # 28 T gates: 2,916 terms, a squared norm of about 4 million pairs.
    "norm": """
        s = QuantumState.from_circuit(circuit(28))
        print("start", flush=True)
        try:
            s.norm()
            print("finished")
        except KeyboardInterrupt:
            print("caught KeyboardInterrupt", s.stabilizer_rank, str(s))
    """,
}


# CPython installs its Ctrl-C handler only where SIGINT is not ignored at
# start-up, and a script's background job starts with it ignored: the child
# sets the handler itself, and starts with SIGINT ignored so that this stays
# covered however the tests were started.
HANDLER = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"


def interrupt_child(body):
    """Runs `body` in a fresh interpreter started with SIGINT ignored, sends
    SIGINT a second after it reports its start and returns what it prints
    within two more seconds."""
    code = HANDLER + CIRCUIT + textwrap.dedent(body)
    child = subprocess.Popen(
        [sys.executable, "-c", code],
        stdout=subprocess.PIPE,
        text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN),
    )
    try:
        assert child.stdout.readline() == "start\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=2.0)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("the call did not end within two seconds of SIGINT")
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    return out


@pytest.mark.slow
def test_sigint_ends_a_long_compilation():
    assert interrupt_child(CHILD["compile"]) == "caught KeyboardInterrupt True\n"


@pytest.mark.slow
def test_sigint_ends_a_long_norm_and_keeps_the_state():
    out = interrupt_child(CHILD["norm"])
    assert out == "caught KeyboardInterrupt 2916 QuantumState(num_qubits=40, stabilizer_rank=2916)\n"


class Alarm(Exception):
    pass


@needs_timer
def test_a_signal_handlers_exception_passes_unchanged():
    state = QuantumState.from_circuit(circuit(24))  # 972 terms: seconds of norm
    other = QuantumState.from_circuit(circuit(24, seed=2))
    rank = state.stabilizer_rank

    def raise_alarm(signum, frame):
        raise Alarm("tick")

    old = signal.signal(signal.SIGALRM, raise_alarm)
    try:
        for call in (state.norm, lambda: state.inner_product(other)):
            signal.setitimer(signal.ITIMER_REAL, 0.05)
            start = time.monotonic()
            with pytest.raises(Alarm, match="^tick$"):
                call()
            assert time.monotonic() - start < 1.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    # Nothing stays borrowed or changed.
    assert state.stabilizer_rank == rank
    state.apply_h(0)
    state.apply_h(0)


@needs_timer
def test_handlers_that_return_run_during_the_call_and_change_nothing():
    state = QuantumState.from_circuit(circuit(16))
    expected = state.norm()
    calls = []
    old = signal.signal(signal.SIGALRM, lambda signum, frame: calls.append(signum))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
        got = state.norm()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert got == expected
    # Signals that only wait for the call to return would coalesce into one.
    assert len(calls) >= 3
