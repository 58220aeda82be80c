"""The cost of one call: graduate and graduate2d at everyday sizes, with and without reading se.

Each case is timed by timeit in many short runs of a loop of calls; prints the median and the
best time per call in microseconds. The machine's other work only ever adds time, and comes in
bursts that the median of many short runs steps over. "+ se" reads result.se after the call,
which computes the standard errors and the exact statistics. The first rows are a 10-value
graduate and, beneath it, the same KVSM1 call made through ctypes with every argument made
beforehand, as the package's short calls make it (the entry point without declared parameters,
so that ctypes converts none): what no front end can go below (the library's work and ctypes'
passing of its twelve arguments). --compare DIR loads the package in DIR (another checkout's
bindings/python) beside this one and times both in alternate runs, so that a burst of other
work falls on both alike.

    PYTHONPATH=bindings/python KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_calls.py [--repeat 25] [--seconds 0.05] \\
        [--compare ../other/bindings/python]
"""

import argparse
import importlib.util
import os
import statistics
import sys
import timeit

import numpy as np

import kervel


def cases(package):
    rng = np.random.default_rng(20240601)

    def series(n):
        ages = np.linspace(0.0, 1.0, n)
        return np.exp(3.0 * ages) + rng.normal(scale=0.3, size=n), rng.uniform(0.5, 2.0, n)

    x100, w100 = series(100)
    x1000, w1000 = series(1000)
    table = np.exp(np.add.outer(np.linspace(0, 2, 20), np.linspace(0, 1, 20))) \
        + rng.normal(scale=0.1, size=(20, 20))
    twt = rng.uniform(0.5, 2.0, size=(20, 20))
    x10, w10 = series(10)
    graduate, graduate2d = package.graduate, package.graduate2d
    return [
        ("graduate, n = 10", lambda: graduate(x10, w10, h=5.0)),
        ("  KVSM1 alone, n = 10", ctypes_call(package, x10, w10, 5.0)),
        ("graduate, n = 100", lambda: graduate(x100, w100, h=50.0)),
        ("graduate, n = 100, + se", lambda: graduate(x100, w100, h=50.0).se),
        ("graduate, n = 100, no weights", lambda: graduate(x100, h=50.0)),
        ("graduate, n = 1000", lambda: graduate(x1000, w1000, h=50.0)),
        ("graduate, n = 1000, + se", lambda: graduate(x1000, w1000, h=50.0).se),
        ("graduate2d, 20 x 20", lambda: graduate2d(table, twt, h=(5.0, 5.0))),
        ("graduate2d, 20 x 20, + se", lambda: graduate2d(table, twt, h=(5.0, 5.0)).se),
    ]


def ctypes_call(package, raw, weight, h):
    """KVSM1 on raw and weight through the package's loaded library, its arguments (the
    pointers, the output arrays, the message buffer) made once: through the entry point without
    declared parameters where the package has one, else through its declared prototype."""
    import ctypes

    lib = sys.modules[package.__name__ + "._lib"]
    msg = ctypes.create_string_buffer(256)
    if hasattr(lib, "untyped_entry"):
        function = lib.untyped_entry("KVSM1")
        grad, stat = (ctypes.c_double * raw.size)(), (ctypes.c_double * 5)()
        args = (raw.size, 2, ctypes.c_double(h), ctypes.c_double(0.0), ctypes.c_double(0.0),
                raw.tobytes(), weight.tobytes(), grad, stat, None, None, msg)
        return lambda: function(*args)
    function = lib.entry("KVSM1")
    grad, stat = np.empty(raw.size), np.empty(5)
    at = ctypes.c_double.from_buffer
    args = (raw.size, 2, h, 0.0, 0.0, at(raw), at(weight), at(grad), at(stat), None, None, msg)
    return lambda: function(*args)


def other_package(folder):
    """The kervel package in folder, imported under another name beside this one."""
    init = os.path.join(folder, "kervel", "__init__.py")
    if not os.path.isfile(init):
        sys.exit("--compare: no kervel package in %s" % folder)
    found = importlib.util.spec_from_file_location(
        "kervel_compared", init, submodule_search_locations=[os.path.dirname(init)])
    package = importlib.util.module_from_spec(found)
    sys.modules[found.name] = package
    found.loader.exec_module(package)
    return package


def timings(functions, repeat, seconds):
    """For each function, the microseconds per call of repeat runs of about seconds each; the
    functions take turns, run by run."""
    timers = [timeit.Timer(f) for f in functions]
    numbers = [max(1, int(seconds / max(min(t.repeat(repeat=5, number=1)), 1e-7)))
               for t in timers]
    times = [[] for _ in functions]
    for _ in range(repeat):
        for timer, number, out in zip(timers, numbers, times):
            out.append(timer.timeit(number=number) / number * 1e6)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=25)
    parser.add_argument("--seconds", type=float, default=0.05,
                        help="about how long each run of a case takes")
    parser.add_argument("--compare", metavar="DIR",
                        help="another checkout's bindings/python, timed alternately")
    args = parser.parse_args()
    packages = [kervel] + ([other_package(args.compare)] if args.compare else [])
    print("load average %.2f %.2f %.2f on %d processors" % (os.getloadavg() + (os.cpu_count(),)))
    print("%-32s %10s %10s%s" % ("us per call", "median", "best",
                                 "  compared: median, best" if args.compare else ""))
    for row in zip(*(cases(p) for p in packages)):
        times = timings([function for _, function in row], args.repeat, args.seconds)
        line = "%-32s" % row[0][0]
        for one in times:
            line += " %10.2f %10.2f" % (statistics.median(one), min(one))
        print(line)


if __name__ == "__main__":
    main()
