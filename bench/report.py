#!/usr/bin/env python3
"""Prints the table of a benchmark run (Google Benchmark JSON with repetitions).

Each case (everything of a benchmark's name but its last part) holds one run per
implementation and repetition. The table gives the median time and operation rate of each
implementation and, for every LAPACK build, the median over the repetitions of the ratio
Kervel time / LAPACK time, the two times taken in the same repetition.
"""
import json
import statistics
import sys

LAPACKS = ("openblas", "reflapack")


def load(path):
    with open(path) as f:
        data = json.load(f)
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
            (b.get("repetition_index", 0), b["real_time"] * scale, b.get("flop/s", 0.0)))
    return data.get("context", {}), [case for _, case in sorted(order)], runs


def median_ratio(mine, theirs):
    t = {r: time for r, time, _ in theirs}
    ratios = [time / t[r] for r, time, _ in mine if r in t and t[r] > 0]
    return statistics.median(ratios) if ratios else float("nan")


def main():
    context, order, runs = load(sys.argv[1])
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


if __name__ == "__main__":
    main()
