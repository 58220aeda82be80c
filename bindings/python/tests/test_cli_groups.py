"""The command line on long-format files (--by) and on cells that are missing observations; the
package's graduate_groups, behind graduate_long, with errors="keep"."""

import csv
import re
import warnings

import numpy as np
import pytest

import kervel
from conftest import DENMARK_DEATHS, DENMARK_EXPOSURE, GOTLAND, SWEDEN, read_matrix, \
    read_mortality
from kervel._groups import graduate_groups


def _bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def _long_file(tmp_path):
    """Sweden and Gotland in one file, keyed by region, the rows age by age (the regions
    interleaved), with a missing count and a missing exposure."""
    regions = {"sweden": read_mortality(SWEDEN), "gotland": read_mortality(GOTLAND)}
    lines = ["region,age,deaths,exposure"]
    for i, age in enumerate(regions["sweden"][0]):
        for name, (ages, deaths, exposure) in regions.items():
            d = "%r" % float(deaths[i])
            e = "%r" % float(exposure[i])
            if name == "gotland" and age == 70:
                d = ""
            if name == "sweden" and age == 90:
                e = "NA"
            lines.append("%s,%d,%s,%s" % (name, age, d, e))
    path = tmp_path / "long.csv"
    path.write_text("\n".join(lines) + "\n")
    return path, regions


def _want(ages, deaths, exposure, h, gap_age=None, gap="deaths"):
    deaths, exposure = deaths.copy(), exposure.copy()
    if gap_age is not None:
        (deaths if gap == "deaths" else exposure)[ages == gap_age] = np.nan
    rate = np.divide(deaths, exposure, out=np.zeros(len(deaths)), where=exposure > 0)
    return kervel.graduate(rate, exposure, h=h)


def _read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


@pytest.mark.parametrize("h", ["3e4", "gcv"])
def test_by_graduates_each_group_as_alone(cli, tmp_path, h):
    path, regions = _long_file(tmp_path)
    code, out, err = cli("graduate", path, "--by", "region", "--deaths", "deaths", "--exposure",
                         "exposure", "--model", "gaussian", "--h", h, "--progress",
                         "--threads", "2", "--out", "o.csv")
    assert code == 0, err
    assert "long.csv: 2 groups, Gaussian model, order 2" in err
    header, rows = _read(tmp_path / "o.csv")
    assert header == ["region", "age", "deaths", "exposure", "deaths/exposure", "graduated",
                      "graduated_se", "graduated_lower95", "graduated_upper95"]
    factor = "gcv" if h == "gcv" else float(h)
    for name, gap in (("sweden", (90, "exposure")), ("gotland", (70, "deaths"))):
        mine = [r for r in rows if r[0] == name]
        want = _want(*regions[name], factor, *gap)
        lower, upper = want.limits()
        for k, expected in ((5, want.values), (6, want.se), (7, lower), (8, upper)):
            got = np.array([float(r[k]) for r in mine])
            assert np.array_equal(_bits(got), _bits(expected)), (name, header[k])
        # The missing observation has no crude rate, and a graduated value all the same.
        gap_row = next(r for r in mine if int(r[1]) == gap[0])
        assert gap_row[4] == "" and np.isfinite(float(gap_row[5]))


def test_by_takes_the_poisson_model_of_each_group(cli, tmp_path):
    path, regions = _long_file(tmp_path)
    code, out, err = cli("graduate", path, "--by", "region", "--label", "age", "--deaths",
                         "deaths", "--exposure", "exposure", "--out", "o.csv")
    assert code == 0, err
    assert "2 groups, Poisson model, order 2, h chosen by REML for each" in err
    header, rows = _read(tmp_path / "o.csv")
    # Groups in the order they first appear, each in the order of its labels.
    assert [r[0] for r in rows] == ["sweden"] * 41 + ["gotland"] * 41
    ages, deaths, exposure = regions["gotland"]
    no_count = ages == 70
    want = kervel.graduate_poisson(np.where(no_count, 0.0, deaths),
                                   np.where(no_count, 0.0, exposure))
    mine = rows[41:]
    for k, expected in ((5, want.rates), (6, want.se), (7, want.lower), (8, want.upper)):
        assert np.array_equal(_bits([float(r[k]) for r in mine]), _bits(expected)), header[k]


def _three_regions(tmp_path):
    """A long file of three regions, its rows shuffled, the third with ages 62 and 75 left out;
    and each region's rows alone in a file of its own."""
    lines = ["region,age,deaths,exposure"]
    rng = np.random.default_rng(12)
    for name, source in (("se", SWEDEN), ("got", GOTLAND), ("half", SWEDEN)):
        ages, deaths, exposure = read_mortality(source)
        for a, d, e in zip(ages, deaths, exposure):
            if name == "half":
                if a in (62, 75):
                    continue
                d, e = round(d / 2), round(e / 2, 1)
            lines.append("%s,%d,%s,%s" % (name, a, d, e))
    body = [lines[1:][i] for i in rng.permutation(len(lines) - 1)]
    (tmp_path / "long.csv").write_text("\n".join([lines[0]] + body) + "\n")
    alone = {}
    for name in ("se", "got", "half"):
        alone[name] = tmp_path / ("alone_%s.csv" % name)
        alone[name].write_text("\n".join([lines[0]] + [b for b in body
                                                        if b.startswith(name + ",")]) + "\n")
    return tmp_path / "long.csv", alone


@pytest.mark.parametrize("options", [
    [],
    ["--model", "gaussian"],
    ["--h", "3e4"],
    ["--model", "gaussian", "--h", "gcv"],
    ["--model", "gaussian", "--h", "1e4"],
    ["--extend-to", "105"],
    ["--model", "gaussian", "--h", "2e4", "--extend-to", "103"],
    ["--level", "0.8", "--order", "3", "--h", "bic"],
    ["--rate", "0.05", "--h", "5e3", "--name", "q"],
])
def test_by_offers_every_option_of_a_single_series(cli, tmp_path, options):
    """Each group of a long file, rows shuffled, comes out as the same command gives its rows
    alone: sorted by age, the gaps filled, extended, with every column."""
    path, alone = _three_regions(tmp_path)
    common = ["--label", "age", "--deaths", "deaths", "--exposure", "exposure", *options]
    code, out, err = cli("graduate", path, "--by", "region", *common, "--threads", "2")
    assert code == 0, err
    lines = out.splitlines()
    groups = {}
    for line in lines[1:]:
        groups.setdefault(line.split(",", 1)[0], []).append(line.split(","))
    assert set(groups) == {"se", "got", "half"}
    for name, file in alone.items():
        code, single, err = cli("graduate", file, *common)
        assert code == 0, err
        assert single.splitlines()[0] == lines[0]
        rows = [line.split(",") for line in single.splitlines()[1:]]
        assert len(rows) == len(groups[name])
        for mine, theirs in zip(groups[name], rows):
            # Rows added beyond the data or in a gap carry their group's key with --by.
            assert mine[0] == name
            assert mine[1:] == theirs[1:]
    if "--extend-to" in options:
        last = options[options.index("--extend-to") + 1]
        assert all(groups[name][-1][1] == last for name in groups)


def _with_an_empty_group(tmp_path):
    path, regions = _long_file(tmp_path)
    lines = path.read_text().splitlines()
    lines += ["nowhere,%d,0,NA" % a for a in range(60, 70)]
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.mark.parametrize("model", ["poisson", "gaussian"])
@pytest.mark.parametrize("errors, status", [(None, 3), ("report", 3), ("keep", 0),
                                            ("raise", 2)])
def test_a_failed_group_is_reported_and_the_others_are_written(cli, tmp_path, model, errors,
                                                               status):
    path = _with_an_empty_group(tmp_path)
    args = ["graduate", path, "--by", "region", "--label", "age", "--deaths", "deaths",
            "--exposure", "exposure", "--model", model, "--h", "2e4", "--out", "o.csv"]
    code, out, err = cli(*args, *(["--errors", errors] if errors else []))
    if errors == "raise":
        # Nothing observed is bad input: exit status 2, and nothing written.
        assert code == status
        assert err.strip().splitlines()[-1] == (
            "kervel: region=nowhere: every observation is missing (a NaN value or weight, or "
            "weight 0): there is nothing to graduate")
        assert not (tmp_path / "o.csv").exists()
        return
    assert code == status, err
    report = err[err.index("kervel: 1 of 3 groups failed"):].splitlines()
    assert len(report) == 2 and report[1].startswith("  region=nowhere: ")
    assert ("exit status 3" in report[0]) == (status == 3)
    header, rows = _read(tmp_path / "o.csv")
    empty = [r for r in rows if r[0] == "nowhere"]
    assert len(empty) == 10 and all(r[5:] == [""] * 4 for r in empty)
    # The other groups as the same run without the failed one gives them.
    clean = tmp_path / "clean.csv"
    clean.write_text("".join(line + "\n" for line in path.read_text().splitlines()
                             if not line.startswith("nowhere,")))
    code, _, err = cli("graduate", clean, *args[2:-2], "--out", "clean_o.csv")
    assert code == 0, err
    assert [r for r in rows if r[0] != "nowhere"] == _read(tmp_path / "clean_o.csv")[1]


def test_plots_of_a_long_file(cli, tmp_path):
    path, alone = _three_regions(tmp_path)
    (tmp_path / "plots").mkdir()
    args = ["graduate", path, "--by", "region", "--label", "age", "--deaths", "deaths",
            "--exposure", "exposure", "--h", "1e4", "--quiet"]
    code, out, err = cli(*args, "--plot", "plots/{key}.png", "--out", "o.csv")
    assert code == 0, err
    assert sorted(p.name for p in (tmp_path / "plots").iterdir()) == \
        ["got.png", "half.png", "se.png"]
    assert (tmp_path / "plots" / "se.png").read_bytes()[:4] == b"\x89PNG"
    code, out, err = cli(*args, "--plot", "all.pdf", "--out", "o.csv")
    assert code == 0, err
    data = (tmp_path / "all.pdf").read_bytes()
    assert data[:5] == b"%PDF-" and len(re.findall(rb"/Type\s*/Page[^s]", data)) == 3


def test_threads_change_no_bit(cli, tmp_path):
    path, _ = _three_regions(tmp_path)
    for model in ("poisson", "gaussian"):
        args = ["graduate", path, "--by", "region", "--label", "age", "--deaths", "deaths",
                "--exposure", "exposure", "--model", model, "--h", "1e4", "--quiet"]
        assert cli(*args, "--threads", "1")[1] == cli(*args, "--threads", "3")[1]


def test_one_group_repeated_labels_and_a_negative_zero(cli, tmp_path):
    (tmp_path / "one.csv").write_text("region,age,deaths,exposure\n" + "".join(
        "north,%d,%s,1000\n" % (a, "-0" if a == 60 else str(a - 50)) for a in range(60, 70)))
    code, out, err = cli("graduate", "one.csv", "--by", "region", "--label", "age", "--deaths",
                         "deaths", "--exposure", "exposure", "--h", "1e3")
    assert code == 0, err
    assert "one.csv: 1 group, Poisson model" in err
    # The crude rate -0/1000 is written as 0.0; every other number as the library gave it.
    assert out.splitlines()[1].split(",")[4] == "0.0"
    (tmp_path / "two.csv").write_text("region,age,deaths,exposure\nnorth,60,1,100\n"
                                      "south,60,1,100\nnorth,61,2,100\nnorth,60,3,100\n")
    code, out, err = cli("graduate", "two.csv", "--by", "region", "--label", "age", "--deaths",
                         "deaths", "--exposure", "exposure")
    assert code == 2
    assert err.strip() == ("kervel: two.csv, line 5: age 60 appears again in the series of "
                           "region=north (first on line 2); each age may appear once in a "
                           "series")


def test_graduate_groups_keeps_going_past_an_empty_group():
    rng = np.random.default_rng(2)
    values = rng.uniform(1, 2, 30)
    values[10:20] = np.nan
    ids = np.repeat([0, 1, 2], 10)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = graduate_groups(ids, values, labels=["a", "b", "c"], h=5.0, errors="keep")
    graduated, factors = result
    assert any("1 of 3 groups failed: b: " in str(w.message) for w in caught)
    assert [name for _, name, _ in result.failures] == ["b"]
    assert np.isnan(graduated[10:20]).all() and np.isnan(factors[1])
    for g in (0, 2):
        alone = kervel.graduate(values[10 * g:10 * g + 10], h=5.0).values
        assert np.array_equal(_bits(graduated[10 * g:10 * g + 10]), _bits(alone))
    with pytest.raises(ValueError, match="^b: "):
        graduate_groups(ids, values, labels=["a", "b", "c"], h=5.0)


def test_graduate_long_keeps_going_past_an_empty_group():
    pd = pytest.importorskip("pandas")
    rows = [(c, age, 0.01 * np.exp(0.08 * age) * (1.1 if c == "a" else 1.0), 1000.0)
            for c in "abc" for age in range(20)]
    data = pd.DataFrame(rows, columns=["country", "age", "rate", "exposure"])
    data.loc[data.country == "b", "rate"] = np.nan
    with pytest.warns(RuntimeWarning, match="1 of 3 groups failed: country=b: "):
        out = kervel.graduate_long(data, by="country", value="rate", weight="exposure",
                                   h=5.0, errors="keep")
    assert out.loc[data.country == "b", "graduated"].isna().all()
    alone = kervel.graduate(data.loc[data.country == "c", "rate"].to_numpy(),
                            data.loc[data.country == "c", "exposure"].to_numpy(), h=5.0)
    assert np.array_equal(_bits(out.loc[data.country == "c", "graduated"]), _bits(alone.values))


def test_missing_cells_in_one_series_and_in_a_table(cli, tmp_path):
    ages, deaths, exposure = read_mortality(SWEDEN)
    lines = ["age,rate,w"] + ["%d,%r,%r" % (a, d / e, e) for a, d, e in
                              zip(ages, deaths, exposure)]
    lines[4] = "%d,,%r" % (ages[3], exposure[3])
    lines[9] = "%d,%r,nan" % (ages[8], deaths[8] / exposure[8])
    (tmp_path / "s.csv").write_text("\n".join(lines) + "\n")
    code, out, err = cli("graduate", "s.csv", "--value", "rate", "--weight", "w", "--h", "1e5",
                         "--label", "age", "--plot", "s.png", "--log")
    assert code == 0, err
    # The plot leaves the missing observations out and draws the curve through the gaps.
    assert (tmp_path / "s.png").read_bytes()[:4] == b"\x89PNG"
    rows = out.strip().splitlines()
    column = rows[0].split(",").index("graduated")
    got = np.array([float(line.split(",")[column]) for line in rows[1:]])
    rate, w = deaths / exposure, exposure.copy()
    rate[[3, 8]] = np.nan
    want = kervel.graduate(rate, w, h=1e5).values
    assert np.array_equal(got, want)
    matrix = DENMARK_DEATHS.read_text().splitlines()
    cells = matrix[5].split(",")
    cells[4] = ""
    matrix[5] = ",".join(cells)
    (tmp_path / "d.csv").write_text("\n".join(matrix) + "\n")
    code, out, err = cli("graduate2d", "--deaths", "d.csv", "--exposure", DENMARK_EXPOSURE,
                         "--model", "gaussian", "--h", "1e5", "--v", "1e4", "--out", "t.csv")
    assert code == 0, err
    d, e = read_matrix(DENMARK_DEATHS), read_matrix(DENMARK_EXPOSURE)
    d[4, 3] = np.nan
    rate = np.divide(d, e, out=np.zeros(d.shape), where=e > 0)
    want = kervel.graduate2d(rate, e, h=(1e5, 1e4)).values
    assert np.array_equal(read_matrix(tmp_path / "t.csv"), want)
    code, out, err = cli("graduate2d", "--deaths", "d.csv", "--exposure", DENMARK_EXPOSURE,
                         "--h", "1e5", "--v", "1e4", "--out", "t.csv")
    assert code == 0, err
    no_count = np.isnan(d)
    want = kervel.graduate_poisson2d(np.where(no_count, 0.0, d), np.where(no_count, 0.0, e),
                                     h=(1e5, 1e4)).rates
    assert np.array_equal(_bits(read_matrix(tmp_path / "t.csv")), _bits(want))
