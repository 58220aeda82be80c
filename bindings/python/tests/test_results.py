"""What results show of themselves: the defaults (h chosen by REML, order 2, level 0.95),
labels on every array of a pandas call and the gaps of integer labels filled, predict (the
library's numbers at any positions), lower and upper, summary, plot, and no negative zero in
text."""

import dataclasses
import inspect
import pickle

import numpy as np
import pytest

import kervel
from conftest import DENMARK_DEATHS, DENMARK_EXPOSURE, GOTLAND, SWEDEN, read_matrix, read_mortality


def _bits(a):
    return np.asarray(a, dtype=np.float64).tobytes()


FRONT_ENDS = [kervel.graduate, kervel.graduate2d, kervel.graduate_many, kervel.graduate2d_many,
              kervel.graduate_poisson, kervel.graduate_poisson2d]


@pytest.mark.parametrize("function", FRONT_ENDS, ids=[f.__name__ for f in FRONT_ENDS])
def test_the_defaults_are_order_2_reml_and_95_percent(function):
    # The same defaults as the R package's and the command line's.
    parameters = inspect.signature(function).parameters
    assert parameters["h"].default == "reml"
    orders = parameters["order"].default if "order" in parameters else parameters[
        "orders"].default
    assert orders in (2, (2, 2))
    if "level" in parameters:
        assert parameters["level"].default == 0.95


def test_without_h_the_factor_is_chosen_by_reml():
    _, deaths, exposure = read_mortality(SWEDEN)
    for call, args in ((kervel.graduate, (deaths / exposure, exposure)),
                       (kervel.graduate_poisson, (deaths, exposure))):
        chosen, named = call(*args), call(*args, h="reml")
        assert chosen.statistics.criterion == "reml"
        assert chosen.h == named.h and _bits(chosen.se) == _bits(named.se)
    batch = kervel.graduate_many(np.stack([deaths / exposure] * 2), exposure)
    assert list(batch.h) == [kervel.graduate(deaths / exposure, exposure).h] * 2


# ---------------------------------------------------------------------------------- pandas


def _sweden(pd):
    age, deaths, exposure = read_mortality(SWEDEN)
    ages = pd.Index(age.astype(int), name="age")
    return pd.Series(deaths, index=ages, name="deaths"), pd.Series(exposure, index=ages)


def _denmark(pd, rows=15, cols=12):
    d = read_matrix(DENMARK_DEATHS)[:rows, :cols]
    e = read_matrix(DENMARK_EXPOSURE)[:rows, :cols]
    index = pd.Index(range(40, 40 + rows), name="age")
    columns = pd.Index([str(y) for y in range(1974, 1974 + cols)], name="year")
    return pd.DataFrame(d, index=index, columns=columns), pd.DataFrame(e, index=index,
                                                                       columns=columns)


def _arrays(result):
    """Every array-valued output of a result, by name."""
    if isinstance(result, kervel.PoissonGraduation):
        lower, upper = result.limits(0.9)
        return dict(rates=result.rates, log_rates=result.log_rates, se=result.se,
                    lower=result.lower, upper=result.upper, limits_lower=lower,
                    limits_upper=upper, diag_inverse=result.statistics.diag_inverse)
    lower, upper = result.limits(0.9)
    return dict(values=result.values, se=result.se, lower=result.lower, upper=result.upper,
                limits_lower=lower, limits_upper=upper,
                diag_inverse=result.statistics.diag_inverse)


# (name, call given the Sweden series or the Denmark frames, the labels' extension)
LABELLED = [
    ("graduate at a given h", lambda d, e: kervel.graduate(d / e, e, h=3e4), (0, 0)),
    ("graduate chosen by REML", lambda d, e: kervel.graduate(d / e, e), (0, 0)),
    ("graduate extended", lambda d, e: kervel.graduate(d / e, e, h=3e4, extend=(2, 9)),
     (2, 9)),
    ("graduate_poisson", lambda d, e: kervel.graduate_poisson(d, e), (0, 0)),
    ("graduate_poisson extended", lambda d, e: kervel.graduate_poisson(d, e, extend=(0, 10)),
     (0, 10)),
]

LABELLED_2D = [
    ("graduate2d at given factors", lambda d, e: kervel.graduate2d(d / e, e, h=(10.0, 20.0)),
     ((0, 0), (0, 0))),
    ("graduate2d chosen by REML", lambda d, e: kervel.graduate2d(d / e, e), ((0, 0), (0, 0))),
    ("graduate_poisson2d extended", lambda d, e: kervel.graduate_poisson2d(
        d, e, extend=((1, 3), (0, 2))), ((1, 3), (0, 2))),
]


@pytest.mark.parametrize("name, call, extend", LABELLED, ids=[c[0] for c in LABELLED])
def test_every_array_of_a_series_carries_its_labels(name, call, extend):
    pd = pytest.importorskip("pandas")
    deaths, exposure = _sweden(pd)
    result = call(deaths, exposure)
    want = pd.Index(range(60 - extend[0], 101 + extend[1]), name="age")
    plain = call(deaths.to_numpy(), exposure.to_numpy())
    for key, array in _arrays(result).items():
        assert isinstance(array, pd.Series), key
        assert array.index.equals(want) and array.index.name == "age", key
        assert _bits(array) == _bits(_arrays(plain)[key]), key


@pytest.mark.filterwarnings("ignore:h='reml'")  # these ages favour a factor at its bound
@pytest.mark.parametrize("name, call, extend", LABELLED_2D, ids=[c[0] for c in LABELLED_2D])
def test_every_array_of_a_frame_carries_its_labels(name, call, extend):
    pd = pytest.importorskip("pandas")
    deaths, exposure = _denmark(pd)
    result = call(deaths, exposure)
    (top, bottom), (left, right) = extend
    rows = pd.Index(range(40 - top, 55 + bottom), name="age")
    columns = pd.Index([str(y) for y in range(1974 - left, 1986 + right)], name="year")
    plain = call(deaths.to_numpy(), exposure.to_numpy())
    for key, array in _arrays(result).items():
        assert isinstance(array, pd.DataFrame), key
        assert array.index.equals(rows) and array.columns.equals(columns), key
        assert _bits(array) == _bits(_arrays(plain)[key]), key


def test_a_batch_and_a_prediction_carry_labels():
    pd = pytest.importorskip("pandas")
    deaths, exposure = _denmark(pd)
    batch = kervel.graduate_many(deaths / exposure, exposure, h=50.0)
    assert batch.values.index.equals(deaths.index) and batch.values.columns.equals(
        deaths.columns)
    d, e = _sweden(pd)
    p = kervel.graduate_poisson(d, e).predict([99, 100, 105])
    for array in (p.values, p.se, p.lower, p.upper, p.log_rates):
        assert list(array.index) == [99, 100, 105] and array.index.name == "age"
    t = kervel.graduate2d(deaths / exposure, exposure, h=(5.0, 5.0)).predict(
        ([54, 56], ["1985", 1987]))
    assert list(t.values.index) == [54, 56] and list(t.values.columns) == ["1985", "1987"]


@pytest.mark.parametrize("labels, missing, filled", [
    (list(range(60, 70)) + list(range(72, 80)), [70, 71], list(range(60, 80))),
    ([60, 65, 70, 80, 85], [75], [60, 65, 70, 75, 80, 85]),
    (["1990", "1991", "1993", "1994", "1995"], ["1992"], ["1990", "1991", "1992", "1993",
                                                          "1994", "1995"]),
])
def test_gaps_in_integer_labels_are_missing_observations(labels, missing, filled):
    pd = pytest.importorskip("pandas")
    rng = np.random.default_rng(len(labels))
    values = pd.Series(np.exp(np.linspace(-4, -1, len(labels))) * rng.uniform(0.9, 1.1,
                                                                               len(labels)),
                       index=labels, name="q")
    weights = pd.Series(rng.uniform(100, 200, len(labels)), index=labels)
    result = kervel.graduate(values, weights, h=4.0)
    assert list(result.values.index) == filled and list(result.se.index) == filled
    # The same as the numbers with a NaN (a missing observation) at every gap.
    full = values.reindex(filled)
    assert full[missing].isna().all()
    want = kervel.graduate(full.to_numpy(), weights.reindex(filled).to_numpy(), h=4.0)
    assert _bits(result.values) == _bits(want.values) and _bits(result.se) == _bits(want.se)
    # Weights given as a plain array of the given labels' length are spread on the grid.
    spread = kervel.graduate(values, weights.to_numpy(), h=4.0)
    assert _bits(spread.values) == _bits(want.values)


# --------------------------------------------------------------------------------- predict


def test_predict_is_the_extended_graduation_bit_for_bit():
    _, deaths, exposure = read_mortality(SWEDEN)
    rate = deaths / exposure
    g = kervel.graduate(rate, exposure)
    p = g.predict([-3, 0, 20, 40, 45])
    ext = kervel.graduate(rate, exposure, h=g.h, extend=(3, 5))
    at = [0, 3, 23, 43, 48]
    assert _bits(p.values) == _bits(ext.values[at]) and _bits(p.se) == _bits(ext.se[at])
    lower, upper = ext.limits(0.9)
    p90 = g.predict([-3, 0, 20, 40, 45], level=0.9)
    assert _bits(p90.lower) == _bits(lower[at]) and _bits(p90.upper) == _bits(upper[at])
    assert p.log_rates is None and list(p.positions) == [-3, 0, 20, 40, 45]
    # Poisson, beyond the data at one end only.
    q = kervel.graduate_poisson(deaths, exposure)
    pq = q.predict(np.arange(38, 51))
    eq = kervel.graduate_poisson(deaths, exposure, h=q.h, extend=(0, 10))
    for got, want in ((pq.values, eq.rates), (pq.log_rates, eq.log_rates), (pq.se, eq.se),
                      (pq.lower, eq.lower), (pq.upper, eq.upper)):
        assert _bits(got) == _bits(want[38:])


def test_predict_of_a_table_is_the_extended_table():
    d = np.ascontiguousarray(read_matrix(DENMARK_DEATHS)[:12, :10])
    e = np.ascontiguousarray(read_matrix(DENMARK_EXPOSURE)[:12, :10])
    q = kervel.graduate_poisson2d(d, e, h=(100.0, 300.0))
    p = q.predict(([-1, 5, 13], [0, 9, 11]))
    ext = kervel.graduate_poisson2d(d, e, h=q.h, extend=((1, 2), (0, 2)))
    rows, cols = np.ix_([0, 6, 14], [0, 9, 11])
    assert p.values.shape == (3, 3)
    assert _bits(p.values) == _bits(ext.rates[rows, cols])
    assert _bits(p.se) == _bits(ext.se[rows, cols])
    g = kervel.graduate2d(d / e, e, h=(3.0, 4.0))
    pg = g.predict(([11, 12], [3]))
    eg = kervel.graduate2d(d / e, e, h=(3.0, 4.0), extend=((0, 1), (0, 0)))
    assert _bits(pg.values) == _bits(eg.values[11:13, 3:4])


@pytest.mark.parametrize("call, positions, text", [
    (lambda: kervel.graduate(np.arange(9.0), h=1.0, l=0.5, standard=np.arange(9.0),
                             standard_weights=np.ones(9)), [1], "standard table"),
    (lambda: kervel.graduate(np.arange(9.0), h=1.0), [1.5], "whole numbers"),
    (lambda: kervel.graduate(np.arange(9.0), h=1.0), ["a"], "integer indices"),
    (lambda: kervel.graduate2d(np.ones((5, 5)), h=(1.0, 1.0)), [1, 2, 3],
     "pair (rows, columns)"),
    (lambda: dataclasses.replace(kervel.graduate(np.arange(9.0), h=1.0), h=1.0), [1],
     "needs the data"),
])
def test_predict_refuses_what_it_cannot_compute(call, positions, text):
    with pytest.raises(ValueError, match=text.replace("(", r"\(").replace(")", r"\)")):
        call().predict(positions)


def test_predict_on_labels_off_the_grid_is_refused():
    pd = pytest.importorskip("pandas")
    d, e = _sweden(pd)
    with pytest.raises(ValueError, match="not on the grid"):
        kervel.graduate_poisson(d, e).predict([100.5])


# ------------------------------------------------------------------- lower, upper, summary


def test_lower_and_upper_of_a_gaussian_result_are_its_limits():
    _, deaths, exposure = read_mortality(SWEDEN)
    g = kervel.graduate(deaths / exposure, exposure, h=3e4)
    lower, upper = g.limits(0.95)
    assert _bits(g.lower) == _bits(lower) and _bits(g.upper) == _bits(upper)
    std = kervel.graduate(deaths / exposure, exposure, h=3e4, l=0.5, standard=g.values,
                          standard_weights=exposure)
    assert std.lower is None and std.upper is None


def test_summary_names_the_model_the_choice_and_the_statistics():
    pd = pytest.importorskip("pandas")
    d, e = _sweden(pd)
    p = kervel.graduate_poisson(d, e)
    text = p.summary()
    st = p.statistics
    for line in ("Poisson graduation of deaths and exposures",
                 "41 values, order 2",
                 "h = %.6g, chosen by REML (%d graduations; searched" % (p.h, st.evaluations),
                 "observations: 41 of 41 positions have a positive exposure",
                 "edf %.6g, deviance %.6g" % (st.edf, st.fit),
                 "dispersion 1 (Poisson)",
                 "criteria: REML %.6g, GCV %.6g, AIC %.6g, BIC %.6g" % (st.reml, st.gcv, st.aic,
                                                                        st.bic),
                 "at a bound of the search: none",
                 "standard errors of the log-rates: from %.6g (at age %d)"
                 % (p.se.min(), p.se.idxmin())):
        assert line in text, line
    g = kervel.graduate(d / e, e, h=3e4, dispersion=0.2)
    text = g.summary()
    assert "Whittaker-Henderson graduation" in text and "h = 30000, given" in text
    assert "dispersion 0.2 (given)" in text and "no search (the factors were given)" in text
    deaths, exposure = _denmark(pd)
    text = kervel.graduate_poisson2d(deaths, exposure, h=(30.0, 50.0)).summary()
    assert "15 x 12 table, orders (2, 2)" in text
    assert "h = 30 across years, v = 50 across ages, given" in text
    assert "standard errors of the log-rates: from" in text and ", year 19" in text
    plain = kervel.graduate2d(deaths.to_numpy(), exposure.to_numpy(), h=(30.0, 50.0)).summary()
    assert "h = 30 along the rows, v = 50 down the columns" in plain
    std = kervel.graduate(d / e, e, h=3e4, l=0.5, standard=d / e, standard_weights=e)
    assert "no standard errors or exact statistics with a standard table" in std.summary()


def test_a_negative_zero_is_shown_as_zero():
    _, deaths, exposure = read_mortality(SWEDEN)
    g = kervel.graduate(deaths / exposure, exposure, h=3e4)
    st = g.statistics
    # A result whose numbers include negative zeros, as rounding can leave them.
    object.__setattr__(g, "statistics", dataclasses.replace(st, fit=-0.0, gcv=-0.0))
    object.__setattr__(g, "se", np.where(np.arange(g.se.size) == 0, -0.0, g.se))
    made = kervel.Graduation(values=np.r_[-0.0, g.values[1:]], h=3e4, criterion=-0.0, fit=-0.0,
                             smoothness=0.0, vertical_smoothness=-0.0, standard_fit=0.0)
    solved = kervel.solve(np.eye(2), [-0.0, 1.0])    # the library's own -0.0
    for text in (g.summary(), repr(made), repr(g.statistics), repr(solved)):
        assert "-0 " not in text and "-0," not in text and "-0." not in text, text
    # The numbers themselves are kept as they are.
    assert np.signbit(made.values[0]) and np.signbit(g.statistics.fit)
    assert np.signbit(solved.x[0])


# ------------------------------------------------------------------------------------ plot


def _display_bottom(ax, collection):
    """The lowest point of a collection and the bottom of its Axes, in display units."""
    points = collection.get_offset_transform().transform(collection.get_offsets())
    return points[:, 1].min(), ax.bbox.y0, ax.bbox.height


def test_plot_returns_its_axes_and_writes_a_png(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    from matplotlib.axes import Axes

    _, deaths, exposure = read_mortality(GOTLAND)
    assert np.any(deaths == 0)  # a zero rate, which a log scale cannot show where it is
    p = kervel.graduate_poisson(deaths, exposure)
    ax = p.plot(file=tmp_path / "poisson.png")
    assert isinstance(ax, Axes) and ax.get_yscale() == "log"
    assert (tmp_path / "poisson.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    markers = [c for c in ax.collections if c.get_label().startswith("observed 0")]
    assert len(markers) == 1
    lowest, bottom, height = _display_bottom(ax, markers[0])
    assert abs(lowest - bottom) < 0.05 * height
    g = kervel.graduate(deaths / exposure, exposure, h=1e5)
    own = matplotlib.figure.Figure().subplots()
    assert g.plot(ax=own) is own and own.get_yscale() == "linear"
    assert g.plot(log=True, file=tmp_path / "gauss.svg").get_yscale() == "log"
    assert (tmp_path / "gauss.svg").stat().st_size > 0


def test_a_table_plot_names_its_dimensions(tmp_path):
    pd = pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    deaths, exposure = _denmark(pd)
    ax = kervel.graduate_poisson2d(deaths, exposure, h=(30.0, 50.0)).plot(
        file=tmp_path / "table.png")
    assert ax.get_xlabel() == "year" and ax.get_ylabel() == "age"
    texts = [t.get_text() for t in ax.figure.texts]
    assert any("h = 30 across years, v = 50 across ages" in t for t in texts), texts
    assert (tmp_path / "table.png").stat().st_size > 0
    plain = kervel.graduate2d(deaths.to_numpy(), exposure.to_numpy(), h=(30.0, 50.0)).plot(
        file=tmp_path / "plain.png")
    assert plain.get_xlabel() == "column" and plain.get_ylabel() == "row"


def test_a_result_keeps_what_it_shows_through_pickling():
    _, deaths, exposure = read_mortality(SWEDEN)
    p = pickle.loads(pickle.dumps(kervel.graduate_poisson(deaths, exposure, h=3e4)))
    assert "Poisson graduation" in p.summary()
    assert _bits(p.predict([40]).values) == _bits(p.rates[40:])
