"""pandas objects keep their labels, labelled weights are aligned, and long-format frames are
graduated per group, each group exactly as graduate graduates its series."""

import numpy as np
import pytest

import kervel

pd = pytest.importorskip("pandas")


def _bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def _rates(n=12, seed=3):
    rng = np.random.default_rng(seed)
    return np.exp(np.linspace(-5, -2, n)) * rng.uniform(0.8, 1.2, size=n)


def test_a_series_comes_back_with_its_index_and_name():
    ages = pd.Index(np.arange(60, 72), name="age")
    q = pd.Series(_rates(), index=ages, name="q")
    exposure = pd.Series(np.linspace(900.0, 100.0, 12), index=ages)
    result = kervel.graduate(q, exposure, h=50.0)
    assert isinstance(result.values, pd.Series)
    assert result.values.index.equals(ages) and result.values.name == "q"
    want = kervel.graduate(q.to_numpy(), exposure.to_numpy(), h=50.0)
    assert np.array_equal(_bits(result.values.to_numpy()), _bits(want.values))
    # Weights in another order are aligned on the labels; a label they lack is missing.
    shuffled = exposure.iloc[::-1]
    assert np.array_equal(kervel.graduate(q, shuffled, h=50.0).values, result.values)
    partial = exposure.drop(index=[63, 64])
    gap = exposure.to_numpy().copy()
    gap[[3, 4]] = np.nan
    assert np.array_equal(kervel.graduate(q, partial, h=50.0).values.to_numpy(),
                          kervel.graduate(q.to_numpy(), gap, h=50.0).values)


def test_pandas_missing_markers_are_missing_observations():
    values = pd.Series([1.0, 2.0, None, 4.0, 5.0, 6.5, 7.0], dtype="Float64")
    result = kervel.graduate(values, h=2.0)
    want = kervel.graduate([1.0, 2.0, 0.0, 4.0, 5.0, 6.5, 7.0], [1, 1, 0, 1, 1, 1, 1], h=2.0)
    assert np.array_equal(result.values.to_numpy(), want.values)


def test_a_dataframe_comes_back_with_its_index_and_columns():
    rng = np.random.default_rng(2)
    ages = pd.Index(np.arange(40, 49), name="age")
    years = pd.Index([str(y) for y in range(1990, 2001)], name="year")
    rates = pd.DataFrame(rng.uniform(0.01, 0.02, size=(9, 11)), index=ages, columns=years)
    exposure = pd.DataFrame(rng.uniform(100, 200, size=(9, 11)), index=ages, columns=years)
    result = kervel.graduate2d(rates, exposure, h=(10.0, 5.0))
    assert isinstance(result.values, pd.DataFrame)
    assert result.values.index.equals(ages) and result.values.columns.equals(years)
    want = kervel.graduate2d(rates.to_numpy(), exposure.to_numpy(), h=(10.0, 5.0))
    assert np.array_equal(result.values.to_numpy(), want.values)
    reordered = exposure[years[::-1]].iloc[::-1]
    assert np.array_equal(kervel.graduate2d(rates, reordered, h=(10.0, 5.0)).values.to_numpy(),
                          want.values)
    # A frame of series, one per row, through the batch.
    many = kervel.graduate_many(rates, exposure, h=3.0)
    assert many.values.index.equals(ages) and many.values.columns.equals(years)
    for k, age in enumerate(ages):
        assert np.array_equal(many.values.loc[age].to_numpy(),
                              kervel.graduate(rates.iloc[k].to_numpy(),
                                              exposure.iloc[k].to_numpy(), h=3.0).values)


def _long_frame():
    rng = np.random.default_rng(11)
    rows = []
    for country, ages in (("SE", range(60, 80)), ("DK", range(60, 80)), ("NO", range(50, 61))):
        for sex in ("f", "m"):
            for age in ages:
                rows.append((country, sex, age, rng.uniform(0.005, 0.05),
                             rng.uniform(50.0, 500.0)))
    frame = pd.DataFrame(rows, columns=["country", "sex", "age", "rate", "exposure"])
    frame.loc[5, "rate"] = np.nan
    # Shuffled, with an index of its own, to show that the rows' labels and order are kept.
    frame = frame.sample(frac=1.0, random_state=4)
    frame.index = ["r%d" % i for i in range(len(frame))]
    return frame


@pytest.mark.filterwarnings("ignore:h='gcv'")
@pytest.mark.parametrize("h", [200.0, "gcv"])
def test_long_format_is_graduated_per_group(h):
    frame = _long_frame()
    out = kervel.graduate_long(frame, by=["country", "sex"], value="rate", weight="exposure",
                               sort_by="age", h=h, threads=3)
    assert out.index.equals(frame.index) and list(out.columns) == list(frame.columns) + [
        "graduated"]
    assert "graduated" not in frame.columns
    for (country, sex), group in frame.groupby(["country", "sex"]):
        group = group.sort_values("age")
        want = kervel.graduate(group["rate"].to_numpy(), group["exposure"].to_numpy(), h=h)
        got = out.loc[group.index, "graduated"].to_numpy()
        assert np.array_equal(_bits(got), _bits(want.values)), (country, sex)


def test_long_format_errors_name_the_group_or_column():
    frame = _long_frame()
    frame.loc[frame.index[(frame["country"] == "DK") & (frame["sex"] == "m")][3],
              "exposure"] = -1.0
    with pytest.raises(kervel.KervelArgumentError, match="^country=DK, sex=m: rc=13"):
        kervel.graduate_long(frame, by=["country", "sex"], value="rate", weight="exposure",
                             sort_by="age", h=1.0)
    with pytest.raises(KeyError, match="no column 'deaths'"):
        kervel.graduate_long(frame, by="country", value="deaths", h=1.0)
    with pytest.raises(ValueError, match="already has a column 'rate'"):
        kervel.graduate_long(frame, by="country", value="rate", name="rate", h=1.0)
