"""Packaging hook: the built package carries a copy of the project's VERSION file."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildWithVersion(build_py):
    def run(self):
        super().run()
        here = Path(__file__).resolve().parent
        target = Path(self.build_lib) / "kervel" / "VERSION"
        if not target.exists():
            source = here / "kervel" / "VERSION"
            if not source.is_file():
                source = here.parents[1] / "VERSION"
            target.write_text(source.read_text(encoding="utf-8"), encoding="utf-8")


setup(cmdclass={"build_py": BuildWithVersion})
