"""The package version: the first line of the project's VERSION file.

An installed package carries a copy of VERSION next to this module; a checkout reads the one at
the top of the repository (three levels up), the single place where the version is written.
"""

from pathlib import Path


def _read_version():
    here = Path(__file__).resolve().parent
    for candidate in (here / "VERSION", here.parents[2] / "VERSION"):
        try:
            text = candidate.read_text(encoding="utf-8").strip()
        except OSError:
            continue
        if text:
            return text.splitlines()[0].strip()
    raise RuntimeError(
        "kervel: no VERSION file next to the package (%s) or at the top of the repository (%s)"
        % (here / "VERSION", here.parents[2] / "VERSION")
    )


__version__ = _read_version()
