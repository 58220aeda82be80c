"""What the package refuses before any library call, because it cannot be read correctly:
infinite numbers among the data, factors that are not finite, and labels that are duplicated
or place no position. Each refusal is a ValueError that names the argument and the position (or the
label), says what to do, and lets no numpy warning escape; the failures of the library raise
no warning either."""

import warnings

import numpy as np
import pytest

import kervel
from kervel import _lib

INF = np.inf
NAN = np.nan
Y = np.sin(np.linspace(0.0, 3.0, 12)) + 2.0
W = np.linspace(1.0, 2.0, 12)
D = np.arange(3.0, 15.0)
E = np.full(12, 100.0)


def _with(array, at, value):
    array = np.array(array, dtype=float)
    array[at] = value
    return array


# (name, call, exception class, text the message holds)
NUMPY_CASES = [
    ("an infinite value", lambda: kervel.graduate(_with(Y, 2, INF), W, h=2.0),
     kervel.NonFiniteInputError, "values[2] = inf"),
    ("a value of -inf, h chosen", lambda: kervel.graduate(_with(Y, 0, -INF), W),
     kervel.NonFiniteInputError, "values[0] = -inf"),
    ("an infinite value at weight 0",
     lambda: kervel.graduate(_with(Y, 5, INF), _with(W, 5, 0.0), h=2.0),
     kervel.NonFiniteInputError, "values[5] = inf"),
    ("an infinite weight", lambda: kervel.graduate(Y, _with(W, 3, INF), h=2.0),
     kervel.NonFiniteInputError, "weights[3] = inf"),
    ("an infinite weight, extended",
     lambda: kervel.graduate(Y, _with(W, 3, INF), h=2.0, extend=(2, 2)),
     kervel.NonFiniteInputError, "weights[3] = inf"),
    ("an infinite standard value",
     lambda: kervel.graduate(Y, W, h=2.0, l=0.5, standard=_with(Y, 1, INF),
                             standard_weights=W),
     kervel.NonFiniteInputError, "standard[1] = inf"),
    ("an infinite standard weight",
     lambda: kervel.graduate(Y, W, h=2.0, l=0.5, standard=Y, standard_weights=_with(W, 4, INF)),
     kervel.NonFiniteInputError, "standard_weights[4] = inf"),
    ("an infinite cell of a table",
     lambda: kervel.graduate2d(_with(Y.reshape(3, 4), (1, 2), INF), h=(1.0, 1.0)),
     kervel.NonFiniteInputError, "table[1, 2] = inf"),
    ("an infinite weight of a table",
     lambda: kervel.graduate2d(Y.reshape(4, 3), _with(W.reshape(4, 3), (3, 0), INF)),
     kervel.NonFiniteInputError, "weights[3, 0] = inf"),
    ("infinite deaths", lambda: kervel.graduate_poisson(_with(D, 7, INF), E),
     kervel.NonFiniteInputError, "deaths[7] = inf"),
    ("an infinite exposure", lambda: kervel.graduate_poisson(D, _with(E, 0, INF), h=10.0),
     kervel.NonFiniteInputError, "exposures[0] = inf"),
    ("infinite deaths in a table",
     lambda: kervel.graduate_poisson2d(_with(D.reshape(3, 4), (2, 3), INF), E.reshape(3, 4)),
     kervel.NonFiniteInputError, "deaths[2, 3] = inf"),
    ("an infinite value in a batch",
     lambda: kervel.graduate_many(np.stack([Y, _with(Y, 4, INF)]), h=2.0),
     kervel.NonFiniteInputError, "series 1: values[4] = inf"),
    ("an infinite shared weight in a batch",
     lambda: kervel.graduate_many(np.stack([Y, Y]), _with(W, 6, INF)),
     kervel.NonFiniteInputError, "series 0: weights[6] = inf"),
    ("an infinite cell in a batch of tables",
     lambda: kervel.graduate2d_many(np.stack([Y.reshape(3, 4), _with(Y.reshape(3, 4), (0, 1),
                                                                     -INF)]), h=(1.0, 1.0)),
     kervel.NonFiniteInputError, "table 1: tables[0, 1] = -inf"),
    ("h NaN", lambda: kervel.graduate(Y, W, h=NAN), kervel.NonFiniteInputError, "h = nan"),
    ("h infinite", lambda: kervel.graduate(Y, W, h=INF), kervel.NonFiniteInputError,
     "h = inf"),
    ("h NaN, extended", lambda: kervel.graduate(Y, W, h=NAN, extend=(0, 3)),
     kervel.NonFiniteInputError, "h = nan"),
    ("v NaN", lambda: kervel.graduate2d(Y.reshape(3, 4), h=(1.0, NAN)),
     kervel.NonFiniteInputError, "h[1] = nan"),
    ("Poisson h infinite", lambda: kervel.graduate_poisson(D, E, h=INF),
     kervel.NonFiniteInputError, "h = inf"),
    ("Poisson v NaN", lambda: kervel.graduate_poisson2d(D.reshape(3, 4), E.reshape(3, 4),
                                                        h=(1.0, NAN)),
     kervel.NonFiniteInputError, "h[1] = nan"),
    ("a batch's h NaN", lambda: kervel.graduate_many(np.stack([Y, Y]), h=NAN),
     kervel.NonFiniteInputError, "h = nan"),
]


def _no_library(monkeypatch):
    def refused(name):
        raise AssertionError("the library was called (%s)" % name)

    monkeypatch.setattr(_lib, "entry", refused)
    # A short series's call through the entry points declared without parameters.
    monkeypatch.setattr(_lib, "untyped_entry", refused)
    for name in list(_lib.UNTYPED):
        monkeypatch.delitem(_lib.UNTYPED, name)


def _refused(call, error, text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(error) as info:
            call()
    assert isinstance(info.value, ValueError)
    assert text in str(info.value), str(info.value)
    return info.value


@pytest.mark.parametrize("name, call, error, text", NUMPY_CASES,
                         ids=[c[0] for c in NUMPY_CASES])
def test_refused_before_the_library_is_called(monkeypatch, name, call, error, text):
    _no_library(monkeypatch)
    exc = _refused(call, error, text)
    if isinstance(exc, kervel.NonFiniteInputError):
        assert exc.status == 22 and exc.library_message == ""


def _ages(pd):
    return pd.Series(Y, index=pd.Index(range(60, 72), name="age"), name="q")


def _years(pd):
    return pd.DataFrame(Y.reshape(3, 4), index=pd.Index([40, 41, 42], name="age"),
                        columns=pd.Index(["1990", "1991", "1992", "1993"], name="year"))


# (name, call given pandas, exception class, text the message holds)
PANDAS_CASES = [
    ("a duplicated age", lambda pd: kervel.graduate(
        pd.Series(Y, index=[60, 61, 62, 62] + list(range(63, 71)))), ValueError,
     "values: the label 62 appears more than once in the index"),
    ("an age given as two texts of one number", lambda pd: kervel.graduate(
        pd.Series(Y, index=["60", "61", "62", "62.0"] + [str(a) for a in range(63, 71)])),
     ValueError, "values: the labels '62' and '62.0' of the index are the same number"),
    ("a missing age", lambda pd: kervel.graduate(
        pd.Series(Y, index=[60.0, np.nan] + [float(a) for a in range(62, 72)])), ValueError,
     "values: the index hold a missing label (NaN or NaT)"),
    ("a duplicated year", lambda pd: kervel.graduate2d(
        _years(pd).set_axis(["1990", "1991", "1991", "1993"], axis=1)), ValueError,
     "table: the label '1991' appears more than once in the columns"),
    ("weights with a duplicated age", lambda pd: kervel.graduate(
        _ages(pd), pd.Series(W, index=[60, 60] + list(range(62, 72)))), ValueError,
     "weights: the label 60 appears more than once in its index"),
    ("an infinite value by its label", lambda pd: kervel.graduate(
        _ages(pd).where(_ages(pd).index != 65, INF), h=2.0), kervel.NonFiniteInputError,
     "values.loc[65] = inf"),
    ("an infinite exposure by its labels", lambda pd: kervel.graduate_poisson2d(
        _years(pd) * 0 + 3.0, _years(pd).mask(_years(pd) == Y[4], INF)),
     kervel.NonFiniteInputError, "exposures.loc[41, '1990'] = inf"),
    ("a grid too sparse to fill", lambda pd: kervel.graduate(
        pd.Series(Y[:5], index=[0, 1, 2, 3, 100000])), ValueError, "too sparse to be one grid"),
    ("extend with names for labels", lambda pd: kervel.graduate(
        pd.Series(Y, index=list("abcdefghijkl")), h=2.0, extend=(0, 2)), ValueError,
     "extend adds positions beyond the labels, which needs integer labels"),
]


@pytest.mark.parametrize("name, call, error, text", PANDAS_CASES,
                         ids=[c[0] for c in PANDAS_CASES])
def test_labels_that_cannot_be_read_are_refused(monkeypatch, name, call, error, text):
    pd = pytest.importorskip("pandas")
    _no_library(monkeypatch)
    _refused(lambda: call(pd), error, text)


def _series(n=12):
    return np.exp(np.linspace(-4.0, -1.0, n))


# Failures of the library, and of the package's other checks: none may let a numpy warning out.
FAILURES = [
    ("no deaths", lambda: kervel.graduate_poisson(np.zeros(20), np.full(20, 100.0)),
     kervel.NoDeathsError),
    ("no deaths at a given h", lambda: kervel.graduate_poisson(np.zeros(20), np.full(20, 1e6),
                                                               h=1e-3), kervel.NoDeathsError),
    ("deaths at one age", lambda: kervel.graduate_poisson(np.r_[5.0, np.zeros(19)],
                                                          np.full(20, 100.0)),
     kervel.NoDeathsError),
    ("no deaths in a table", lambda: kervel.graduate_poisson2d(np.zeros((6, 5)),
                                                               np.full((6, 5), 50.0)),
     kervel.NoDeathsError),
    ("a negative weight", lambda: kervel.graduate(_series(), -np.ones(12), h=1.0),
     kervel.KervelArgumentError),
    ("too few values", lambda: kervel.graduate([1.0, 2.0, 3.0], h=1.0),
     kervel.KervelArgumentError),
    ("nothing observed", lambda: kervel.graduate(np.full(9, NAN)), kervel.NoObservationError),
    ("weights of zero", lambda: kervel.graduate(_series(), np.zeros(12)),
     kervel.KervelArgumentError),
    ("an interpolating fit", lambda: kervel.graduate(_series(), h=1e-300).se,
     kervel.NoDispersionError),
    ("tiny weights", lambda: kervel.graduate(_series(), np.full(12, 4.9e-324), h="gcv"),
     kervel.IllConditionedError),
]


@pytest.mark.parametrize("name, call, error", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_raise_no_numpy_warning(name, call, error):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(error):
            call()
