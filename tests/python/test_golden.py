"""Seeded results of the module recorded once, so that a change of speed can
show samples, measurements and read-outs stay exactly what they were, down to
the keys of the sample dictionaries. Floats are compared by repr; large sample
dictionaries by a sha256 of their sorted items.

`python test_golden.py` prints the table anew (with the module on the path);
a row changes only together with a deliberate change of results.
"""

import hashlib

import pytest

from velumox import PauliString, QuantumCircuit, QuantumState


def _splitmix(x):
    mask = (1 << 64) - 1
    while True:
        x = (x + 0x9E3779B97F4A7C15) & mask
        z = x
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        yield z ^ (z >> 31)


def _state(n, t, seed):
    """A random Clifford, t rounds of H and T/Tdg plus a CX, another random Clifford."""
    c = QuantumCircuit.random_clifford(n, seed)
    rng = _splitmix(seed)
    for _ in range(t):
        q = next(rng) % n
        c.apply_h(q)
        (c.apply_t if next(rng) & 1 else c.apply_tdg)(q)
        c.apply_cx(q, (q + 1 + next(rng) % (n - 1)) % n)
    c.append(QuantumCircuit.random_clifford(n, seed + 1000))
    return QuantumState.from_circuit(c)


def _qubits(n, count, seed):
    rng = _splitmix(seed)
    qs = list(range(n))
    for k in range(count):
        j = k + next(rng) % (n - k)
        qs[k], qs[j] = qs[j], qs[k]
    return qs[:count]


def _digest(counts):
    return hashlib.sha256(repr(sorted(counts.items())).encode()).hexdigest()[:32]


STATES = {"s3": (3, 2, 1), "s8": (8, 5, 2), "s12": (12, 9, 3), "s40": (40, 3, 4), "s70": (70, 2, 5), "s130": (130, 1, 6)}

# (state, measured qubits, shots, seed); seeds as the module takes them.
SAMPLES = [
    ("s3", 3, 1000, 0),
    ("s3", 2, 1_000_000, 7),
    ("s8", 1, 10, 1),
    ("s8", 8, 5000, 2**64 - 1),
    ("s12", 12, 300, 2**70 + 5),
    ("s12", 4, 100_000, bytes(range(32))),
    ("s40", 32, 10, 3),
    ("s40", 33, 10, 4),
    ("s70", 64, 10, 5),
    ("s70", 65, 10, 6),
    ("s130", 128, 10, 7),
]

# (state, measured qubits or None for measure_all, seed)
MEASURES = [("s3", None, 1), ("s8", 3, 2), ("s12", None, 3), ("s40", 33, 4), ("s130", None, 5)]

PAULIS = ["Z0", "X0 Z1", "Y1 X2", "Z0 Z1 Z2"]


def compute():
    states = {name: _state(*args) for name, args in STATES.items()}
    rows = {}
    for state, measured, shots, seed in SAMPLES:
        s = states[state]
        counts = s.sample(_qubits(s.num_qubits, measured, measured + 11), shots, seed)
        label = seed if isinstance(seed, int) else "bytes"
        key = f"sample/{state}/q{measured}/shots{shots}/seed{label}"
        rows[key] = counts if len(counts) <= 8 else _digest(counts)
    for state, measured, seed in MEASURES:
        s = _state(*STATES[state])
        if measured is None:
            out = s.measure_all(seed)
        else:
            out = s.measure(_qubits(s.num_qubits, measured, seed), seed)
        rows[f"measure/{state}/q{measured}/seed{seed}"] = ("".join("1" if b else "0" for b in out), repr(s.norm()))
    for name, s in states.items():
        rows[f"norm/{name}"] = repr(s.norm())
        rng = _splitmix(s.num_qubits)
        dense = "".join("IXYZ"[next(rng) % 4] for _ in range(s.num_qubits))
        rows[f"exp_value/{name}"] = [repr(s.exp_value(PauliString.from_str(p))) for p in PAULIS + [dense]]
    rows["inner_product/s12/s12"] = repr(states["s12"].inner_product(states["s12"]))
    rows["inner_product/s3/other"] = repr(states["s3"].inner_product(_state(3, 4, 9)))
    rows["inner_product/s8/other"] = repr(states["s8"].inner_product(_state(8, 3, 10)))
    rows["statevector/s3"] = [repr(a) for a in states["s3"].to_statevector()]
    return rows


GOLDEN = {
    'sample/s3/q3/shots1000/seed0': {'001': 118, '010': 123, '101': 368, '110': 391},
    'sample/s3/q2/shots1000000/seed7': {'00': 124897, '10': 124667, '01': 375175, '11': 375261},
    'sample/s8/q1/shots10/seed1': {'0': 8, '1': 2},
    'sample/s8/q8/shots5000/seed18446744073709551615': 'fdda09181098dbaa83406d8c59b0e959',
    'sample/s12/q12/shots300/seed1180591620717411303429': '3959b8cd6b56f4353e8160b24b03556b',
    'sample/s12/q4/shots100000/seedbytes': '4b4f1f41906f97d0b84a5f8ab6977785',
    'sample/s40/q32/shots10/seed3': '28b1a0bf50c563ec72be705075430569',
    'sample/s40/q33/shots10/seed4': '19a7afa57450255798516e8430954013',
    'sample/s70/q64/shots10/seed5': '2d3c13be5b8983c2b0a5ce89ff679d00',
    'sample/s70/q65/shots10/seed6': 'b1a73dccb01d8b26a6033f2554aeac9a',
    'sample/s130/q128/shots10/seed7': 'fd6405de67780295e59b6e5fe3e6c1c8',
    'measure/s3/qNone/seed1': ('100', '1.0'),
    'measure/s8/q3/seed2': ('110', '0.9999999999999999'),
    'measure/s12/qNone/seed3': ('111001011100', '1.0'),
    'measure/s40/q33/seed4': ('111111011001110101010011001101000', '0.9999999999999999'),
    'measure/s130/qNone/seed5': ('1010011010110110001111010011011000010110001100000111000010101100111100010110111001001011010010100010111011010110100100101101100001', '1.0'),
    'norm/s3': '0.9999999999999999',
    'exp_value/s3': ['0.0', '0.0', '0.0', '0.5000000000000001', '0.0'],
    'norm/s8': '1.0',
    'exp_value/s8': ['0.0', '0.0', '0.0', '0.0', '0.0'],
    'norm/s12': '1.0',
    'exp_value/s12': ['0.0', '0.0', '0.0', '0.0', '0.12500000000000003'],
    'norm/s40': '1.0',
    'exp_value/s40': ['0.0', '0.0', '0.0', '0.0', '0.0'],
    'norm/s70': '1.0',
    'exp_value/s70': ['0.0', '0.0', '0.0', '0.0', '0.0'],
    'norm/s130': '1.0',
    'exp_value/s130': ['0.0', '0.0', '0.0', '0.0', '0.0'],
    'inner_product/s12/s12': '(1+8.326672684688674e-17j)',
    'inner_product/s3/other': '(-8.326672684688674e-17-0.426776695296637j)',
    'inner_product/s8/other': '0.037722086912079615j',
    'statevector/s3': ['0j', '(8.326672684688674e-17+0.35355339059327373j)', '(-1.3877787807814457e-16-0.35355339059327373j)', '0j', '0j', '(0.5-0.35355339059327373j)', '(0.5-0.35355339059327373j)', '0j'],
}


@pytest.fixture(scope="module")
def computed():
    return compute()


@pytest.mark.parametrize("key", sorted(GOLDEN))
def test_golden_row(computed, key):
    assert computed[key] == GOLDEN[key]


def test_every_row_is_recorded(computed):
    assert sorted(computed) == sorted(GOLDEN)


if __name__ == "__main__":
    print("GOLDEN = {")
    for k, v in compute().items():
        print(f"    {k!r}: {v!r},")
    print("}")
