"""Every failure: library statuses as exceptions, checks made before the call, library lookup."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kervel
from kervel import _lib
from kervel._errors import solver_error
from conftest import PACKAGE_ROOT

RAW = np.linspace(0.0, 1.0, 9) ** 2
ONES = np.ones(9)


@pytest.mark.parametrize("kwargs, status, line, hint", [
    (dict(values=RAW[:4], weights=ONES[:4], order=2, h=1.0), 11,
     "rc=11.  Order must be less than number of elements.", "order 2 needs at least 5 values"),
    (dict(values=RAW, weights=ONES, order=0, h=1.0), 12,
     "rc=12.  Order must be 1, 2, 3, or 4.", "order = 0"),
    (dict(values=RAW, weights=np.r_[ONES[:6], -1.0, ONES[:2]], order=2, h=1.0), 13,
     "rc=13.  One or more of the weights is negative.", "weights[6] = -1.0"),
    (dict(values=RAW, weights=ONES, order=2, h=0.0), 14,
     "rc=14.  The smoothness factor is not positive.", "h = 0.0"),
    (dict(values=RAW, weights=ONES, order=2, h=1.0, l=1.5, standard=RAW,
          standard_weights=ONES), 15,
     "rc=15.  The factor for fit to a table must be in the range [0,1].", "l = 1.5"),
])
def test_argument_statuses_are_value_errors(kwargs, status, line, hint):
    values = kwargs.pop("values")
    weights = kwargs.pop("weights")
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate(values, weights, **kwargs)
    exc = info.value
    assert isinstance(exc, ValueError) and isinstance(exc, kervel.KervelError)
    assert exc.status == status
    assert str(exc).startswith(line) and hint in str(exc)
    assert exc.library_message.startswith(line + "\r\nC Declare:\nint KVSM1(long n, ")


def test_not_positive_definite_is_a_linalg_error():
    # A NaN weight is a missing observation to the package; a NaN rate reaches the library.
    with pytest.raises(kervel.NotPositiveDefiniteError) as info:
        kervel.graduate(RAW, ONES, h=1.0, rate=np.nan)
    assert isinstance(info.value, np.linalg.LinAlgError)
    assert info.value.status == -21
    assert str(info.value).startswith(
        "rc=-21.  Difference matrix is not positive definite.  Cannot solve.")
    # Every weight zero leaves only the singular penalty.
    with pytest.raises(kervel.NotPositiveDefiniteError):
        kervel.graduate(RAW, np.zeros(9), h=1.0)


@pytest.mark.parametrize("call, message", [
    (lambda: kervel.graduate(RAW, ONES[:8], h=1.0), "weights has shape (8,) but values has "
     "shape (9,)"),
    (lambda: kervel.graduate(RAW.reshape(3, 3), ONES.reshape(3, 3), h=1.0),
     "values must be one-dimensional, got shape (3, 3)"),
    (lambda: kervel.graduate(RAW, ONES, h=1.0, l=0.5, standard=RAW),
     "so standard_weights must be given"),
    (lambda: kervel.graduate(RAW, ONES, h=1.0, l=0.5), "standard and standard_weights must"),
    (lambda: kervel.graduate(RAW, ONES, h=1.0, l=np.nan), "standard and standard_weights must"),
    (lambda: kervel.graduate(RAW, ONES, h=1.0, standard=RAW, standard_weights=ONES),
     "used only when l is not 0"),
    (lambda: kervel.graduate(RAW, ONES, h=1.0, l=0.5, standard=RAW[:5], standard_weights=ONES),
     "standard has shape (5,) but values has shape (9,)"),
    (lambda: kervel.graduate(RAW, ONES, h="gcv", l=0.5, standard=RAW, standard_weights=ONES),
     "only for l = 0"),
    (lambda: kervel.graduate(RAW, ONES, h="auto"), "positive number or one of 'reml', 'gcv'"),
    (lambda: kervel.graduate(["a", "b"], [1, 1], h=1.0), "values cannot be read"),
    (lambda: kervel.graduate(RAW, ONES, order=2**31, h=1.0), "does not fit in a 32-bit"),
    (lambda: kervel.solve(np.eye(3), np.ones(4)), "b has shape (4,) but a has shape (3, 3)"),
    (lambda: kervel.solve(np.ones((2, 3)), np.ones(2)), "a must be a square matrix"),
    (lambda: kervel.solve(np.eye(2), np.ones(2), transpose=2), "transpose must be"),
])
def test_checks_before_the_call(call, message):
    with pytest.raises(ValueError) as info:
        call()
    assert message in str(info.value)
    assert not isinstance(info.value, kervel.KervelError)


def test_solver_codes():
    with pytest.raises(kervel.SingularMatrixError) as info:
        kervel.solve([[1.0, 0.0], [0.0, 0.0]], [1.0, 1.0])
    assert isinstance(info.value, np.linalg.LinAlgError) and info.value.status == -1
    assert "row" in str(info.value)
    # A zero column of a is a zero row of its transpose.
    with pytest.raises(kervel.SingularMatrixError, match="column"):
        kervel.solve([[1.0, 0.0], [2.0, 0.0]], [1.0, 1.0], transpose=True)
    kervel.solve([[1.0, 0.0], [2.0, 0.0]], [1.0, 1.0])  # no zero row: solved, large residual
    # The flag that the package never passes, straight from the library.
    x = np.zeros(2)
    a = np.eye(2)
    b = np.ones(2)
    p = _lib.pointer
    code = _lib.entry("SolvEq")(2, p(a), p(b), p(x), 2)
    exc = solver_error(code, False)
    assert isinstance(exc, kervel.KervelArgumentError) and exc.status == -9
    for code in (-11.0, -12.0, -13.0):
        exc = solver_error(code, False)
        assert isinstance(exc, kervel.KervelMemoryError) and isinstance(exc, MemoryError)
        assert exc.status == int(code)


_MEMORY_PROBE = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import kervel

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    what, margin = sys.argv[1], int(sys.argv[2]) << 20
    if what == "graduate":
        n = 4000000
        raw = np.ones(n); weight = np.ones(n)
        call = lambda: kervel.graduate(raw, weight, order=4, h=1.0)
    else:
        n = 2000
        a = np.eye(n); b = np.ones(n)
        call = lambda: kervel.solve(a, b)
    kervel.graduate(np.arange(9.0), np.ones(9), h=1.0)  # load the library first
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + margin, resource.RLIM_INFINITY))
    try:
        call()
        print("no failure")
    except kervel.KervelMemoryError as exc:
        print(exc.status, isinstance(exc, MemoryError), str(exc).splitlines()[0])
""")


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs /proc and RLIMIT_AS")
@pytest.mark.parametrize("what, margin, expected", [
    # n = 4e6: the result takes 32 MB, the band of order 4 160 MB, the right-hand side 32 MB
    # (the graduation solves in its band: nothing more).
    ("graduate", 32 + 80, "-2 True rc=-2.  Program cannot allocate sufficient space."),
    ("graduate", 32 + 160 + 16, "-3 True rc=-3.  Program cannot allocate sufficient space."),
    # n = 2000: the work copy of the matrix takes 32 MB.
    ("solve", 16, "-12 True SolvEq returned -12"),
])
def test_exhausted_storage_is_a_memory_error(what, margin, expected):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    proc = subprocess.run([sys.executable, "-c", _MEMORY_PROBE, what, str(margin)], env=env,
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith(expected), proc.stdout


def _import_in_subprocess(env_library, cwd, package_dir):
    env = {k: v for k, v in os.environ.items() if k != "KERVEL_LIBRARY"}
    if env_library is not None:
        env["KERVEL_LIBRARY"] = env_library
    env["PYTHONPATH"] = str(package_dir)
    code = "import kervel\nkervel.graduate([1, 2, 3, 4, 5], [1] * 5, h=1.0)\n"
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def test_library_lookup_errors_name_where_they_looked(tmp_path):
    proc = _import_in_subprocess(str(tmp_path / "nowhere.so"), tmp_path, PACKAGE_ROOT)
    assert proc.returncode != 0
    assert "KERVEL_LIBRARY names %s, which is not a file" % (tmp_path / "nowhere.so") \
        in proc.stderr
    # A copy of the package with no library beside it and no build tree above it.
    copy = tmp_path / "a" / "b" / "c"
    copy.mkdir(parents=True)
    subprocess.run(["cp", "-r", str(PACKAGE_ROOT / "kervel"), str(copy)], check=True)
    (copy / "kervel" / "VERSION").write_text("9.9.9\n")
    proc = _import_in_subprocess(None, tmp_path, copy)
    assert proc.returncode != 0
    assert "the Kervel library was not found" in proc.stderr
    assert str(copy / "kervel" / "libKervel.so") in proc.stderr
    assert "build/src" not in proc.stderr  # an installed package has no build tree
    # In a checkout (the public header marks it) the build tree is searched too.
    (tmp_path / "a" / "include").mkdir()
    (tmp_path / "a" / "include" / "kervel.h").write_text("")
    proc = _import_in_subprocess(None, tmp_path, copy)
    assert str(tmp_path / "a" / "build" / "src" / "libKervel.so") in proc.stderr


def test_library_next_to_the_package_is_found(tmp_path):
    library = os.environ.get("KERVEL_LIBRARY") or str(
        next(p for p in _lib.candidates() if p.is_file()))
    copy = tmp_path / "a" / "b" / "c"
    copy.mkdir(parents=True)
    subprocess.run(["cp", "-r", str(PACKAGE_ROOT / "kervel"), str(copy)], check=True)
    subprocess.run(["cp", library, str(copy / "kervel")], check=True)
    (copy / "kervel" / "VERSION").write_text("9.9.9\n")
    proc = _import_in_subprocess(None, tmp_path, copy)
    assert proc.returncode == 0, proc.stderr
