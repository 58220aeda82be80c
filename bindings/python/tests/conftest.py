"""Shared fixtures: the package from this checkout, the data files and a command-line runner."""

import os
import subprocess
import sys
from math import comb
from pathlib import Path

# The dense references solve many small systems: threads only slow them down.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pytest  # noqa: E402

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
REPOSITORY = PACKAGE_ROOT.parents[1]
sys.path.insert(0, str(PACKAGE_ROOT))

SWEDEN = REPOSITORY / "examples" / "data" / "sweden" / "sweden_males_2015_ages60_100.csv"
GOTLAND = REPOSITORY / "examples" / "data" / "sweden" / "gotland_males_2015_ages60_100.csv"
DENMARK_DEATHS = REPOSITORY / "examples" / "data" / "denmark" / "denmark_males_deaths_matrix.csv"
DENMARK_EXPOSURE = (REPOSITORY / "examples" / "data" / "denmark"
                    / "denmark_males_exposure_matrix.csv")
EILERS = REPOSITORY / "tests" / "data" / "eilers_nmr"


def read_mortality(path):
    """(age, deaths, exposure) columns of a bundled one-dimensional file."""
    data = np.genfromtxt(path, delimiter=",", names=True)
    # Fields of a structured array are strided views: copy them into plain arrays.
    return tuple(np.ascontiguousarray(data[k]) for k in ("age", "deaths", "exposure"))


def read_matrix(path):
    """The numbers of a matrix CSV (first column the row labels, first line the column labels)."""
    return np.genfromtxt(path, delimiter=",", skip_header=1)[:, 1:]


def difference_matrix(n, order, rate=0.0):
    """The (n - order) x n modified difference operator, built from binomial coefficients."""
    plain = [(-1) ** (order - k) * comb(order, k) for k in range(order + 1)]
    lower = [(-1) ** (order - 1 - k) * comb(order - 1, k) for k in range(order)] + [0]
    coef = [plain[k] - rate * lower[k] for k in range(order + 1)]
    d = np.zeros((n - order, n))
    for x in range(n - order):
        d[x, x:x + order + 1] = coef
    return d


def dense_graduation(raw, weight, order, h, rate=0.0, l=0.0, std=None, stdwt=None):
    """The graduation and the hat matrix by dense linear algebra."""
    n = len(raw)
    d = difference_matrix(n, order, rate)
    w = np.diag(weight)
    a = (1 - l) * w + h * d.T @ d
    rhs = (1 - l) * weight * raw
    if l != 0:
        a = a + l * np.diag(stdwt)
        rhs = rhs + l * stdwt * std
    grad = np.linalg.solve(a, rhs)
    return grad, d


def dense_penalty_2d(rows, cols, orders, factors, rates=(0.0, 0.0)):
    """h*(I (x) Dh'Dh) + v*(Dv'Dv (x) I) for a table numbered row by row."""
    dh = difference_matrix(cols, orders[0], rates[0])
    dv = difference_matrix(rows, orders[1], rates[1])
    return (factors[0] * np.kron(np.eye(rows), dh.T @ dh)
            + factors[1] * np.kron(dv.T @ dv, np.eye(cols))), dh, dv


@pytest.fixture
def cli(tmp_path):
    """Runs python3 -m kervel with the given arguments in tmp_path: (returncode, stdout, stderr)."""

    def run(*args, cwd=None):
        env = dict(os.environ)
        env["PYTHONPATH"] = str(PACKAGE_ROOT) + os.pathsep + env.get("PYTHONPATH", "")
        env["MPLBACKEND"] = "Agg"
        proc = subprocess.run([sys.executable, "-m", "kervel", *map(str, args)],
                              cwd=cwd or tmp_path, env=env, capture_output=True, text=True,
                              timeout=600)
        return proc.returncode, proc.stdout, proc.stderr

    return run
