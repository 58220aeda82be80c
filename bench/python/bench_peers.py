"""The library's graduation at a fixed factor against what a user would write instead.

For each problem the system A = W + h Ph (a table: W + h Ph + v Pv) is assembled here with
scipy.sparse, the penalties being D'D of the difference operator of the order (in a table the
Kronecker sums I (x) Dh'Dh along each row and Dv'Dv (x) I down each column, the table stored row
by row as the library stores it), and solved for b = W y by

  - scipy.linalg.solveh_banded on the upper band of A (LAPACK's pbsv through OpenBLAS, which
    OPENBLAS_NUM_THREADS=1 holds to one thread; scipy copies the band at every call), as called
    by default and with check_finite=False (no pass over the band for infinities and NaNs);
  - scipy.sparse.linalg.spsolve on A in CSC form (SuperLU);
  - when R and its Matrix package are installed, CHOLMOD through Matrix (bench/r/bench_peers.R,
    one R process serving the calls, which assembles A itself from the same data):
    solve(A, b) with CHOLMOD's own choice of factor, and Cholesky(A, super = TRUE) + solve,
    each on a copy of A without a stored factor;

and by the library's KVSM1 or KVSM2 through ctypes, each call into fresh output arrays (for the
tables also KVSM2T with --threads threads, whose values must be the single call's bit for bit,
and its time against each peer's). The
runs take turns within every repetition (the R calls included), and a run that is shorter than
--seconds repeats its call in a loop and reports the time per call. Prints the median time per
call of each run, its ratio to the library's median (library / peer: below 1 the library is
faster), the peer's largest difference from the library's values relative to their largest
magnitude (a wrong assembly shows here; required to be at most 1e-8), and the time of
assembling the band or the sparse matrix, which the peer's times leave out.

    OPENBLAS_NUM_THREADS=1 KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_peers.py [--repeat 7] [--seconds 0.02] [--quick]
        [--no-r] [--no-spsolve]

--quick: the 1-D rows up to n = 10^5 and the 2-D rows at 100 x 100 (a check of the script).
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from math import comb

import numpy as np
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg

DOUBLE_P = ctypes.POINTER(ctypes.c_double)
TOLERANCE = 1e-8
HERE = os.path.dirname(os.path.abspath(__file__))


def load_library():
    path = os.environ.get("KERVEL_LIBRARY")
    if not path:
        path = os.path.join(HERE, "..", "..", "build", "src", "libKervel.so")
    lib = ctypes.CDLL(path)
    d, i = ctypes.c_double, ctypes.c_int32
    lib.KVSM1.argtypes = [i, i, d, d, d, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P,
                          DOUBLE_P, ctypes.c_char_p]
    lib.KVSM1.restype = i
    lib.KVSM2.argtypes = [i, i, i, i, d, d, d, d, d, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P,
                          DOUBLE_P, DOUBLE_P, ctypes.c_char_p]
    lib.KVSM2.restype = i
    if hasattr(lib, "KVSM2T"):
        lib.KVSM2T.argtypes = lib.KVSM2.argtypes + [i]
        lib.KVSM2T.restype = i
    return lib


def pointer(array):
    return array.ctypes.data_as(DOUBLE_P)


def penalty(n, order):
    """D'D for the plain difference operator D of the order on n values (sparse, n x n)."""
    coefficients = [(-1.0) ** (order - k) * comb(order, k) for k in range(order + 1)]
    d = scipy.sparse.diags(coefficients, list(range(order + 1)), shape=(n - order, n))
    return (d.T @ d).tocsr()


def system(p):
    """A = W + h Ph (+ v Pv) of problem p, CSC."""
    row, col = p["row"], p["col"]
    a = scipy.sparse.diags(p["weight"]) + p["h"] * scipy.sparse.kron(
        scipy.sparse.identity(row), penalty(col, p["horder"]))
    if row > 1:
        a = a + p["v"] * scipy.sparse.kron(penalty(row, p["vorder"]), scipy.sparse.identity(col))
    return a.tocsc()


def upper_band(a, width):
    """The upper band of the symmetric a in LAPACK's form: ab[width + i - j, j] = a[i, j]."""
    n = a.shape[0]
    ab = np.zeros((width + 1, n))
    csr = a.tocsr()
    for k in range(width + 1):
        ab[width - k, k:] = csr.diagonal(k)
    return ab


def library_call(lib, p, threads=1):
    """The library's graduation of p into fresh arrays (a table with threads > 1: KVSM2T with
    that many threads); returns its values."""
    msg = ctypes.create_string_buffer(512)
    raw, weight = p["raw"], p["weight"]

    def call():
        grad, stat = np.empty(raw.size), np.empty(5)
        if p["row"] == 1:
            status = lib.KVSM1(raw.size, p["horder"], p["h"], 0.0, 0.0, pointer(raw),
                               pointer(weight), pointer(grad), pointer(stat), None, None, msg)
        elif threads > 1:
            status = lib.KVSM2T(p["row"], p["col"], p["horder"], p["vorder"], p["h"], p["v"],
                                0.0, 0.0, 0.0, pointer(raw), pointer(weight), pointer(grad),
                                pointer(stat), None, None, msg, threads)
        else:
            status = lib.KVSM2(p["row"], p["col"], p["horder"], p["vorder"], p["h"], p["v"],
                               0.0, 0.0, 0.0, pointer(raw), pointer(weight), pointer(grad),
                               pointer(stat), None, None, msg)
        assert status == 0, msg.value
        return grad
    return call


class RServer:
    """One R process running bench/r/bench_peers.R --serve: assembles each problem from the
    data file it is sent and times its CHOLMOD calls on request."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["Rscript", os.path.join(HERE, "..", "r", "bench_peers.R"), "--serve"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.ask("hello")

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer or answer[0] != "ok":
            raise RuntimeError("R answered %r to %r" % (answer, line))
        return answer[1:]

    def load(self, path, p):
        return float(self.ask("load %s %d %d %d %d %r %r" % (
            path, p["row"], p["col"], p["horder"], p["vorder"], p["h"], p["v"]))[0])

    def run(self, method, count):
        return float(self.ask("run %s %d" % (method, count))[0])

    def solution(self, path, n):
        self.ask("save %s" % path)
        return np.fromfile(path, dtype=np.float64, count=n)

    def close(self):
        try:
            self.ask("quit")
        except (RuntimeError, OSError):
            pass
        self.process.wait()


def r_available():
    if shutil.which("Rscript") is None:
        return "R is not installed (no Rscript)"
    check = subprocess.run(["Rscript", "-e", "library(Matrix)"], capture_output=True)
    if check.returncode != 0:
        return "R's Matrix package is not installed"
    return None


def problems(quick):
    rng = np.random.default_rng(20240601)
    out = []
    for n in (10 ** 3, 10 ** 4, 10 ** 5) + (() if quick else (10 ** 6,)):
        ages = np.linspace(0.0, 1.0, n)
        out.append(dict(name="1-D n = %d, order 2, h = 1e3" % n, row=1, col=n, horder=2,
                        vorder=0, h=1e3, v=0.0,
                        raw=np.exp(3.0 * ages) + rng.normal(scale=0.3, size=n),
                        weight=rng.uniform(0.5, 2.0, n)))
    side = 100 if quick else 200
    for order in (2, 3):
        surface = np.exp(np.add.outer(np.linspace(0, 2, side), np.linspace(0, 1, side)))
        out.append(dict(name="2-D %d x %d, orders (%d, %d), h = 50, v = 20"
                        % (side, side, order, order), row=side, col=side, horder=order,
                        vorder=order, h=50.0, v=20.0,
                        raw=(surface + rng.normal(scale=0.1, size=surface.shape)).ravel(),
                        weight=rng.uniform(0.5, 2.0, side * side)))
    return out


def calibrate(call, seconds):
    """Calls per timed run so that a run lasts about `seconds`."""
    start = time.perf_counter()
    call()
    once = time.perf_counter() - start
    return max(1, int(seconds / max(once, 1e-9)))


def timed_python(call, count):
    start = time.perf_counter()
    for _ in range(count):
        result = call()
    return (time.perf_counter() - start) / count, result


def relative_difference(x, reference):
    return float(np.abs(np.asarray(x).ravel() - reference).max() / np.abs(reference).max())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=0.02)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--no-r", action="store_true")
    parser.add_argument("--no-spsolve", action="store_true")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)),
                        help="threads of the KVSM2T row (default: the cores this process may "
                        "use; 1 leaves the row out)")
    args = parser.parse_args()
    lib = load_library()
    threads = args.threads if hasattr(lib, "KVSM2T") else 1
    why_not = "left out (--no-r)" if args.no_r else r_available()
    if why_not:
        print("CHOLMOD through R's Matrix: %s; its rows are left out" % why_not)
    r = None if why_not else RServer()
    scratch = tempfile.mkdtemp(prefix="kervel-peers-")
    print("OPENBLAS_NUM_THREADS=%s, %d interleaved repetitions, medians per call"
          % (os.environ.get("OPENBLAS_NUM_THREADS", "unset"), args.repeat))
    print()
    more = " | %d threads / peer" % threads if threads > 1 else ""
    print("| problem | run | ms | library / peer%s | max rel. difference | assembly ms |" % more)
    print("|---|---|---:|---:|---:|---:%s|" % ("|---:" if more else ""))
    failures = []
    try:
        for p in problems(args.quick):
            start = time.perf_counter()
            a = system(p)
            sparse_ms = (time.perf_counter() - start) * 1e3
            width = p["horder"] if p["row"] == 1 else p["col"] * p["vorder"]
            start = time.perf_counter()
            ab = upper_band(a, width)
            band_ms = sparse_ms + (time.perf_counter() - start) * 1e3
            raw, weight = p["raw"], p["weight"]
            runs = [("library (%s)" % ("KVSM1" if p["row"] == 1 else "KVSM2"),
                     library_call(lib, p), None),
                    ("scipy solveh_banded", lambda: scipy.linalg.solveh_banded(ab, weight * raw),
                     band_ms),
                    ("scipy solveh_banded, check_finite=False",
                     lambda: scipy.linalg.solveh_banded(ab, weight * raw, check_finite=False),
                     band_ms)]
            if not args.no_spsolve:
                runs.append(("scipy sparse spsolve",
                             lambda: scipy.sparse.linalg.spsolve(a, weight * raw), sparse_ms))
            threaded = threads > 1 and p["row"] > 1
            if threaded:
                runs.append(("library (KVSM2T, %d threads)" % threads,
                             library_call(lib, p, threads), None))
            r_runs = []
            if r is not None:
                data = os.path.join(scratch, "problem.bin")
                np.concatenate([raw, weight]).tofile(data)
                r_ms = r.load(data, p) * 1e3
                r_runs = [("CHOLMOD solve(A, b)", "solve", r_ms),
                          ("CHOLMOD Cholesky(super = TRUE)", "super", r_ms)]
            counts = [calibrate(call, args.seconds) for _, call, _ in runs]
            counts += [max(1, int(args.seconds / max(r.run(m, 1), 1e-9))) for _, m, _ in r_runs]
            times = [[] for _ in runs + r_runs]
            results = [None] * len(runs)
            for _ in range(args.repeat):
                for k, (_, call, _) in enumerate(runs):
                    seconds, results[k] = timed_python(call, counts[k])
                    times[k].append(seconds)
                for k, (_, method, _) in enumerate(r_runs):
                    times[len(runs) + k].append(r.run(method, counts[len(runs) + k]))
            mine = results[0]
            for k, (name, _, _) in enumerate(r_runs):
                r.run(r_runs[k][1], 1)
                results.append(r.solution(os.path.join(scratch, "x.bin"), raw.size))
            library_ms = statistics.median(times[0]) * 1e3
            team = len(runs) - 1 if threaded else None
            team_ms = statistics.median(times[team]) * 1e3 if threaded else None
            for k, (name, _, assembly) in enumerate(runs + r_runs):
                ms = statistics.median(times[k]) * 1e3
                extra = ""
                if more:
                    extra = " | %.2f" % (team_ms / ms) if threaded and k != team else " | -"
                if k == 0:
                    print("| %s | %s | %.3f | 1%s | - | - |" % (p["name"], name, ms, extra))
                    continue
                diff = relative_difference(results[k], mine)
                if k == team:
                    # The team's values are the single call's, bit for bit.
                    if not np.array_equal(results[k].view(np.uint64), mine.view(np.uint64)):
                        failures.append("%s, %s: not the bits of one thread" % (p["name"], name))
                    print("| %s | %s | %.3f | %.2f%s | %.1e | - |"
                          % (p["name"], name, ms, library_ms / ms, extra, diff))
                    continue
                if not diff <= TOLERANCE:
                    failures.append("%s, %s: %.2e" % (p["name"], name, diff))
                print("| %s | %s | %.3f | %.2f%s | %.1e | %.1f |"
                      % (p["name"], name, ms, library_ms / ms, extra, diff, assembly))
            a = ab = None  # the next problem's matrices need the room
    finally:
        if r is not None:
            r.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print()
    if failures:
        print("FAILED: the peer's values differ from the library's by more than %g relative: %s"
              % (TOLERANCE, "; ".join(failures)))
        sys.exit(1)
    print("Every peer's values agree with the library's to %g relative." % TOLERANCE)


if __name__ == "__main__":
    main()
