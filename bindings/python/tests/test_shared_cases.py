"""The shared case table of the C tests, run through the package and compared bit for bit with
the result lines that the native tests write (build/tests/cases_expected.txt).

The inputs are regenerated here from the table's seeds by the same exact integer operations as
the C runner; every case that the package can express is called through graduate, graduate2d
or solve, and its result is formatted as the C runner formats it.
"""

import math
import os
import re
import struct

import numpy as np
import pytest

import kervel
from conftest import REPOSITORY

HEADER = REPOSITORY / "tests" / "cases" / "case_table.h"
RESULTS = os.environ.get("KERVEL_CASES_RESULTS",
                         str(REPOSITORY / "build" / "tests" / "cases_expected.txt"))

_CONSTANTS = {"KV_POKE_NONE": 0, "KV_POKE_RAW": 1, "KV_POKE_WEIGHT": 2, "KV_POKE_STDWT": 3,
              "KV_POKE_STD": 4, "KV_TABLES": 0, "KV_NULL_TABLES": 1, "KV_RESIDUAL": 1.0,
              "NAN": math.nan}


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
    arrays = {name: [float(v) if v.strip() != "NAN" else math.nan for v in values.split(",")]
              for name, values in re.findall(r"static const double (\w+)\[\] = \{([^}]*)\};",
                                             text)}
    tables = {}
    for kind in ("Kvsm1Case", "Kvsm2Case", "SolvEqCase"):
        body = re.search(r"static const %s \w+\[\] = \{(.*?)\n\};" % kind, text, re.S).group(1)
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


def kvsm1_line(index, case):
    _, n, order, h, rate, l, seed, tables, which, at, value, _ = case
    raw, weight, stdwt, std = fill_vector(seed, n)
    poke((raw, weight, stdwt, std), which, at, value)
    standard = dict(standard=std, standard_weights=stdwt) if l != 0 else {}
    return graduation_line("KVSM1 %d" % index, lambda: kervel.graduate(
        raw, weight, order=order, h=h, rate=rate, l=l, **standard))


def kvsm2_line(index, case):
    _, row, col, horder, vorder, h, v, hrate, vrate, l, seed, tables, which, at, value, _ = case
    raw, weight, stdwt, std = fill_table(seed, row, col)
    poke((raw, weight, stdwt, std), which, at, value)
    standard = dict(standard=std, standard_weights=stdwt) if l != 0 else {}
    return graduation_line("KVSM2 %d" % index, lambda: kervel.graduate2d(
        raw, weight, orders=(horder, vorder), h=(h, v), rates=(hrate, vrate), l=l, **standard))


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


def _missing_observation(kind, case):
    """Whether the case puts a NaN among the observations or their weights, which the package
    reads as a missing observation (weight 0) where the library sees a NaN (test_missing.py
    holds those cases)."""
    which, value = (case[8], case[10]) if kind == "Kvsm1Case" else (case[12], case[14])
    return which in (1, 2) and math.isnan(value)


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


@pytest.mark.parametrize("kind, index, case", CASES,
                         ids=["%s %d %s" % (k[:-4], i, c[0]) for k, i, c in CASES])
def test_case_matches_the_native_result_line(expected, kind, index, case):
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
