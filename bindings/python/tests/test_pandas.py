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


def _same_result(got, want, arrays):
    """got and want equal bit for bit in each named array, on the same labels."""
    for name in arrays:
        a, b = getattr(got, name), getattr(want, name)
        assert a.index.equals(b.index), name
        if isinstance(a, pd.DataFrame):
            assert a.columns.equals(b.columns), name
        assert np.array_equal(_bits(a.to_numpy()), _bits(b.to_numpy())), name


def test_labels_in_any_order_are_sorted_as_the_r_package_and_the_command_line_sort_them():
    rng = np.random.default_rng(8)
    ages = np.arange(60, 75)
    order = rng.permutation(ages.size)
    q = pd.Series(_rates(15), index=pd.Index(ages, name="age"), name="q")
    w = pd.Series(rng.uniform(100.0, 900.0, 15), index=q.index)
    deaths = pd.Series(rng.poisson(40.0, 15).astype(float), index=q.index)
    gap = [2, 3, 9]  # ages 62, 63 and 69 are not in the data: filled, wherever they would lie
    for drop in ([], gap):
        kept = np.setdiff1d(order, drop, assume_unique=True)
        sorted_kept = np.sort(kept)
        # Values and weights shuffled (the weights also as an array in the values' order):
        # the graduation of the sorted data, with the sorted (and filled) labels.
        want = kervel.graduate(q.iloc[sorted_kept], w.iloc[sorted_kept], h=40.0)
        assert list(want.values.index) == list(ages)
        for weights in (w.iloc[kept[::-1]], w.iloc[kept].to_numpy()):
            got = kervel.graduate(q.iloc[kept], weights, h=40.0)
            _same_result(got, want, ("values", "se", "lower"))
        want = kervel.graduate_poisson(deaths.iloc[sorted_kept], w.iloc[sorted_kept], h=3e4)
        got = kervel.graduate_poisson(deaths.iloc[kept], w.iloc[kept], h=3e4)
        _same_result(got, want, ("rates", "se", "upper"))
        assert got.predict([58, 76]).values.equals(want.predict([58, 76]).values)
    # A table: years as text and ages both shuffled; dates and decimal numbers are sorted too.
    years = [str(y) for y in range(1990, 1998)]
    table = pd.DataFrame(np.outer(q.to_numpy(), np.linspace(1.0, 0.8, 8)), index=q.index,
                         columns=pd.Index(years, name="year"))
    shuffled = table.iloc[order, rng.permutation(8)]
    _same_result(kervel.graduate2d(shuffled, h=(3.0, 9.0)), kervel.graduate2d(table, h=(3.0, 9.0)),
                 ("values", "se"))
    batch = kervel.graduate_many(shuffled.T, h=3.0)
    assert batch.values.columns.equals(table.index) and batch.values.index.equals(shuffled.columns)
    assert np.array_equal(batch.values.to_numpy(), kervel.graduate_many(table.T.loc[
        shuffled.columns], h=3.0).values.to_numpy())
    for index in (pd.date_range("2020-01-01", periods=15, freq="D"), ages + 0.5):
        series = pd.Series(q.to_numpy(), index=index)
        _same_result(kervel.graduate(series.iloc[order], h=5.0), kervel.graduate(series, h=5.0),
                     ("values",))
    # Names keep the order given.
    named = pd.Series(q.to_numpy(), index=[chr(97 + k) for k in order])
    assert list(kervel.graduate(named, h=5.0).values.index) == list(named.index)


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


def test_long_format_labels_are_each_groups_grid():
    # The ages of each group are its labels, as a Series' index: the gaps of a group are
    # graduated as missing observations (the group then equals graduate on its Series), a
    # five-year grid is its own step, and an age given twice in a group is refused.
    frame = _long_frame()
    dropped = frame[~((frame["country"] == "NO") & frame["age"].isin([53, 54, 57]))]
    fives = pd.DataFrame({"country": "FI", "sex": "m", "age": np.arange(40, 90, 5),
                          "rate": _rates(10), "exposure": 100.0}, index=["f%d" % a for a in
                                                                      range(10)])
    data = pd.concat([dropped, fives]).sample(frac=1.0, random_state=2)
    out = kervel.graduate_long(data, by=["country", "sex"], value="rate", weight="exposure",
                               sort_by="age", h=30.0)
    for (country, sex), group in data.groupby(["country", "sex"]):
        series = group.set_index("age")
        want = kervel.graduate(series["rate"], series["exposure"], h=30.0).values
        got = out.loc[group.index].set_index("age")["graduated"]
        assert np.array_equal(_bits(got.sort_index()), _bits(want.loc[got.index].sort_index()))
        assert len(want) == {"SE": 20, "DK": 20, "NO": 11, "FI": 10}[country]
    twice = pd.concat([frame, frame[(frame["country"] == "DK") & (frame["sex"] == "f")
                                    & (frame["age"] == 65)]])
    with pytest.raises(ValueError, match=r"country=DK, sex=f: age 65 appears in two rows"):
        kervel.graduate_long(twice, by=["country", "sex"], value="rate", sort_by="age", h=1.0)
