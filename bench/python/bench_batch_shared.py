"""Many series on one weight pattern: the library's batch against a precomputed hat matrix.

When every series of a batch has the same weights, the graduation is one linear map: with
A = W + h D'D, the graduated values are H y with the hat matrix H = A^-1 W, and a host that knows
this can precompute H once and graduate all series with one matrix product. This compares, on
10 000 series of 100 values (order 2, a fixed h, one thread):

  - numpy: G = Y @ H.T with H precomputed (the product alone is timed), OpenBLAS held to one
    thread through OPENBLAS_NUM_THREADS=1;
  - KVSM1N with the weight row repeated for every series (the library finds that the rows are
    equal and factors the matrix once);
  - KVSM1NW, which takes the one weight row itself;
  - KVSM1N on weights that differ from series to series (every matrix factored).

The library's calls also give each series' statistics, and every value is the one KVSM1 gives
that series alone, which the benchmark checks for a sample of series; the hat-matrix product is
checked against them to a relative 1e-9. Each call writes into fresh output arrays, as the
product does. Prints the best and the median of the repetitions (the machine's other work only
ever adds time) and each run's median against numpy's.

    OPENBLAS_NUM_THREADS=1 KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_batch_shared.py [--series 10000] [--length 100]
"""

import argparse
import ctypes
import os
import statistics
import time

import numpy as np

DOUBLE_P = ctypes.POINTER(ctypes.c_double)
INT_P = ctypes.POINTER(ctypes.c_int32)


def load_library():
    path = os.environ.get("KERVEL_LIBRARY")
    if not path:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "build", "src", "libKervel.so")
    lib = ctypes.CDLL(path)
    batch_args = [ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_double,
                  ctypes.c_double, ctypes.c_double, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P,
                  DOUBLE_P, DOUBLE_P, INT_P]
    for name in ("KVSM1N", "KVSM1NW"):
        function = getattr(lib, name)
        function.argtypes = batch_args
        function.restype = ctypes.c_int32
    lib.KVSM1.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_double, ctypes.c_double,
                          ctypes.c_double, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P,
                          DOUBLE_P, ctypes.c_char_p]
    lib.KVSM1.restype = ctypes.c_int32
    return lib


def pointer(array):
    return array.ctypes.data_as(DOUBLE_P)


def batch(function, values, weights, order, h):
    """One batch call into fresh outputs; returns the graduated values."""
    count, n = values.shape
    grad = np.empty((count, n))
    stat = np.empty((count, 5))
    status = np.empty(count, dtype=np.int32)
    failed = function(count, n, order, h, 0.0, 0.0, pointer(values), pointer(weights),
                      pointer(grad), pointer(stat), None, None,
                      status.ctypes.data_as(INT_P))
    assert failed == 0, "%d series failed" % failed
    return grad


def hat_matrix(weights, order, h):
    n = weights.size
    difference = np.diff(np.eye(n), n=order, axis=0)
    system = np.diag(weights) + h * difference.T @ difference
    return np.linalg.solve(system, np.diag(weights))


def timed(function, repeat):
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return times, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--series", type=int, default=10000)
    parser.add_argument("--length", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=21)
    args = parser.parse_args()
    lib = load_library()
    rng = np.random.default_rng(20240601)
    count, n, order, h = args.series, args.length, 2, 50.0
    ages = np.linspace(0.0, 1.0, n)
    values = np.exp(3.0 * ages) + rng.normal(scale=0.3, size=(count, n))
    row = rng.uniform(0.5, 2.0, size=n)
    weights = np.ascontiguousarray(np.broadcast_to(row, (count, n)))
    distinct = rng.uniform(0.5, 2.0, size=(count, n))
    hat = hat_matrix(row, order, h)

    runs = [
        ("numpy Y @ H.T, H precomputed", lambda: values @ hat.T),
        ("KVSM1N, one weight row repeated", lambda: batch(lib.KVSM1N, values, weights, order, h)),
        ("KVSM1NW, one weight row", lambda: batch(lib.KVSM1NW, values, row, order, h)),
        ("KVSM1N, weights of their own", lambda: batch(lib.KVSM1N, values, distinct, order, h)),
    ]
    # Interleaved: every repetition times each run once, in turn.
    times = {name: [] for name, _ in runs}
    results = {}
    for _ in range(args.repeat):
        for name, run in runs:
            seconds, results[name] = timed(run, 1)
            times[name] += seconds

    product = results[runs[0][0]]
    shared = results[runs[1][0]]
    assert np.array_equal(shared.view(np.uint64), results[runs[2][0]].view(np.uint64))
    scale = np.abs(shared).max()
    assert np.abs(product - shared).max() <= 1e-9 * scale, "the hat matrix disagrees"
    msg = ctypes.create_string_buffer(256)
    for k in range(0, count, max(1, count // 16)):
        one, stat = np.empty(n), np.empty(5)
        assert lib.KVSM1(n, order, h, 0.0, 0.0, pointer(values[k]), pointer(row), pointer(one),
                         pointer(stat), None, None, msg) == 0
        assert np.array_equal(one.view(np.uint64), shared[k].view(np.uint64))

    print("%d series of %d values, order %d, h = %g, %d interleaved repetitions"
          % (count, n, order, h, args.repeat))
    reference = statistics.median(times[runs[0][0]])
    for name, _ in runs:
        median = statistics.median(times[name])
        print("%-36s best %7.2f ms  median %7.2f ms  %5.2fx numpy"
              % (name, min(times[name]) * 1e3, median * 1e3, median / reference))


if __name__ == "__main__":
    main()
