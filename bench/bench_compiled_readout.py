"""Read-out of compiled Clifford+T states and of dense random-Clifford forms,
timed on several builds of the module in one run, alternating the builds.

Workloads (--list prints them):
- h_layer_t: H on every qubit, then k rounds of (T on a random qubit, CX from
  the lower half to the upper half, H on a random qubit), drawn with
  random.Random(seed), seed = k by default; k = 16 compiles to 108 terms at
  every width. norm, exp_value, the inner product with a state of the same
  family drawn from another seed, sample and measure at n = 40, 64, 65, 130,
  300, and sample and measure with k = 20 (323-324 terms) at n = 65.
- random_clifford: the one-term state of QuantumCircuit.random_clifford, whose
  form is dense: inner products at n = 40 to 256, sample and measure at 64 and
  256. measure needs a fresh state per call, and compiling one costs a few
  hundred measures: those timed blocks stay near 10 ms, after seconds of
  untimed set-up.
- layered_t: layers of H or S or nothing on every qubit, then CX on random
  disjoint pairs, with 12 T gates between layers, on 130 qubits (33 terms,
  denser terms than h_layer_t's).
- Past the memory budget's edge (512 MiB of carried pairs a call), each next
  to its state's norm(): h_pairs (H on every qubit, CX on (0,1), (2,3), ...,
  T on t random qubits and H on those, CX on (1,2), (3,4), ...) with t = 20
  (324 terms) at n = 128 to 160, measured on 103 and 104 qubits and on all,
  and sampled on 20 qubits; with t = 24 (972 terms) at n = 100, sampled on
  16 qubits; and rounds_t (H on every qubit, then rounds of T, a CX and an H
  at random), whose many terms on 12 and 16 qubits fill the budget with one
  frame or a few, sampled on all qubits.
- Sampling 64 and 128 qubits, 10 to 1,000 shots, of few-term states on
  128-140 qubits (4 to 12 terms), next to the state's norm: half_h_rounds (H
  on every other qubit, then 160 random H, CX and S gates with a T every
  twentieth), sparse_clifford_t (random H, S and CX, then 8 T and Tdg
  between sparse rounds of them) and layered_t of 128 qubits.
- Sampling many qubits of wide multi-term states, one shot and 20, next to
  measure of the same qubits on a fresh copy: the first 63, 64, 100 and 128
  qubits of clifford_t (a random Clifford circuit on 256 qubits, then 12
  rounds of T, H and a CX from the lower half to the upper half: 36 terms)
  and of h_layer_cx (H on 130 qubits, then 16 rounds of T, n/4 random CX and
  H: 108 terms); and 20 qubits x 100 shots of h_layer_t at n = 50, whose
  outcomes are nearly all distinct.

Every measurement is a fresh process (this script with --worker, PYTHONPATH
starting at the build's directory) that builds its states untimed, times the
workload with perf_counter and prints the seconds, a digest of the results and
its peak memory. Each round runs every workload once on every build, in the
order given. The table gives per workload and build the median and range of
the seconds, the speed relative to the first build (median of the first over
median of this one: above 1 is faster), the median of the per-round ratios
of the same, which pairs runs taken close together, and the ratio of the
fastest runs (on a shared machine other work only adds time, so the fastest
run is the one least disturbed). A MISMATCH line means two
builds, or two rounds of one build, gave different results.

A build is a directory holding a built velumox*.so. To build an older commit
(from the repository, with its .venv, whose bin holds cmake and ninja):

    export PATH="$PWD/.venv/bin:$PATH"
    git worktree add ../old <commit>
    cd ../old && cmake -S . -B build/mod -G Ninja -DCMAKE_BUILD_TYPE=Release \\
        -DPython_EXECUTABLE=$OLDPWD/.venv/bin/python && cmake --build build/mod --target velumox

Then, from the repository (5 rounds by default; --only SUBSTRING, repeatable,
keeps the workloads whose name holds one of them; --timeout SECONDS ends a
run that takes longer, and the table shows it as ">SECONDS"):

    .venv/bin/python bench/bench_compiled_readout.py --build old=../old/build/mod \\
        --build new=build/mod --rounds 3

A round on three builds takes about a quarter of an hour, most of it in the
workloads past the budget's edge and on the slowest build.
"""

import argparse
import hashlib
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import time

H_LAYER_WIDTHS = (40, 64, 65, 130, 300)
CLIFFORD_WIDTHS = (40, 64, 65, 130, 256)


def h_layer_t(vx, n, k=16, seed=None):
    rng = random.Random(k if seed is None else seed)
    c = vx.QuantumCircuit(n)
    for q in range(n):
        c.apply_h(q)
    for _ in range(k):
        c.apply_t(rng.randrange(n))
        c.apply_cx(rng.randrange(n // 2), rng.randrange(n // 2, n))
        c.apply_h(rng.randrange(n))
    return c


def layered_t(vx, n, depth, t_count, seed):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)
    t_after = [rng.randrange(depth) for _ in range(t_count)]
    for layer in range(depth):
        for q in range(n):
            kind = rng.randrange(3)
            if kind == 0:
                c.apply_h(q)
            elif kind == 1:
                c.apply_s(q)
        order = list(range(n))
        rng.shuffle(order)
        for i in range(0, n - 1, 2):
            c.apply_cx(order[i], order[i + 1])
        for _ in range(t_after.count(layer)):
            c.apply_t(rng.randrange(n))
    return c


def clifford_t(vx, n=256, rounds=12, seed=12):
    rng = random.Random(seed)
    c = vx.QuantumCircuit.random_clifford(n, seed=3)
    for _ in range(rounds):
        c.apply_t(rng.randrange(n))
        c.apply_h(rng.randrange(n))
        c.apply_cx(rng.randrange(n // 2), n // 2 + rng.randrange(n // 2))
    return c


def h_layer_cx(vx, n=130, rounds=16, seed=5):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)
    for q in range(n):
        c.apply_h(q)
    for _ in range(rounds):
        c.apply_t(rng.randrange(n))
        for _ in range(n // 4):
            a = rng.randrange(n)
            b = rng.randrange(n - 1)
            c.apply_cx(a, b + (b >= a))
        c.apply_h(rng.randrange(n))
    return c


def h_pairs(vx, n, t, seed=0):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)
    for q in range(n):
        c.apply_h(q)
    for q in range(0, n - 1, 2):
        c.apply_cx(q, q + 1)
    qs = [rng.randrange(n) for _ in range(t)]
    for q in qs:
        c.apply_t(q)
    for q in qs:
        c.apply_h(q)
    for q in range(1, n - 1, 2):
        c.apply_cx(q, q + 1)
    return c


def rounds_t(vx, n, rounds, seed):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)
    for q in range(n):
        c.apply_h(q)
    for _ in range(rounds):
        c.apply_t(rng.randrange(n))
        a, b = rng.sample(range(n), 2)
        c.apply_cx(a, b)
        c.apply_h(rng.randrange(n))
    return c


def half_h_rounds(vx, n, seed):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)
    for q in range(0, n, 2):
        c.apply_h(q)
    for k in range(160):
        a, b = rng.sample(range(n), 2)
        if k % 20 == 0:
            c.apply_t(a)
        elif k % 3 == 0:
            c.apply_h(a)
        elif k % 3 == 1:
            c.apply_cx(a, b)
        else:
            c.apply_s(a)
    return c


def sparse_clifford_t(vx, n, t, seed):
    rng = random.Random(seed)
    c = vx.QuantumCircuit(n)

    def cliffords(count):
        for _ in range(count):
            r = rng.random()
            a, b = rng.sample(range(n), 2)
            if r < 0.3:
                c.apply_h(a)
            elif r < 0.5:
                c.apply_s(a)
            else:
                c.apply_cx(a, b)

    cliffords(3 * n)
    for k in range(t):
        (c.apply_t if k % 2 == 0 else c.apply_tdg)(rng.randrange(n))
        cliffords(n // 8)
    return c


def compiled(vx, circuit, copies=None):
    if copies is None:
        return vx.QuantumState.from_circuit(circuit)
    # measure collapses, so each timed call gets its own copy of the state.
    return [vx.QuantumState.from_circuit(circuit) for _ in range(copies)]


def workloads():
    """Name -> (build, run): build(vx) makes the states, untimed; run(states)
    is the timed workload. Repeat counts keep each timed block at about
    0.05-3 s on 11a2a28."""
    table = {}

    def add(name, build, run):
        table[name] = (build, run)

    for n in H_LAYER_WIDTHS:
        fam = f"h_layer_t n={n}"
        pauli = f"Z0 Z1 X{n - 1}"
        m = 3 if n <= 65 else 1
        add(f"{fam}: norm() x5",
            lambda vx, n=n: compiled(vx, h_layer_t(vx, n)),
            lambda s: [s.norm() for _ in range(5)])
        add(f"{fam}: exp_value({pauli}) x5",
            lambda vx, n=n, p=pauli: (compiled(vx, h_layer_t(vx, n)), vx.PauliString.from_str(p)),
            lambda sp: [sp[0].exp_value(sp[1]) for _ in range(5)])
        add(f"{fam}: inner_product(seed 16, seed 17) x2",
            lambda vx, n=n: (compiled(vx, h_layer_t(vx, n)), compiled(vx, h_layer_t(vx, n, seed=17))),
            lambda ab: [ab[0].inner_product(ab[1]) for _ in range(2)])
        add(f"{fam}: sample([0,1,2,3], 20, 1)",
            lambda vx, n=n: compiled(vx, h_layer_t(vx, n)),
            lambda s: s.sample([0, 1, 2, 3], 20, 1))
        add(f"{fam}: measure([0,1], 1) x{m} fresh",
            lambda vx, n=n, m=m: compiled(vx, h_layer_t(vx, n), m),
            lambda states: [s.measure([0, 1], 1) for s in states])
    add("h_layer_t k=20 n=65: sample([0,1], 100, 1)",
        lambda vx: compiled(vx, h_layer_t(vx, 65, 20)),
        lambda s: s.sample([0, 1], 100, 1))
    add("h_layer_t k=20 n=65: measure([0,1], 1)",
        lambda vx: compiled(vx, h_layer_t(vx, 65, 20)),
        lambda s: s.measure([0, 1], 1))

    def clifford(vx, n, seed=None, copies=None):
        return compiled(vx, vx.QuantumCircuit.random_clifford(n, seed=n if seed is None else seed), copies)

    # About 0.2 s of inner products each on 11a2a28.
    for n, r in zip(CLIFFORD_WIDTHS, (15000, 8000, 5000, 1000, 250)):
        add(f"random_clifford n={n}: inner_product x{r}",
            lambda vx, n=n: (clifford(vx, n), clifford(vx, n, n + 1)),
            lambda ab, r=r: [ab[0].inner_product(ab[1]) for _ in range(r)])
    for n, r, m in ((64, 200, 5000), (256, 100, 1000)):
        add(f"random_clifford n={n}: sample(8 qubits, 1000, 1) x{r}",
            lambda vx, n=n: clifford(vx, n),
            lambda s, r=r: [s.sample(list(range(8)), 1000, 1) for _ in range(r)])
        add(f"random_clifford n={n}: measure([0,1,2,3], 1) x{m} fresh",
            lambda vx, n=n, m=m: clifford(vx, n, copies=m),
            lambda states: [s.measure([0, 1, 2, 3], 1) for s in states])

    layered = "layered_t n=130 depth 8, 12 T"
    add(f"{layered}: norm() x5",
        lambda vx: compiled(vx, layered_t(vx, 130, 8, 12, 130)),
        lambda s: [s.norm() for _ in range(5)])
    add(f"{layered}: sample([0,1,2,3], 20, 1)",
        lambda vx: compiled(vx, layered_t(vx, 130, 8, 12, 130)),
        lambda s: s.sample([0, 1, 2, 3], 20, 1))

    for fam, make in (("clifford_t n=256", clifford_t), ("h_layer_cx n=130", h_layer_cx)):
        for d in (63, 64, 100, 128):
            for shots in (1, 20):
                add(f"{fam}: sample({d} qubits, {shots}, 2)",
                    lambda vx, make=make: compiled(vx, make(vx)),
                    lambda s, d=d, shots=shots: s.sample(list(range(d)), shots, 2))
            add(f"{fam}: measure({d} qubits, 2) fresh",
                lambda vx, make=make: compiled(vx, make(vx)),
                lambda s, d=d: s.measure(list(range(d)), 2))
    add("h_layer_t n=50: sample(20 qubits, 100, 1)",
        lambda vx: compiled(vx, h_layer_t(vx, 50)),
        lambda s: s.sample(list(range(20)), 100, 1))

    # Many qubits of few-term states, many shots: most pairs stay alive down
    # long paths. Each next to the state's norm; the qubits in a shuffled order.
    few_terms = (
        ("half_h_rounds n=140 seed 4", lambda vx: half_h_rounds(vx, 140, 4), 140),
        ("half_h_rounds n=140 seed 6", lambda vx: half_h_rounds(vx, 140, 6), 140),
        ("sparse_clifford_t n=134 t=8", lambda vx: sparse_clifford_t(vx, 134, 8, 1), 134),
        ("layered_t n=128 depth 8, 7 T", lambda vx: layered_t(vx, 128, 8, 7, 123), 128),
    )
    for fam, make, n in few_terms:
        qubits = list(range(n))
        random.Random(4).shuffle(qubits)
        add(f"{fam}: norm()",
            lambda vx, make=make: compiled(vx, make(vx)),
            lambda s: s.norm())
        for d, shots in ((64, 100), (64, 1000), (128, 10), (128, 100), (128, 1000)):
            add(f"{fam}: sample({d} qubits, {shots}, 7)",
                lambda vx, make=make: compiled(vx, make(vx)),
                lambda s, qs=qubits[:d], shots=shots: s.sample(qs, shots, 7))

    # Past the budget's edge, each next to the state's norm.
    for n in (130, 128, 140, 160):
        fam = f"h_pairs n={n} t=20"
        add(f"{fam}: norm()",
            lambda vx, n=n: compiled(vx, h_pairs(vx, n, 20)),
            lambda s: s.norm())
        if n == 130:
            for d in (103, 104):
                add(f"{fam}: measure({d} qubits, 3) fresh",
                    lambda vx: compiled(vx, h_pairs(vx, 130, 20)),
                    lambda s, d=d: s.measure(list(range(d)), 3))
        add(f"{fam}: measure_all(5) fresh",
            lambda vx, n=n: compiled(vx, h_pairs(vx, n, 20)),
            lambda s: s.measure_all(5))
    add("h_pairs n=130 t=20: sample(20 qubits, 100, 1)",
        lambda vx: compiled(vx, h_pairs(vx, 130, 20)),
        lambda s: s.sample(list(range(20)), 100, 1))
    add("h_pairs n=100 t=24: norm()",
        lambda vx: compiled(vx, h_pairs(vx, 100, 24)),
        lambda s: s.norm())
    add("h_pairs n=100 t=24: sample(16 qubits, 20, 1)",
        lambda vx: compiled(vx, h_pairs(vx, 100, 24)),
        lambda s: s.sample(list(range(16)), 20, 1))
    for n, rounds, seed in ((12, 23, 2), (16, 24, 3)):
        fam = f"rounds_t n={n} rounds={rounds} seed {seed}"
        qubits = list(range(n))
        random.Random(1).shuffle(qubits)
        add(f"{fam}: norm()",
            lambda vx, n=n, r=rounds, sd=seed: compiled(vx, rounds_t(vx, n, r, sd)),
            lambda s: s.norm())
        for shots in ((30, 100) if n == 12 else (100,)):
            add(f"{fam}: sample({n} qubits, {shots}, 12345)",
                lambda vx, n=n, r=rounds, sd=seed: compiled(vx, rounds_t(vx, n, r, sd)),
                lambda s, qs=qubits, shots=shots: s.sample(qs, shots, 12345))
    return table


def canonical(result):
    # Sample counts compare as sets of (outcome, count): the dict's order is not a result.
    if isinstance(result, dict):
        return sorted(result.items())
    if isinstance(result, list):
        return [canonical(r) for r in result]
    return result


def worker(name):
    import velumox

    build, run = workloads()[name]
    states = build(velumox)
    start = time.perf_counter()
    result = run(states)
    seconds = time.perf_counter() - start
    # ru_maxrss is in KiB on Linux and in bytes on macOS.
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({
        "seconds": seconds,
        "digest": hashlib.sha256(repr(canonical(result)).encode()).hexdigest()[:12],
        "peak_mib": rss / (1024 * 1024) if sys.platform == "darwin" else rss / 1024,
        "module": velumox.__file__,
    }))


def measure_once(name, directory, timeout=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (directory, env.get("PYTHONPATH")) if p)
    try:
        proc = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", name],
                              env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        # Counted as taking the whole bound: ratios against it are bounds too.
        return {"seconds": float(timeout), "digest": "timeout", "peak_mib": float("nan"), "timed_out": True}
    if proc.returncode != 0:
        sys.exit(f"{name} on {directory} failed (exit {proc.returncode}):\n{proc.stderr}")
    out = json.loads(proc.stdout.strip().splitlines()[-1])
    # A build directory without a module would silently time another one.
    if os.path.dirname(os.path.realpath(out["module"])) != os.path.realpath(directory):
        sys.exit(f"{directory}: the worker imported {out['module']} instead")
    return out


def report(names, builds, runs):
    width = max(5, *(len(label) for label, _ in builds))
    print(f"  {'build':<{width}} {'median s':>9} {'min-max s':>17} {'speed':>6} {'paired':>6} {'best':>6} {'MiB':>6}  digest")
    mismatches = []

    def secs(r):
        return f">{r['seconds']:.0f}" if r.get("timed_out") else f"{r['seconds']:.4f}"

    for name in names:
        print(name)
        ref = runs[name][builds[0][0]]
        ref_median = statistics.median(r["seconds"] for r in ref)
        ref_best = min(r["seconds"] for r in ref)
        for label, _ in builds:
            rs = runs[name][label]
            secs_of = [r["seconds"] for r in rs]
            med = statistics.median(secs_of)
            paired = statistics.median(a["seconds"] / b["seconds"] for a, b in zip(ref, rs))
            digests = " ".join(sorted({r["digest"] for r in rs}))
            low = min(rs, key=lambda r: r["seconds"])
            high = max(rs, key=lambda r: r["seconds"])
            mid = sorted(rs, key=lambda r: r["seconds"])[len(rs) // 2]
            median = secs(mid) if len(rs) % 2 else f"{med:.4f}"
            print(f"  {label:<{width}} {median:>9} {secs(low):>8}-{secs(high):<8} "
                  f"{ref_median / med:6.2f} {paired:6.2f} {ref_best / min(secs_of):6.2f} "
                  f"{max(r['peak_mib'] for r in rs):6.1f}  {digests}")
        # Any two finished runs, of one build or of two, must agree.
        if len({r["digest"] for rs in runs[name].values() for r in rs if not r.get("timed_out")}) > 1:
            mismatches.append(name)
            print("  MISMATCH: results differ between runs")
    print()
    print("speed: median of the first build / median of this one (above 1 is faster); "
          "paired: the median of the per-round ratios of the same; best: the fastest run of the first build / "
          "the fastest of this one; a run cut off at the time bound counts as the bound, so ratios against "
          "it are lower bounds")
    if mismatches:
        print(f"MISMATCH in {len(mismatches)} workload(s): " + "; ".join(mismatches))
    else:
        print("all results identical across builds and rounds")
    return not mismatches


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[1:]))
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR",
                        help="a directory holding a built velumox*.so; repeatable, the first is the reference")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", action="append", default=[], metavar="SUBSTRING",
                        help="keep workloads whose name holds SUBSTRING; repeatable")
    parser.add_argument("--timeout", type=float, default=None, metavar="SECONDS",
                        help="end a run that takes longer and count it as taking SECONDS")
    parser.add_argument("--list", action="store_true", help="print the workloads and stop")
    parser.add_argument("--worker", metavar="WORKLOAD", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker)
        return
    names = [n for n in workloads() if not args.only or any(s in n for s in args.only)]
    if args.list:
        print("\n".join(names))
        return
    builds = []
    for spec in args.build:
        label, sep, directory = spec.partition("=")
        if not sep or not label or not os.path.isdir(directory):
            parser.error(f"--build {spec}: expected NAME=DIR with DIR a directory")
        builds.append((label, os.path.abspath(directory)))
    if not builds or not names or args.rounds < 1:
        parser.error("need at least one --build, one workload and one round")

    print(f"{len(names)} workloads, {len(builds)} builds, {args.rounds} rounds; reference {builds[0][0]}")
    for label, directory in builds:
        print(f"  {label} = {directory}")
    runs = {name: {label: [] for label, _ in builds} for name in names}
    start = time.perf_counter()
    for r in range(args.rounds):
        for name in names:
            for label, directory in builds:
                runs[name][label].append(measure_once(name, directory, args.timeout))
        print(f"round {r + 1}/{args.rounds} done after {time.perf_counter() - start:.0f} s",
              file=sys.stderr, flush=True)
    print()
    sys.exit(0 if report(names, builds, runs) else 1)


if __name__ == "__main__":
    main()
