"""The cost of one call: graduate and graduate2d at everyday sizes, with and without reading se.

Each case is timed by timeit in many short runs of a loop of calls; prints the median and the
best time per call in microseconds. The machine's other work only ever adds time, and comes in
bursts that the median of many short runs steps over. "+ se" reads result.se after the call,
which computes the standard errors and the exact statistics.

    PYTHONPATH=bindings/python KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_calls.py [--repeat 25] [--seconds 0.05]
"""

import argparse
import os
import statistics
import timeit

import numpy as np

import kervel


def cases():
    rng = np.random.default_rng(20240601)

    def series(n):
        ages = np.linspace(0.0, 1.0, n)
        return np.exp(3.0 * ages) + rng.normal(scale=0.3, size=n), rng.uniform(0.5, 2.0, n)

    x100, w100 = series(100)
    x1000, w1000 = series(1000)
    table = np.exp(np.add.outer(np.linspace(0, 2, 20), np.linspace(0, 1, 20))) \
        + rng.normal(scale=0.1, size=(20, 20))
    twt = rng.uniform(0.5, 2.0, size=(20, 20))
    graduate, graduate2d = kervel.graduate, kervel.graduate2d
    return [
        ("graduate, n = 100", lambda: graduate(x100, w100, h=50.0)),
        ("graduate, n = 100, + se", lambda: graduate(x100, w100, h=50.0).se),
        ("graduate, n = 100, no weights", lambda: graduate(x100, h=50.0)),
        ("graduate, n = 1000", lambda: graduate(x1000, w1000, h=50.0)),
        ("graduate, n = 1000, + se", lambda: graduate(x1000, w1000, h=50.0).se),
        ("graduate2d, 20 x 20", lambda: graduate2d(table, twt, h=(5.0, 5.0))),
        ("graduate2d, 20 x 20, + se", lambda: graduate2d(table, twt, h=(5.0, 5.0)).se),
    ]


def per_call(function, repeat, seconds):
    """The microseconds per call of each of repeat runs of about seconds each."""
    timer = timeit.Timer(function)
    once = min(timer.repeat(repeat=5, number=1))
    number = max(1, int(seconds / max(once, 1e-7)))
    return [t / number * 1e6 for t in timer.repeat(repeat=repeat, number=number)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=25)
    parser.add_argument("--seconds", type=float, default=0.05,
                        help="about how long each run of a case takes")
    args = parser.parse_args()
    print("load average %.2f %.2f %.2f on %d processors" % (os.getloadavg() + (os.cpu_count(),)))
    print("%-32s %10s %10s" % ("us per call", "median", "best"))
    for name, function in cases():
        times = per_call(function, args.repeat, args.seconds)
        print("%-32s %10.2f %10.2f" % (name, statistics.median(times), min(times)))


if __name__ == "__main__":
    main()
