#!/usr/bin/env python3
"""Prints the table of a benchmark run (Google Benchmark JSON with repetitions).

Each case (everything of a benchmark's name but its last part) holds one run per
implementation and repetition. The table gives the median time and operation rate of each
implementation and, for every LAPACK build, the median over the repetitions of the ratio
Kervel time / LAPACK time, the two times taken in the same repetition. Beneath it, the runs that
choose the factors by a criterion (bench_statistics.cpp) with the medians of their counters:
the graduations made, the factors chosen, one plain graduation at them and the choice's time
in such graduations. A file without results (a filter that matched nothing) prints a line
saying so.
"""
import json
import statistics
import sys

LAPACKS = ("openblas", "reflapack")
# The counters of a choice of the factors (bench_statistics.cpp).
COUNTERS = ("evaluations", "h", "v", "plain_ms", "equivalents")


def load(path):
    """The run's context, its cases in the order of the benchmarks, and their runs; None when the
    file holds no results (a filter that matched nothing leaves it empty)."""
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    runs = {}
    order = []
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"].replace("/real_time", "")
        name = "/".join(p for p in name.split("/") if not p.startswith("iterations:"))
        case, impl = name.rsplit("/", 1)
        if case not in runs:
            runs[case] = {}
            order.append((b.get("family_index", 0), case))
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        runs[case].setdefault(impl, []).append(
            (b.get("repetition_index", 0), b["real_time"] * scale, b.get("flop/s", 0.0),
             {k: b[k] for k in COUNTERS if k in b}))
    return data.get("context", {}), [case for _, case in sorted(order)], runs


def choices(order, runs):
    """The rows of the runs that report the factorisation-equivalents of a choice: case, run,
    median ms and the median of each counter over the repetitions."""
    rows = []
    for case in order:
        for impl, values in runs[case].items():
            if not any("equivalents" in v[3] for v in values):
                continue
            counters = {k: statistics.median(v[3][k] for v in values if k in v[3])
                        for k in COUNTERS if any(k in v[3] for v in values)}
            rows.append((case, impl, statistics.median(v[1] for v in values), counters))
    return rows


def median_ratio(mine, theirs):
    t = {r: time for r, time, *_ in theirs}
    ratios = [time / t[r] for r, time, *_ in mine if r in t and t[r] > 0]
    return statistics.median(ratios) if ratios else float("nan")


def main():
    loaded = load(sys.argv[1])
    if loaded is None:
        print("no benchmark ran")
        return
    context, order, runs = loaded
    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"{context.get('date', '')}")
    print()
    print("| case | Kervel | ms | GFLOP/s | OpenBLAS ms | ratio | reference ms | ratio |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for case in order:
        impls = runs[case]
        lap = {name: impls.get(name) for name in LAPACKS}
        for impl, values in impls.items():
            if impl in LAPACKS:
                continue
            ms = statistics.median(v[1] for v in values)
            gf = statistics.median(v[2] for v in values) / 1e9
            cells = [case, impl, f"{ms:.3f}", f"{gf:.2f}"]
            for name in LAPACKS:
                if lap[name]:
                    cells.append(f"{statistics.median(v[1] for v in lap[name]):.3f}")
                    cells.append(f"{median_ratio(values, lap[name]):.2f}")
                else:
                    cells += ["-", "-"]
            print("| " + " | ".join(cells) + " |")
    rows = choices(order, runs)
    if rows:
        print()
        print("Choices of the factors: the graduations the search reports, the factors chosen, one "
              "plain graduation at them and the choice's time in such graduations:")
        print()
        print("| case | criterion | ms | graduations | h | v | plain ms | "
              "factorisation-equivalents |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for case, impl, ms, c in rows:
            cells = [case, impl, f"{ms:.3f}", f"{c.get('evaluations', float('nan')):.0f}",
                     f"{c.get('h', float('nan')):.4g}", f"{c.get('v', float('nan')):.4g}",
                     f"{c.get('plain_ms', float('nan')):.3f}",
                     f"{c.get('equivalents', float('nan')):.1f}"]
            print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
