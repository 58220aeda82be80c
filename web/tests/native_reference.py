"""The native library's results on the page's examples, for the browser test to compare with.

Graduates the Swedish series and the Danish table (examples/data) with the Python package over
the native library (KERVEL_LIBRARY), with the front ends' defaults (the Poisson model, order 2,
h by REML, limits at 0.95), and writes every double as its 64-bit pattern in hexadecimal, with
the native time of the Danish graduation (the best of five calls, on the calling thread).

    KERVEL_LIBRARY=build/src/libKervel.so python3 web/tests/native_reference.py OUT.json
"""

import json
import struct
import sys
import time
from pathlib import Path

import numpy as np

REPOSITORY = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "bindings" / "python"))

import kervel  # noqa: E402

DATA = REPOSITORY / "examples" / "data"


def bits(values):
    """The 64-bit patterns of the doubles, as 16 hexadecimal digits each."""
    return ["%016x" % struct.unpack("<Q", struct.pack("<d", float(v)))[0]
            for v in np.asarray(values, dtype=np.float64).ravel()]


def shown(result):
    """What the page shows of a Poisson graduation, as bit patterns."""
    h = result.h if isinstance(result.h, tuple) else (result.h,)
    return {"h": bits(h), "edf": bits([result.statistics.edf]), "rates": bits(result.rates),
            "se": bits(result.se), "lower": bits(result.lower), "upper": bits(result.upper)}


def main(out):
    sweden = np.loadtxt(DATA / "sweden" / "sweden_males_2015_ages60_100.csv", delimiter=",",
                        skiprows=1)
    deaths = np.loadtxt(DATA / "denmark" / "denmark_males_deaths_matrix.csv", delimiter=",",
                        skiprows=1)[:, 1:]
    exposures = np.loadtxt(DATA / "denmark" / "denmark_males_exposure_matrix.csv", delimiter=",",
                           skiprows=1)[:, 1:]
    reference = {"sweden": shown(kervel.graduate_poisson(sweden[:, 1], sweden[:, 2]))}
    seconds = []
    for _ in range(5):
        started = time.perf_counter()
        table = kervel.graduate_poisson2d(deaths, exposures)
        seconds.append(time.perf_counter() - started)
    reference["denmark"] = shown(table)
    reference["denmark"]["nativeSeconds"] = min(seconds)
    Path(out).write_text(json.dumps(reference))
    print("native: Denmark by REML in %.3f s (best of 5), h = %r, edf %.6g"
          % (min(seconds), table.h, table.statistics.edf))


if __name__ == "__main__":
    main(sys.argv[1])
