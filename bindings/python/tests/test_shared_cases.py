"""The shared case table of the C tests, run through the package and compared bit for bit with
the result lines that the native tests write (build/tests/cases_expected.txt).

The inputs are regenerated here from the table's seeds by the same exact integer operations as
the C runner; every case of KVSM1, KVSM2 and SolvEq that the package can express is called
through graduate, graduate2d or solve, every case of the batch and statistics entry points
through the package's loaded library (kervel._lib) with the arrays the C runner passes, and its
result is formatted as the C runner formats it.
"""

import ctypes
import math
import os
import re
import struct

import numpy as np
import pytest

import kervel
from kervel import _lib
from conftest import REPOSITORY

HEADER = REPOSITORY / "tests" / "cases" / "case_table.h"
RESULTS = os.environ.get("KERVEL_CASES_RESULTS",
                         str(REPOSITORY / "build" / "tests" / "cases_expected.txt"))

_CONSTANTS = {"KV_POKE_NONE": 0, "KV_POKE_RAW": 1, "KV_POKE_WEIGHT": 2, "KV_POKE_STDWT": 3,
              "KV_POKE_STD": 4, "KV_TABLES": 0, "KV_NULL_TABLES": 1, "KV_RESIDUAL": 1.0,
              "KV_SE_DINV": 0, "KV_NULL_SE": 1, "KV_NULL_DINV": 2, "KV_NULL_SE_DINV": 3,
              "NAN": math.nan, "INFINITY": math.inf}

# The tables of case_table.h by the entry point whose cases they hold; the first three are named
# by the type of their rows below.
_TABLES = {"Kvsm1Case": "kKvsm1Cases", "Kvsm2Case": "kKvsm2Cases", "SolvEqCase": "kSolvEqCases",
           "KVSM1N": "kKvsm1nCases", "KVSM2N": "kKvsm2nCases", "KVST1": "kKvst1Cases",
           "KVST2": "kKvst2Cases", "KVPO1": "kKvpo1Cases", "KVPO2": "kKvpo2Cases"}


def _value(token, arrays):
    token = token.strip()
    if token.startswith('"'):
        return token[1:-1]
    if token in _CONSTANTS:
        return _CONSTANTS[token]
    if token in arrays:
        return arrays[token]
    number = float(token)
    return int(number) if re.fullmatch(r"-?\d+", token) else number


def _split(body):
    """The top-level brace groups of an initialiser, each as a list of tokens."""
    rows, depth, current = [], 0, ""
    for ch in body:
        if ch == "{":
            depth += 1
            if depth == 1:
                current = ""
                continue
        elif ch == "}":
            depth -= 1
            if depth == 0:
                rows.append([t for t in re.findall(r'"[^"]*"|[^,]+', current) if t.strip()])
                continue
        if depth >= 1:
            current += ch
    return rows


def load_table():
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    arrays = {name: [float(_value(v, {})) for v in values.split(",")]
              for name, values in re.findall(r"static const double (\w+)\[\] = \{([^}]*)\};",
                                             text)}
    tables = {}
    for kind, name in _TABLES.items():
        body = re.search(r"static const \w+ %s\[\] = \{(.*?)\n\};" % name, text, re.S).group(1)
        tables[kind] = [[_value(t, arrays) for t in row] for row in _split(body)]
    return tables


def mix(seed, i):
    s = ((seed & 0xFFFFFFFF) * 2654435761 + (i & 0xFFFFFFFF) * 40503 + 12345) & 0xFFFFFFFF
    s ^= s >> 13
    s = (s * 2246822519) & 0xFFFFFFFF
    s ^= s >> 16
    return s


def fill_vector(seed, n):
    raw, weight, stdwt, std = (np.empty(n) for _ in range(4))
    for i in range(n):
        s = mix(seed, i)
        raw[i] = (i * i) / 64.0 + (s % 2048) / 1024.0
        weight[i] = 0.0 if seed == 0 and i % 5 == 2 else 1.0 + ((s >> 11) % 7) / 4.0
        stdwt[i] = 0.5 + ((s >> 14) % 5) / 8.0
        std[i] = (i * i) / 64.0 + 0.5 + ((s >> 17) % 9) / 16.0
    return raw, weight, stdwt, std


def fill_table(seed, row, col):
    raw, weight, stdwt, std = (np.empty((row, col)) for _ in range(4))
    for r in range(row):
        for c in range(col):
            i = r * col + c
            s = mix(seed, i)
            surface = (r * r + 2 * c * c + r * c) / 32.0
            raw[r, c] = surface + (s % 1024) / 256.0
            weight[r, c] = 0.0 if seed == 0 and i % 7 == 3 else 0.5 + ((s >> 10) % 9) / 4.0
            stdwt[r, c] = 1.0 + ((s >> 15) % 3) / 2.0
            std[r, c] = surface + 1.0
    return raw, weight, stdwt, std


def fill_system(seed, n):
    a, b = np.empty((n, n)), np.empty(n)
    for i in range(n):
        power = 1.0
        for j in range(n):
            if seed == 2:
                a[i, j] = power
                power *= float(i + 1)
            else:
                a[i, j] = ((mix(seed, i * n + j) % 17) - 8) / 8.0 + (n if i == j else 0)
        b[i] = ((mix(seed + 100, i) % 33) - 16) / 4.0
    return a, b


def fill_deaths(seed, n):
    deaths, expo = np.empty(n), np.empty(n)
    for i in range(n):
        s = mix(seed, i)
        e = 200 + s % 801
        rate = 100 + 4 * i * i
        expo[i] = 0.0 if seed == 0 and i % 5 == 2 else e + ((s >> 20) % 4) / 4.0
        deaths[i] = float(e * rate // 10000 + (s >> 12) % 7)
    return deaths, expo


def fill_death_table(seed, row, col):
    deaths, expo = np.empty((row, col)), np.empty((row, col))
    for r in range(row):
        for c in range(col):
            i = r * col + c
            s = mix(seed, i)
            e = 100 + s % 901
            rate = 100 + 10 * (r * r + c * c) + 5 * r * c
            expo[r, c] = 0.0 if seed == 0 and i % 7 == 3 else e + ((s >> 20) % 4) / 4.0
            deaths[r, c] = float(e * rate // 10000 + (s >> 12) % 5)
    return deaths, expo


def bits(label, values):
    words = ",".join("%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]
                     for v in np.asarray(values, dtype=np.float64).ravel())
    return " %s=%s" % (label, words)


def poke(arrays, which, at, value):
    target = {1: 0, 2: 1, 3: 2, 4: 3}.get(which)
    if target is not None and at < arrays[target].size:
        arrays[target].reshape(-1)[at] = value


def graduation_line(prefix, call):
    try:
        result = call()
    except kervel.KervelError as exc:
        return "%s rc=%d msg=%d" % (prefix, exc.status, len(exc.library_message))
    return "%s rc=0%s%s" % (prefix, bits("grad", result.values), bits("stat", result.stat))


def kvsm1_call(case):
    """The package's call of a KVSM1 case, to be made."""
    _, n, order, h, rate, l, seed, tables, which, at, value, _ = case
    raw, weight, stdwt, std = fill_vector(seed, n)
    poke((raw, weight, stdwt, std), which, at, value)
    standard = dict(standard=std, standard_weights=stdwt) if l != 0 else {}
    return lambda: kervel.graduate(raw, weight, order=order, h=h, rate=rate, l=l, **standard)


def kvsm2_call(case):
    """The package's call of a KVSM2 case, to be made."""
    _, row, col, horder, vorder, h, v, hrate, vrate, l, seed, tables, which, at, value, _ = case
    raw, weight, stdwt, std = fill_table(seed, row, col)
    poke((raw, weight, stdwt, std), which, at, value)
    standard = dict(standard=std, standard_weights=stdwt) if l != 0 else {}
    return lambda: kervel.graduate2d(raw, weight, orders=(horder, vorder), h=(h, v),
                                     rates=(hrate, vrate), l=l, **standard)


def kvsm1_line(index, case):
    return graduation_line("KVSM1 %d" % index, kvsm1_call(case))


def kvsm2_line(index, case):
    return graduation_line("KVSM2 %d" % index, kvsm2_call(case))


def solveq_line(index, case):
    _, n, trans, seed, a, b, want = case
    if a == 0:
        a, b = fill_system(seed, n)
    else:
        a = np.array(a[:n * n]).reshape(n, n)
        b = np.array(b[:n])
    try:
        x, residual = kervel.solve(a, b, transpose=bool(trans))
    except kervel.SingularMatrixError as exc:
        # The package raises; the native line also carries x, the copy of b.
        return "SolvEq %d%s" % (index, bits("result", [float(exc.status)])), True
    return "SolvEq %d%s%s" % (index, bits("result", [residual]), bits("x", x)), False


def batch_line(entry, index, case):
    """KVSM1N or KVSM2N called with the arrays of the C runner: the problems one after another,
    problem k of pattern seed + k, the standard tables null when the case says so."""
    if entry == "KVSM1N":
        _, count, n, order, h, rate, l, seed, tables, which, at, value, _ = case
        size, shared = n, (n, order, h, rate, l)
    else:
        (_, count, row, col, horder, vorder, h, v, hrate, vrate, l, seed, tables, which, at, value,
         _) = case
        size = row * col if row > 0 and col > 0 else 0
        shared = (row, col, horder, vorder, h, v, hrate, vrate, l)
    problems = max(count, 0)
    inputs = [np.empty((problems, size)) for _ in range(4)]
    for k in range(problems):
        if entry == "KVSM1N":
            parts = fill_vector(seed + k, size)
        else:
            parts = [a.ravel() for a in fill_table(seed + k, row, col)] if size else [[]] * 4
        for target, part in zip(inputs, parts):
            target[k] = part
    poke(inputs, which, at, value)
    raw, weight, stdwt, std = inputs
    grad, stat = np.zeros((problems, size)), np.zeros((problems, 5))
    status = np.zeros(problems, dtype=np.int32)
    p = _lib.pointer
    standard = (p(stdwt), p(std)) if tables == 0 else (None, None)
    result = _lib.entry(entry)(count, *shared, p(raw), p(weight), p(grad), p(stat), *standard,
                               _lib.int_pointer(status))
    line = "%s %d rc=%d" % (entry, index, result)
    if count < 0:
        return line
    good = status == 0
    return "%s status=%s%s%s" % (line, ",".join(str(s) for s in status), bits("grad", grad[good]),
                                  bits("stat", stat[good]))


def stat_line(entry, index, case):
    """A statistics entry point called with the arrays of the C runner: se and dinv null when the
    case says so, the range null (0 in the table) or the one named."""
    one = entry.endswith("1")
    poisson = entry.startswith("KVPO")
    if one:
        _, n, horder, crit, h, hrate, disp, bounds, seed, observed, outputs, which, at, value, _ = \
            case
        row, col, vorder, v, vrate = 1, n, 0, 0.0, 0.0
    else:
        (_, row, col, horder, vorder, crit, h, v, hrate, vrate, disp, bounds, seed, observed,
         outputs, which, at, value, _) = case
    size = row * col if row > 0 and col > 0 else 0
    if poisson:
        y, wt = fill_deaths(seed, size) if one else fill_death_table(seed, row, col)
    else:
        y, wt = fill_vector(seed, size)[:2] if one else fill_table(seed, row, col)[:2]
    y, wt = np.ascontiguousarray(y).ravel(), np.ascontiguousarray(wt).ravel()
    if observed >= 0:
        wt[observed:] = 0.0
    poke((y, wt), which, at, value)
    grad = np.zeros(size)
    se = np.zeros(size) if outputs in (0, 2) else None
    dinv = np.zeros(size) if outputs in (0, 1) else None
    stat = np.zeros(24)
    search = np.array(bounds, dtype=np.float64) if bounds != 0 else None
    msg = ctypes.create_string_buffer(400)
    fh, fv = ctypes.c_double(h), ctypes.c_double(v)
    p = _lib.pointer
    arrays = (p(search), p(y), p(wt), p(grad), p(se), p(dinv), p(stat), msg)
    gaussian = () if poisson else (disp,)
    if one:
        status = _lib.entry(entry)(col, horder, crit, ctypes.byref(fh), hrate, *gaussian, *arrays)
    else:
        status = _lib.entry(entry)(row, col, horder, vorder, crit, ctypes.byref(fh),
                                   ctypes.byref(fv), hrate, vrate, *gaussian, *arrays)
    line = "%s %d rc=%d" % (entry, index, status)
    if status != 0:
        return "%s msg=%d" % (line, len(msg.value))
    line += bits("grad", grad)
    if se is not None:
        line += bits("se", se)
    if dinv is not None:
        line += bits("dinv", dinv)
    line += bits("stat", stat) + bits("h", [fh.value])
    return line if one else line + bits("v", [fv.value])


def _missing_observation(kind, case):
    """Whether the case puts a NaN among the observations or their weights, which the package
    reads as a missing observation (weight 0) where the library sees a NaN (test_missing.py
    holds those cases)."""
    which, value = (case[8], case[10]) if kind == "Kvsm1Case" else (case[12], case[14])
    return which in (1, 2) and math.isnan(value)


def _refused_by_the_package(kind, case):
    """Whether the package refuses the case before calling the library: a factor h or v that
    is not finite, or an infinity among the observations or their weights (test_refusals.py
    holds the package's own cases)."""
    if kind == "Kvsm1Case":
        factors, which, value = case[3:4], case[8], case[10]
    else:
        factors, which, value = case[5:7], case[12], case[14]
    return (not all(math.isfinite(f) for f in factors)
            or (which in (1, 2) and math.isinf(value)))


def _expressible(kind, case):
    """Whether the package can make this call: counts it cannot pass, flags it refuses, and
    NaN observations, which it reads as missing."""
    if kind == "Kvsm1Case":
        return case[1] >= 0 and not _missing_observation(kind, case)
    if kind == "Kvsm2Case":
        return case[1] >= 0 and case[2] >= 0 and not _missing_observation(kind, case)
    return case[1] >= 0 and case[2] in (0, 1)


TABLE = load_table()
CASES = [(kind, i, case) for kind in ("Kvsm1Case", "Kvsm2Case", "SolvEqCase")
         for i, case in enumerate(TABLE[kind]) if _expressible(kind, case)]
# Every case of the batch and statistics entry points: the raw calls express them all.
RAW_CASES = [(entry, i, case) for entry in ("KVSM1N", "KVSM2N", "KVST1", "KVST2", "KVPO1", "KVPO2")
             for i, case in enumerate(TABLE[entry])]


@pytest.fixture(scope="module")
def expected():
    if not os.path.isfile(RESULTS):
        if "KERVEL_CASES_RESULTS" in os.environ:
            pytest.fail("the native result lines %s are missing" % RESULTS)
        pytest.skip("no native result lines at %s: run the native tests first" % RESULTS)
    with open(RESULTS) as f:
        lines = [line.rstrip("\n") for line in f]
    return {" ".join(line.split(" ")[:2]): line for line in lines}


def test_the_table_is_read_whole():
    assert len(TABLE["Kvsm1Case"]) >= 20 and len(TABLE["Kvsm2Case"]) >= 20
    assert all(len(c) == 12 for c in TABLE["Kvsm1Case"])
    assert all(len(c) == 16 for c in TABLE["Kvsm2Case"])
    assert all(len(c) == 7 for c in TABLE["SolvEqCase"])
    # Cases the package cannot express: negative counts and transposition flags other than 0, 1,
    # and the NaN weights that it reads as missing observations.
    assert len(CASES) >= len(TABLE["Kvsm1Case"]) + len(TABLE["Kvsm2Case"]) - 4
    assert all(len(c) == 13 for c in TABLE["KVSM1N"]) and len(TABLE["KVSM1N"]) >= 10
    assert all(len(c) == 17 for c in TABLE["KVSM2N"]) and len(TABLE["KVSM2N"]) >= 10
    for entry in ("KVST1", "KVPO1"):
        assert all(len(c) == 15 for c in TABLE[entry]) and len(TABLE[entry]) >= 12
    for entry in ("KVST2", "KVPO2"):
        assert all(len(c) == 19 for c in TABLE[entry]) and len(TABLE[entry]) >= 12


@pytest.mark.parametrize("kind, index, case", CASES,
                         ids=["%s %d %s" % (k[:-4], i, c[0]) for k, i, c in CASES])
def test_case_matches_the_native_result_line(expected, kind, index, case):
    if kind != "SolvEqCase" and _refused_by_the_package(kind, case):
        # Refused with the cause named before any call, where the library fails too.
        with pytest.raises(kervel.NonFiniteInputError) as info:
            (kvsm1_call if kind == "Kvsm1Case" else kvsm2_call)(case)()
        assert info.value.status == 22 and info.value.library_message == ""
        assert not expected["%s %d" % (kind[:5].upper(), index)].split(" ")[2] == "rc=0"
        return
    if kind == "Kvsm1Case":
        line = kvsm1_line(index, case)
    elif kind == "Kvsm2Case":
        line = kvsm2_line(index, case)
    else:
        line, failed = solveq_line(index, case)
        key = "SolvEq %d" % index
        if failed:
            assert expected[key].startswith(line + " x=")
            return
        assert line == expected[key]
        return
    key = " ".join(line.split(" ")[:2])
    assert line == expected[key]


@pytest.mark.parametrize("entry, index, case", RAW_CASES,
                         ids=["%s %d %s" % (e, i, c[0]) for e, i, c in RAW_CASES])
def test_batch_and_statistics_case_matches_the_native_result_line(expected, entry, index, case):
    if entry.startswith("KVSM"):
        line = batch_line(entry, index, case)
    else:
        line = stat_line(entry, index, case)
    assert line == expected["%s %d" % (entry, index)]
