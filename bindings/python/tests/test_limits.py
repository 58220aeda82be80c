"""Rates and limits from the library's KVLIM: the package's and the command line's are its very
doubles; the status codes of the statistics and of KVLIM as exception classes; and hints that
describe any input, infinite and NaN ones included."""

import csv
import ctypes
import math
from statistics import NormalDist

import numpy as np
import pytest

import kervel
from kervel import _abi, _criteria, _errors, _lib
from conftest import DENMARK_DEATHS, DENMARK_EXPOSURE, SWEDEN, read_matrix, read_mortality


def kvlim(family, grad, se, level):
    """KVLIM called here through plain ctypes: (status, value, lower, upper)."""
    grad = np.ascontiguousarray(grad, dtype=np.float64)
    se = np.ascontiguousarray(se, dtype=np.float64)
    out = [np.full(grad.shape, -1.5) for _ in range(3)]
    ptr = ctypes.POINTER(ctypes.c_double)
    status = _lib.entry("KVLIM")(grad.size, family, level,
                                 *(a.ctypes.data_as(ptr) for a in (grad, se, *out)))
    return (status, *out)


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("level", [0.95, 0.9, 0.99, 0.5])
def test_poisson_rates_and_limits_are_kvlim_bits(level):
    _, deaths, exposure = read_mortality(SWEDEN)
    p = kervel.graduate_poisson(deaths, exposure, h="reml", extend=(0, 10), level=level)
    status, rates, lower, upper = kvlim(1, p.log_rates, p.se, level)
    assert status == 0
    assert same_bits(p.rates, rates) and same_bits(p.lower, lower) and same_bits(p.upper, upper)
    # and they are the rates and limits, to the rounding of two exponentials and a quantile
    z = NormalDist().inv_cdf(0.5 + level / 2)
    assert np.allclose(p.rates, np.exp(p.log_rates), rtol=4e-16, atol=0)
    assert np.allclose(p.lower, np.exp(p.log_rates - z * p.se), rtol=1e-14, atol=0)
    assert np.allclose(p.upper, np.exp(p.log_rates + z * p.se), rtol=1e-14, atol=0)
    assert np.all((p.lower < p.rates) & (p.rates < p.upper))


def test_poisson_table_rates_and_limits_are_kvlim_bits():
    d = np.ascontiguousarray(read_matrix(DENMARK_DEATHS)[:20, :15])
    e = np.ascontiguousarray(read_matrix(DENMARK_EXPOSURE)[:20, :15])
    p = kervel.graduate_poisson2d(d, e, h=(100.0, 30.0), extend=((0, 3), (0, 2)))
    status, rates, lower, upper = kvlim(1, p.log_rates, p.se, 0.95)
    assert status == 0 and p.rates.shape == (23, 17)
    assert same_bits(p.rates, rates) and same_bits(p.lower, lower) and same_bits(p.upper, upper)


def test_gaussian_limits_are_kvlim_bits_and_grad_minus_z_se():
    _, deaths, exposure = read_mortality(SWEDEN)
    g = kervel.graduate(deaths / exposure, exposure, h=3e4)
    lower, upper = g.limits()
    status, value, want_lower, want_upper = kvlim(0, g.values, g.se, 0.95)
    assert status == 0 and same_bits(value, g.values)
    assert same_bits(lower, want_lower) and same_bits(upper, want_upper)
    # z is the library's, and the limits are formed as values -/+ z*se in plain doubles
    _, _, _, (z,) = kvlim(0, [0.0], [1.0], 0.95)
    assert abs(z - 1.959963984540054) < 1e-15
    assert same_bits(lower, g.values - z * g.se) and same_bits(upper, g.values + z * g.se)
    wide = g.limits(0.99)
    assert np.all(wide[0] < lower) and np.all(upper < wide[1])
    # no standard errors with a standard table, so no limits
    std = kervel.graduate(deaths / exposure, exposure, h=3e4, l=0.5, standard=g.values,
                          standard_weights=exposure)
    assert std.limits() is None


def test_the_command_line_writes_the_packages_rates_and_limits(cli, tmp_path):
    _, deaths, exposure = read_mortality(SWEDEN)
    for args, name, want in (
            (("--poisson",), "p.csv",
             kervel.graduate_poisson(deaths, exposure, h="reml", extend=(0, 5))),
            (("--model", "gaussian"), "g.csv",
             kervel.graduate(deaths / exposure, exposure, h="reml", extend=(0, 5)))):
        code, _, err = cli("graduate", SWEDEN, "--label", "age", "--deaths", "deaths",
                           "--exposure", "exposure", "--h", "reml", "--extend-to", "105",
                           *args, "--out", name)
        assert code == 0, err
        with open(tmp_path / name, newline="") as f:
            rows = list(csv.reader(f))[1:]
        columns = [np.array([float(r[k]) for r in rows]) for k in (-4, -2, -1)]
        if args == ("--poisson",):
            values, (lower, upper) = want.rates, (want.lower, want.upper)
        else:
            values, (lower, upper) = want.values, want.limits(0.95)
        assert same_bits(columns[0], values), name
        assert same_bits(columns[1], lower) and same_bits(columns[2], upper), name


def test_limits_refuse_what_kvlim_refuses():
    with pytest.raises(ValueError, match="strictly between 0 and 1"):
        _criteria.limits("gauss", [1.0], [0.1], 1.0)
    with pytest.raises(ValueError, match="strictly between 0 and 1"):
        kervel.graduate_poisson(np.ones(9), np.full(9, 10.0), h=1.0, level=float("nan"))
    with pytest.raises(kervel.NonFiniteInputError, match=r"standard error -0.5 at \[1\]"):
        _criteria.limits("poisson", [1.0, 2.0], [0.1, -0.5], 0.95)
    with pytest.raises(kervel.NonFiniteInputError, match=r"value inf"):
        _criteria.limits("gauss", [1.0, math.inf], [0.1, 0.5], 0.95)
    # KVLIM's own order of checks and its refusals, which write nothing
    for args, status in (((-1, 0, 0.95), -1), ((2, 2, 0.95), 27), ((2, 1, 0.0), 26),
                         ((2, 0, math.nan), 26)):
        n, family, level = args
        grad = np.array([1.0, 2.0])
        out = [np.full(2, 7.0) for _ in range(3)]
        ptr = ctypes.POINTER(ctypes.c_double)
        got = _lib.entry("KVLIM")(n, family, level,
                                  *(a.ctypes.data_as(ptr) for a in (grad, grad, *out)))
        assert got == status and all(np.all(o == 7.0) for o in out)


@pytest.mark.parametrize("status, cls, also", [
    (22, kervel.NonFiniteInputError, (kervel.KervelArgumentError, ValueError)),
    (23, kervel.NoDeathsError, (kervel.KervelArgumentError, kervel.NotConvergedError)),
    (24, kervel.KervelArgumentError, (ValueError,)),
    (25, kervel.KervelArgumentError, (ValueError,)),
    (26, kervel.KervelArgumentError, (ValueError,)),
    (27, kervel.KervelArgumentError, (ValueError,)),
    (-22, kervel.NotConvergedError, (kervel.EstimationError, ArithmeticError)),
    (-23, kervel.IllConditionedError, (kervel.EstimationError, ArithmeticError)),
    (-24, kervel.NoDispersionError, (kervel.EstimationError, ArithmeticError)),
])
def test_new_statuses_have_their_classes(status, cls, also):
    exc = _errors.graduation_error(status, "rc=%d.  text\r\nC Declare: ..." % status, "why")
    assert type(exc) is cls and isinstance(exc, also) and isinstance(exc, kervel.KervelError)
    # The facts, then what to do about the status.
    hint = _abi.HINTS.get(status)
    assert exc.status == status and str(exc) == "rc=%d.  text (why%s)" % (
        status, "; " + hint if hint else "")


def test_the_new_statuses_from_the_library():
    with pytest.raises(kervel.NonFiniteInputError, match=r"deaths\[3\] = inf"):
        d = np.full(12, 5.0)
        d[3] = math.inf
        kervel.graduate_poisson(d, np.full(12, 100.0), h=10.0, extend=(2, 0))
    with pytest.raises(kervel.NonFiniteInputError, match=r"weights\[1, 2\] = inf"):
        w = np.ones((7, 7))
        w[1, 2] = math.inf
        kervel.graduate2d(np.ones((7, 7)), w, h=(1.0, 1.0), extend=((1, 0), (0, 1)))
    with pytest.raises(kervel.NotConvergedError, match="deaths at 1 exposed positions"):
        kervel.graduate_poisson(np.r_[3.0, np.zeros(11)], np.full(12, 100.0), h=10.0)


def test_hints_describe_any_input_without_failing():
    """Every status's hint is text for arrays holding infinities and NaNs, in one and two
    dimensions: a count that is infinite must not turn NotConvergedError into OverflowError."""
    vector = (np.array([1.0, math.inf, math.nan, -math.inf, 2.0]),
              np.array([1.0, 2.0, math.inf, math.nan, -1.0]))
    table = (vector[0].reshape(1, 5).repeat(3, axis=0), vector[1].reshape(1, 5).repeat(3, axis=0))
    for family in ("gauss", "poisson"):
        for (y, wt), orders, factors in ((vector, (2,), (math.inf,)),
                                         (table, (2, 3), (1.0, math.nan))):
            for status in (11, 12, 13, 19, 20, 22, 23, 24, 25, -21, -22, -23, -24, -41, 99):
                for crit in (0, 1):
                    hint = _criteria._facts(status, family, orders, crit, factors, (0.0, 0.0),
                                           math.nan, y, wt)
                    assert isinstance(hint, str)
    y = np.array([math.inf, 3.0, 2.0])
    assert _criteria._facts(-22, "poisson", (2,), 0, (1.0,), (0.0,), 0.0, y,
                           np.ones(3)) == "inf deaths in all"
    assert _criteria._facts(-22, "poisson", (2,), 0, (1.0,), (0.0,), 0.0, np.array(
        [1e308, 1e308, 2.0]), np.ones(3)) == "inf deaths in all"
    assert _criteria._facts(22, "gauss", (2,), 0, (1.0,), (math.nan,), 0.0, np.ones(3),
                           np.ones(3)) == "rate = nan"
