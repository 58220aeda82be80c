"""The command line on long-format files (--by) and on cells that are missing observations."""

import csv

import numpy as np
import pytest

import kervel
from conftest import DENMARK_DEATHS, DENMARK_EXPOSURE, GOTLAND, SWEDEN, read_matrix, \
    read_mortality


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


@pytest.mark.parametrize("h", ["3e4", "gcv"])
def test_by_graduates_each_group_as_alone(cli, tmp_path, h):
    path, regions = _long_file(tmp_path)
    code, out, err = cli("graduate", path, "--by", "region", "--deaths", "deaths", "--exposure",
                         "exposure", "--h", h, "--progress", "--threads", "2", "--out", "o.csv")
    assert code == 0, err
    assert "long.csv: 2 groups, order 2" in err
    with open(tmp_path / "o.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["region", "age", "deaths", "exposure", "deaths/exposure", "graduated"]
    factor = "gcv" if h == "gcv" else float(h)
    for name, gap in (("sweden", (90, "exposure")), ("gotland", (70, "deaths"))):
        mine = [r for r in rows[1:] if r[0] == name]
        want = _want(*regions[name], factor, *gap)
        got = np.array([float(r[5]) for r in mine])
        assert np.array_equal(got.view(np.uint64), want.values.view(np.uint64)), name
        # The missing observation has no crude rate, and a graduated value all the same.
        gap_row = next(r for r in mine if int(r[1]) == gap[0])
        assert gap_row[4] == "" and np.isfinite(float(gap_row[5]))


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
                         "--h", "1e5", "--v", "1e4", "--out", "t.csv")
    assert code == 0, err
    d, e = read_matrix(DENMARK_DEATHS), read_matrix(DENMARK_EXPOSURE)
    d[4, 3] = np.nan
    rate = np.divide(d, e, out=np.zeros(d.shape), where=e > 0)
    want = kervel.graduate2d(rate, e, h=(1e5, 1e4)).values
    assert np.array_equal(read_matrix(tmp_path / "t.csv"), want)
