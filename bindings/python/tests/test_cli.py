"""The command line end to end on the bundled data, its bad-input cases and its plot files; the
reading of its CSV files and the writing of its numbers."""

import csv
import math
import struct
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

import kervel
from conftest import (DENMARK_DEATHS, DENMARK_EXPOSURE, GOTLAND, SWEDEN, read_matrix,
                      read_mortality)
from kervel._csvio import Table, format_block, write_rows


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def check_png(path, filled):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    assert width > 800 and height > 500
    import matplotlib.image

    pixels = matplotlib.image.imread(str(path))
    rgb = pixels[..., :3]
    # Not a blank page: enough of it is drawn (a curve and points, or two heat maps).
    assert np.mean(np.any(rgb < 0.9, axis=-1)) > filled


def count_colour(path, colour):
    """How many pixels of the PNG have about the given colour."""
    import matplotlib.image

    rgb = matplotlib.image.imread(str(path))[..., :3]
    return int(np.sum(np.all(np.abs(rgb - np.array(colour) / 255.0) < 0.06, axis=-1)))


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.endswith(".part"))


def test_gaussian_rates_with_gcv_and_a_png(cli, tmp_path):
    code, out, err = cli("graduate", SWEDEN, "--label", "age", "--deaths", "deaths",
                         "--exposure", "exposure", "--model", "gaussian", "--h", "gcv", "--log",
                         "--out", "g.csv", "--plot", "g.png")
    assert code == 0, err
    assert out == ""
    assert "Gaussian model" in err and "chosen by GCV" in err
    assert "wrote g.csv, g.png" in err
    header, rows = read_csv(tmp_path / "g.csv")
    assert header == ["age", "deaths", "exposure", "crude_rate", "deaths/exposure", "graduated",
                      "graduated_se", "graduated_lower95", "graduated_upper95"]
    age, deaths, exposure = read_mortality(SWEDEN)
    expected = kervel.graduate(deaths / exposure, exposure, h="gcv")
    assert [float(r[4]) for r in rows] == list(deaths / exposure)
    # The text reads back as the very doubles of the package's result.
    assert np.array_equal([float(r[5]) for r in rows], expected.values)
    assert np.array_equal([float(r[6]) for r in rows], expected.se)
    assert [r[0] for r in rows] == [str(int(a)) for a in age]
    check_png(tmp_path / "g.png", 0.03)
    assert count_colour(tmp_path / "g.png", (0xcb, 0x18, 0x1d)) > 1000  # the graduated curve
    assert count_colour(tmp_path / "g.png", (0x9e, 0xca, 0xe1)) > 1000  # the observed points
    assert leftovers(tmp_path) == []


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def test_death_data_take_the_poisson_model_with_the_packages_defaults(cli, tmp_path):
    base = ["graduate", SWEDEN, "--label", "age", "--deaths", "deaths", "--exposure", "exposure"]
    code, out, err = cli(*base)
    assert code == 0, err
    assert "Poisson model" in err and "chosen by REML" in err
    lines = out.splitlines()
    header = lines[0].split(",")
    assert header[-5:] == ["deaths/exposure", "graduated", "graduated_se_log",
                           "graduated_lower95", "graduated_upper95"]
    rows = [line.split(",") for line in lines[1:]]
    age, deaths, exposure = read_mortality(SWEDEN)
    expected = kervel.graduate_poisson(deaths, exposure)
    for k, want in zip(range(-4, 0), (expected.rates, expected.se, expected.lower,
                                      expected.upper)):
        assert np.array_equal(bits([float(r[k]) for r in rows]), bits(want)), header[k]
    # The same defaults as the package: order 2, h by REML, 95 % limits.
    for spelled in (["--poisson"], ["--model", "poisson", "--h", "reml", "--order", "2",
                                    "--level", "0.95"]):
        assert cli(*base, *spelled)[1] == out
    code, out, err = cli(*base, "--h", "3e4", "--level", "0.9")
    assert code == 0, err
    lines = out.splitlines()
    assert lines[0].endswith(",graduated_lower90,graduated_upper90")
    fixed = kervel.graduate_poisson(deaths, exposure, h=3e4, level=0.9)
    lower = [float(line.split(",")[-2]) for line in lines[1:]]
    assert np.array_equal(bits(lower), bits(fixed.lower))


def test_poisson_graduation_extended_to_age_110_with_its_band(cli, tmp_path):
    code, out, err = cli("graduate", SWEDEN, "--label", "age", "--deaths", "deaths",
                         "--exposure", "exposure", "--h", "reml", "--poisson",
                         "--extend-to", "110", "--out", "p.csv", "--plot", "p.png")
    assert code == 0, err
    assert "chosen by REML" in err and "(+10 beyond the data)" in err
    header, rows = read_csv(tmp_path / "p.csv")
    assert header[-4:] == ["graduated", "graduated_se_log", "graduated_lower95",
                           "graduated_upper95"]
    age, deaths, exposure = read_mortality(SWEDEN)
    expected = kervel.graduate_poisson(deaths, exposure, h="reml", extend=(0, 10))
    assert [r[0] for r in rows] == [str(int(a)) for a in age] + [str(a) for a in range(101, 111)]
    assert all(r[1] == "" for r in rows[len(age):])
    assert np.array_equal([float(r[-4]) for r in rows], expected.rates)
    assert np.array_equal([float(r[-3]) for r in rows], expected.se)
    se = np.array([float(r[-3]) for r in rows])
    assert np.all(np.diff(se[len(age) - 1:]) > 0)  # widening beyond the data
    check_png(tmp_path / "p.png", 0.03)
    assert count_colour(tmp_path / "p.png", (0xfd, 0xda, 0xcb)) > 1000  # the shaded band


def test_a_table_of_deaths_takes_the_poisson_model_by_default(cli, tmp_path):
    code, out, err = cli("graduate2d", "--deaths", DENMARK_DEATHS, "--exposure",
                         DENMARK_EXPOSURE, "--se-out", "se.csv")
    assert code == 0, err
    assert "Poisson model" in err and "chosen by REML" in err
    expected = kervel.graduate_poisson2d(read_matrix(DENMARK_DEATHS),
                                         read_matrix(DENMARK_EXPOSURE))
    got = np.array([[float(c) for c in line.split(",")[1:]] for line in out.splitlines()[1:]])
    assert np.array_equal(bits(got), bits(expected.rates))
    assert np.array_equal(bits(read_matrix(tmp_path / "se.csv")), bits(expected.se))


def test_rows_out_of_order_and_missing_ages(cli, tmp_path):
    """Rows in any order are taken in the order of their labels; an age missing between two
    others is a missing observation, its row added."""
    lines = SWEDEN.read_text().splitlines()
    header, body = lines[0], lines[1:]
    kept = [line for line in body if line.split(",")[0] not in ("70", "71")]
    shuffled = [kept[i] for i in np.random.default_rng(4).permutation(len(kept))]
    (tmp_path / "s.csv").write_text("\n".join([header] + shuffled) + "\n")
    code, out, err = cli("graduate", "s.csv", "--label", "age", "--deaths", "deaths",
                         "--exposure", "exposure", "--h", "2e4")
    assert code == 0, err
    assert "s.csv: the rows are taken in the order of age" in err
    assert "2 positions without a row filled as missing observations (age 70, age 71)" in err
    rows = [line.split(",") for line in out.splitlines()[1:]]
    assert [r[0] for r in rows] == [str(a) for a in range(60, 101)]
    assert rows[10][1:5] == ["", "", "", ""] and rows[11][1:5] == ["", "", "", ""]
    age, deaths, exposure = read_mortality(SWEDEN)
    gap = np.isin(age, (70, 71))
    expected = kervel.graduate_poisson(np.where(gap, 0.0, deaths), np.where(gap, 0.0, exposure),
                                       h=2e4)
    assert np.array_equal(bits([float(r[5]) for r in rows]), bits(expected.rates))


def _variant(lines, how):
    """The lines of a CSV written another way that reads the same."""
    if how == "crlf":
        return "\r\n".join(lines) + "\r\n"
    if how == "bom":
        return "\ufeff" + "\n".join(lines) + "\n"
    if how == "quoted":
        return "\n".join(",".join('"%s"' % c for c in line.split(",")) for line in lines) + "\n"
    if how == "spaces":
        return "\n".join(", ".join(line.split(",")) + " " for line in lines) + "\n"
    if how == "blank lines":
        return "\n\n".join(lines) + "\n,,,\n"
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("how", ["crlf", "bom", "quoted", "spaces", "blank lines"])
def test_a_file_written_another_way_gives_the_same_output(cli, tmp_path, how):
    lines = SWEDEN.read_text().splitlines()
    lines[7] = "66,,NA,"  # a missing observation
    (tmp_path / "plain.csv").write_text(_variant(lines, "plain"))
    (tmp_path / "other.csv").write_bytes(_variant(lines, how).encode("utf-8"))
    args = ["--label", "age", "--deaths", "deaths", "--exposure", "exposure", "--h", "1e4"]
    plain = cli("graduate", "plain.csv", *args)
    other = cli("graduate", "other.csv", *args)
    assert plain[0] == other[0] == 0, other[2]
    assert other[1] == plain[1]


def test_numbers_are_read_as_float_reads_them(tmp_path):
    """The column reader parses plain decimals itself and hands every other text to float():
    the doubles are float()'s either way."""
    rng = np.random.default_rng(8)
    texts = ["0", "-0", "+5", "5.", ".5", "007", "1e3", "1E-3", "1_000", "123456789012345",
             "1234567890123456", "0.1", "-2.5e-3", "99.999999999999995",
             "3.141592653589793238", "nan", "NA", ""]
    texts += ["%.*g" % (int(d), v) for d, v in zip(rng.integers(1, 18, 3000),
                                                    10.0 ** rng.uniform(-8, 8, 3000))]
    texts += ["%.*f" % (int(d), v) for d, v in zip(rng.integers(0, 12, 3000),
                                                    rng.uniform(0, 1e5, 3000))]
    (tmp_path / "n.csv").write_text("i,x\n" + "".join("%d,%s\n" % (i, t)
                                                      for i, t in enumerate(texts)))
    got = Table(str(tmp_path / "n.csv")).column("x", "--value", missing=True)
    want = [math.nan if t.lower() in ("", "nan", "na") else float(t) for t in texts]
    assert np.array_equal(bits(got), bits(np.array(want)))


def test_numbers_are_written_as_repr_writes_them():
    rng = np.random.default_rng(9)
    low, high = np.array([1e-7, 1e17]).view(np.int64)
    values = [rng.integers(low, high, 200000).view(np.float64),
              -(10.0 ** rng.uniform(-9, 18, 100000)),
              np.array([float("%.*g" % (int(d), v)) for d, v in
                        zip(rng.integers(1, 17, 20000), 10.0 ** rng.uniform(-7, 16, 20000))])]
    edges = []
    for e in range(-25, 60):
        edges += [2.0 ** e, math.nextafter(2.0 ** e, 0), math.nextafter(2.0 ** e, math.inf)]
    for e in range(-8, 18):
        p = float("1e%d" % e)
        edges += [p, math.nextafter(p, 0), math.nextafter(p, math.inf), 5 * p, 9.5 * p]
    edges += [n / 1000 for n in range(1, 5000)] + [float(n) for n in range(5000)]
    edges += [0.0, -0.0, math.nan, 5e-324, 1.7976931348623157e308, -1.2345678901234567e-300]
    x = np.concatenate(values + [np.array(edges)])
    texts = [bytes(row).replace(b"\0", b"").decode() for row in format_block(x)]
    want = ["," + ("" if math.isnan(v) else "0.0" if v == 0 else repr(v)) for v in x.tolist()]
    assert texts == want
    # The same numbers as written in lines, in blocks of rows some of which hold a number too
    # long for the usual slot (-1.2345678901234567e-300), after each row's own text.
    rows = np.frombuffer("".join("r%d" % i for i in range(x.size)).encode(), dtype=np.uint8)
    ends = np.cumsum([len("r%d" % i) for i in range(x.size)])
    second = x[::-1].copy()
    written = []
    write_rows(written.append, ([rows], ends - np.diff(np.r_[0, ends]), ends), [x, second],
               block=4096)
    lines = b"".join(written).decode().splitlines()
    back = want[::-1]
    assert lines == ["r%d%s%s" % (i, want[i], back[i]) for i in range(x.size)]


def test_poisson_table_with_standard_errors(cli, tmp_path):
    code, out, err = cli("graduate2d", "--deaths", DENMARK_DEATHS, "--exposure", DENMARK_EXPOSURE,
                         "--h", "bic", "--poisson", "--out", "t.csv", "--se-out", "se.csv")
    assert code == 0, err
    assert "chosen by BIC" in err and "wrote t.csv, se.csv" in err
    _, se_rows = read_csv(tmp_path / "se.csv")
    _, rows = read_csv(tmp_path / "t.csv")
    assert len(se_rows) == len(rows) == 60
    assert all(float(c) > 0 for r in se_rows for c in r[1:])


def test_graduate_a_value_column_to_standard_output_and_an_svg(cli, tmp_path):
    code, out, err = cli("graduate", GOTLAND, "--value", "crude_rate", "--weight", "exposure",
                         "--order", "3", "--h", "2e5", "--rate", "0.05", "--plot", "g.svg",
                         "--name", "smooth", "--quiet")
    assert code == 0, err
    assert err == ""
    lines = out.splitlines()
    assert lines[0] == ("age,deaths,exposure,crude_rate,smooth,smooth_se,smooth_lower95,"
                        "smooth_upper95")
    data = np.genfromtxt(GOTLAND, delimiter=",", names=True)
    expected = kervel.graduate(np.ascontiguousarray(data["crude_rate"]),
                               np.ascontiguousarray(data["exposure"]), order=3, h=2e5, rate=0.05)
    assert np.array_equal([float(line.split(",")[-4]) for line in lines[1:]], expected.values)
    root = ElementTree.parse(tmp_path / "g.svg").getroot()
    assert root.tag.endswith("svg")
    assert len(list(root.iter())) > 100


def test_graduate_with_a_standard_table(cli, tmp_path):
    table = tmp_path / "std.csv"
    age, deaths, exposure = read_mortality(SWEDEN)
    standard = 0.9 * deaths / exposure
    with open(table, "w") as f:
        f.write("age,deaths,exposure,std,stdwt\n")
        for row in zip(age, deaths, exposure, standard):
            f.write("%d,%r,%r,%r,%r\n" % (row + (1000.0,)))
    code, out, err = cli("graduate", table, "--deaths", "deaths", "--exposure", "exposure",
                         "--model", "gaussian", "--h", "1e5", "--standard", "std",
                         "--standard-weight", "stdwt", "--l", "0.25", "--out", "s.csv")
    assert code == 0, err
    _, rows = read_csv(tmp_path / "s.csv")
    expected = kervel.graduate(deaths / exposure, exposure, h=1e5, l=0.25, standard=standard,
                               standard_weights=np.full(len(age), 1000.0))
    assert np.array_equal([float(r[-1]) for r in rows], expected.values)
    assert "standard fit" in err


def test_graduate2d_on_the_danish_table(cli, tmp_path):
    code, out, err = cli("graduate2d", "--deaths", DENMARK_DEATHS, "--exposure",
                         DENMARK_EXPOSURE, "--model", "gaussian", "--h", "1e6", "--v", "4e4",
                         "--horder", "2", "--vorder", "3", "--log", "--out", "t.csv",
                         "--plot", "t.png")
    assert code == 0, err
    header, rows = read_csv(tmp_path / "t.csv")
    with open(DENMARK_DEATHS, newline="") as f:
        source = list(csv.reader(f))
    assert header == source[0]
    assert [r[0] for r in rows] == [r[0] for r in source[1:]]
    deaths, exposure = read_matrix(DENMARK_DEATHS), read_matrix(DENMARK_EXPOSURE)
    expected = kervel.graduate2d(deaths / exposure, exposure, orders=(2, 3), h=(1e6, 4e4))
    assert np.array_equal(np.array([[float(c) for c in r[1:]] for r in rows]), expected.values)
    check_png(tmp_path / "t.png", 0.5)


def test_graduate2d_values_and_weights_files_and_gcv(cli, tmp_path):
    rng = np.random.default_rng(3)
    values = np.add.outer(np.linspace(0, 2, 12), np.linspace(0, 1, 9)) \
        + rng.normal(scale=0.1, size=(12, 9))
    for name, table in (("v.csv", values), ("w.csv", np.ones((12, 9)))):
        with open(tmp_path / name, "w") as f:
            f.write("row," + ",".join("c%d" % k for k in range(9)) + "\n")
            for i, line in enumerate(table):
                f.write("r%d," % i + ",".join(repr(x) for x in line) + "\n")
    code, out, err = cli("graduate2d", "--values", "v.csv", "--weights", "w.csv", "--h", "gcv",
                         "--plot", "v.svg", "--out", "v_out.csv")
    assert code == 0, err
    assert "chosen by GCV" in err
    expected = kervel.graduate2d(values, np.ones((12, 9)), h="gcv")
    _, rows = read_csv(tmp_path / "v_out.csv")
    assert np.array_equal(np.array([[float(c) for c in r[1:]] for r in rows]), expected.values)
    assert ElementTree.parse(tmp_path / "v.svg").getroot().tag.endswith("svg")


def test_solve(cli, tmp_path):
    a = np.array([[4.0, 1.0, 0.5], [1.0, 3.0, -1.0], [0.0, 2.0, 5.0]])
    b = np.array([1.0, -2.0, 3.0])
    (tmp_path / "a.csv").write_text("\n".join(",".join(repr(x) for x in r) for r in a) + "\n")
    (tmp_path / "b.csv").write_text("b\n" + "\n".join(repr(x) for x in b) + "\n")
    for flag, system in (([], a), (["--transpose"], a.T)):
        code, out, err = cli("solve", "a.csv", "b.csv", *flag)
        assert code == 0, err
        lines = out.splitlines()
        assert lines[0] == "x"
        assert np.allclose([float(v) for v in lines[1:]], np.linalg.solve(system, b))
        assert "largest residual" in err
    (tmp_path / "z.csv").write_text("1,0\n0,0\n")
    (tmp_path / "one.csv").write_text("1\n1\n")
    code, out, err = cli("solve", "z.csv", "one.csv", "--out", "x.csv")
    assert code == 1 and "SolvEq returned -1" in err
    assert not (tmp_path / "x.csv").exists()


def _copy_with(tmp_path, source, name, edit):
    lines = source.read_text().splitlines()
    edit(lines)
    path = tmp_path / name
    path.write_text("\n".join(lines) + "\n")
    return path


def _set_cell(line_number, column, text):
    def edit(lines):
        cells = lines[line_number - 1].split(",")
        cells[column] = text
        lines[line_number - 1] = ",".join(cells)
    return edit


RATES = ["--deaths", "deaths", "--exposure", "exposure", "--h", "1e5"]


@pytest.mark.parametrize("make, args, message", [
    (None, ["graduate", "missing.csv", *RATES], "missing.csv: no such file"),
    ("copy", ["graduate", "{f}", "--deaths", "deaths", "--exposure", "expo", "--h", "1"],
     "{f}, line 1: no column 'expo' (named by --exposure); the columns are age, deaths, "
     "exposure, crude_rate"),
    (_set_cell(5, 1, "abc"), ["graduate", "{f}", *RATES],
     "{f}, line 5, column 'deaths': 'abc' is not a number"),
    (_set_cell(7, 3, ""), ["graduate", "{f}", "--value", "age", "--standard", "crude_rate",
                           "--standard-weight", "exposure", "--l", "0.5", "--h", "1"],
     "{f}, line 7, column 'crude_rate': the cell is empty"),
    (_set_cell(9, 2, "-3.5"), ["graduate", "{f}", *RATES],
     "{f}, line 9, column 'exposure': negative weight -3.5"),
    (_set_cell(9, 3, "-3.5"), ["graduate", "{f}", "--value", "age", "--weight", "crude_rate",
                               "--h", "1"],
     "{f}, line 9, column 'crude_rate': negative weight -3.5"),
    (_set_cell(4, 1, "inf"), ["graduate", "{f}", *RATES],
     "{f}, line 4, column 'deaths': 'inf' is not a finite number"),
    ("copy", ["graduate", "{f}", *RATES, "--by", "age,sex"],
     "{f}, line 1: no column 'sex' (named by --by); the columns are age, deaths, exposure, "
     "crude_rate"),
    ("copy", ["graduate", "{f}", *RATES, "--by", "age"],
     "--plot with --by: give a file name with {key} in it (a picture per group, e.g. "
     "plots/{key}.png) or one ending in .pdf (a page per group)"),
    (lambda lines: lines.__setitem__(11, lines[11] + ",7"), ["graduate", "{f}", *RATES],
     "{f}, line 12: 5 cells where the header has 4"),
    (lambda lines: lines.__setitem__(11, lines[11].rsplit(",", 1)[0]),
     ["graduate", "{f}", *RATES], "{f}, line 12: 3 cells where the header has 4"),
    ("copy", ["graduate", "{f}", "--value", "deaths", "--deaths", "deaths", "--h", "1"],
     "give either --value (with --weight) or --deaths with --exposure, not both"),
    ("copy", ["graduate", "{f}", *RATES, "--plot", "p.jpg"],
     "--plot p.jpg: the file name must end in .png, .svg or .pdf"),
    ("copy", ["graduate", "{f}", *RATES, "--l", "0.5"],
     "a standard table needs all three of --standard COLUMN, --standard-weight COLUMN and --l "
     "(not 0)"),
    ("copy", ["graduate", "{f}", *RATES, "--standard", "crude_rate", "--standard-weight",
              "exposure", "--l", "0.5"],
     "the Poisson model takes no standard table: give --model gaussian for --standard and --l"),
    ("copy", ["graduate", "{f}", "--value", "crude_rate", "--model", "poisson"],
     "the Poisson model graduates deaths and exposures: give --deaths and --exposure (or leave "
     "out --model poisson)"),
    ("copy", ["graduate", "{f}", *RATES, "--errors", "keep"],
     "--errors goes with --by (a long-format file); a single series either succeeds or fails"),
    ("copy", ["graduate", "{f}", *RATES, "--extend-to", "110"],
     "--extend-to needs numeric labels (--label COLUMN)"),
    (_set_cell(6, 1, "-2"), ["graduate", "{f}", *RATES],
     "{f}, line 6, column 'deaths': negative count -2.0"),
    (b"age,deaths,exposure\n60,3,1000\n61,4,1\xe9\n", ["graduate", "{f}", *RATES],
     "{f}: not a text file in UTF-8"),
    (b"age,deaths,exposure\n60,3,1000\n61,4,\x0010\n", ["graduate", "{f}", *RATES],
     "{f}: holds a NUL byte: not a text file"),
    (b"age,deaths,exposure\r\n", ["graduate", "{f}", *RATES],
     "{f}: there is a header but no data line"),
    (b"\n\n", ["graduate", "{f}", *RATES], "{f}: the file is empty (a header line is needed)"),
    (b"age,deaths,deaths\n60,3,1000\n", ["graduate", "{f}", *RATES],
     "{f}, line 1: the column name 'deaths' appears twice"),
    (lambda lines: lines.append(lines[-1]), ["graduate", "{f}", *RATES, "--label", "age"],
     "{f}, line 43: age 100 appears again in the series (first on line 42); each age may "
     "appear once in a series"),
    (_set_cell(3, 0, "61.5"), ["graduate", "{f}", *RATES, "--label", "age"],
     "{f}: the age values of the series (60, 61.5, 62, 63, 64, 65, ...) are not equally "
     "spaced; give every age one step apart (whole-number labels have their gaps filled)"),
    (_set_cell(12, 0, "70+"), ["graduate", "{f}", *RATES, "--label", "age"],
     "{f}, line 12: age 70+, an open interval, is not the last of its series"),
    (_set_cell(5, 0, ""), ["graduate", "{f}", *RATES, "--label", "age"],
     "{f}, line 5, column 'age': the label is empty; every row needs one"),
])
def test_bad_input_of_graduate(cli, tmp_path, make, args, message):
    path = None
    if make == "copy":
        path = _copy_with(tmp_path, SWEDEN, "in.csv", lambda lines: None)
    elif isinstance(make, bytes):
        path = tmp_path / "in.csv"
        path.write_bytes(make)
    elif make is not None:
        path = _copy_with(tmp_path, SWEDEN, "in.csv", make)
    (tmp_path / "old.csv").write_text("left alone\n")
    args = [a.replace("{f}", str(path)) for a in args]
    code, out, err = cli(*args, "--out", "old.csv", "--plot" if "--plot" not in args else
                         "--quiet", *(["p.png"] if "--plot" not in args else []))
    assert code == 2, err
    assert err.strip().splitlines() == ["kervel: " + message.replace("{f}", str(path))]
    assert out == ""
    assert (tmp_path / "old.csv").read_text() == "left alone\n"
    assert not (tmp_path / "p.png").exists() and leftovers(tmp_path) == []


@pytest.mark.parametrize("target, edit, message", [
    ("exposure", _set_cell(4, 3, "x1"), "{e}, line 4, column 4 ('1976'): 'x1' is not a number"),
    ("exposure", _set_cell(6, 10, "-2"), "{e}, line 6, column 11 ('1983'): negative weight -2.0"),
    ("exposure", lambda lines: lines.__setitem__(3, lines[3].rsplit(",", 1)[0]),
     "{e}, line 4: 39 cells where the header has 40"),
    ("exposure", _set_cell(8, 0, "47x"), "{e}, line 8, column 1: row label '47x' where {d} has "
     "'46'"),
    ("exposure", lambda lines: lines.pop(), "{e} has 59 rows x 39 columns but {d} has 60 x 39"),
])
def test_bad_input_of_graduate2d(cli, tmp_path, target, edit, message):
    deaths = _copy_with(tmp_path, DENMARK_DEATHS, "d.csv", lambda lines: None)
    exposure = _copy_with(tmp_path, DENMARK_EXPOSURE, "e.csv", edit)
    code, out, err = cli("graduate2d", "--deaths", deaths, "--exposure", exposure, "--h", "1e5",
                         "--out", "t.csv", "--plot", "t.png")
    assert code == 2, err
    expected = message.replace("{e}", str(exposure)).replace("{d}", str(deaths))
    assert err.strip().splitlines() == ["kervel: " + expected]
    assert not (tmp_path / "t.csv").exists() and not (tmp_path / "t.png").exists()
    assert leftovers(tmp_path) == []


def test_bad_input_of_solve(cli, tmp_path):
    (tmp_path / "a.csv").write_text("1,2,3\n4,5,6\n")
    (tmp_path / "b.csv").write_text("1\n2\n")
    code, out, err = cli("solve", "a.csv", "b.csv")
    assert code == 2 and err.strip() == "kervel: a.csv: 2 rows of 3 values; the matrix must be " \
        "square"
    (tmp_path / "a.csv").write_text("1,2\n4,5\n")
    (tmp_path / "b.csv").write_text("1\n2\n3\n")
    code, out, err = cli("solve", "a.csv", "b.csv")
    assert code == 2 and err.strip() == "kervel: b.csv has 3 rows but the matrix in a.csv has 2"
    (tmp_path / "a.csv").write_text("1,2\n4,five\n")
    code, out, err = cli("solve", "a.csv", "b.csv")
    assert code == 2 and err.strip() == "kervel: a.csv, line 2, column 2: 'five' is not a number"


@pytest.mark.parametrize("model, args, status_line", [
    ("gaussian", ["--order", "5"], "rc=12.  Order must be 1, 2, 3, or 4. (order = 5)"),
    ("gaussian", ["--h", "0"], "rc=14.  The smoothness factor is not positive. (h = 0.0; give "
     "a factor greater than 0, or name a criterion (REML, GCV, AIC, BIC) to choose it)"),
    ("poisson", ["--order", "5"], "rc=12.  Order must be 1, 2, 3, or 4."),
    ("poisson", ["--h", "0"], "rc=14.  The smoothness factor is not positive. (give a factor "
     "greater than 0, or name a criterion (REML, GCV, AIC, BIC) to choose it)"),
])
def test_library_status_gives_its_message_and_exit_status_1(cli, tmp_path, model, args,
                                                            status_line):
    base = ["graduate", SWEDEN, "--deaths", "deaths", "--exposure", "exposure", "--h", "1e5",
            "--model", model]
    code, out, err = cli(*base, *args, "--out", "x.csv", "--plot", "x.png")
    assert code == 1
    assert err.strip().splitlines() == ["kervel: " + status_line]
    assert not (tmp_path / "x.csv").exists() and leftovers(tmp_path) == []


def test_an_output_that_cannot_be_written_leaves_nothing(cli, tmp_path):
    (tmp_path / "p.png").mkdir()
    code, out, err = cli("graduate", SWEDEN, *RATES, "--out", "x.csv", "--plot", "p.png")
    assert code == 2 and err.strip() == "kervel: cannot write p.png: it is a folder"
    assert not (tmp_path / "x.csv").exists() and leftovers(tmp_path) == []
    code, out, err = cli("graduate", SWEDEN, *RATES, "--out", "nowhere/x.csv")
    assert code == 2 and "--out nowhere/x.csv: the folder" in err and "does not exist" in err


def test_usage_errors_and_version(cli):
    code, out, err = cli("graduate", SWEDEN, "--deaths", "deaths", "--exposure", "exposure",
                         "--h", "soft")
    assert code == 2 and "'soft' is neither a number nor one of reml, gcv, aic, bic" in err
    code, out, err = cli("--version")
    assert code == 0 and out.strip() == "kervel " + kervel.__version__
