"""Runs every code example of README.md and docs/*.md, so that the documentation cannot drift
from the code. The info string of a fenced block says what is done with it (docs/testing.md):

  c               a whole program: compiled against include/ and the library of build/, run,
                  must exit 0
  c declaration   declarations: compiled after kervel.h, so they must agree with it
  python          run with /usr/bin/python3, the package of the checkout and the library of
                  build/; must exit 0
  sh              run with bash -eu
  r               run with Rscript when R and the kervel R package are at hand, else skipped
  output          what the block before it prints on standard output, exactly
  ... norun       shown, not run: installation steps, commands that change the system or
                  that the test stages run themselves, and languages that cannot run here
  text            not code

Python, shell and R blocks run in a scratch folder that links every entry of the repository's
top but has an out/ of its own, with python3 meaning /usr/bin/python3. A block of any other
kind, unmarked, fails.

    /usr/bin/python3 tests/docs/check_examples.py [FILE.md ...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
LIBRARY_DIR = REPOSITORY / "build" / "src"
PYTHON = "/usr/bin/python3"
FENCE = re.compile(r"^(\s*)```(.*)$")
TIMEOUT = 300


class Block:
    def __init__(self, path, line, info, text):
        self.path, self.line, self.text = path, line, text
        words = info.split()
        self.language = words[0].lower() if words else ""
        self.markers = set(w.lower() for w in words[1:])
        self.output = None  # the text of an `output` block that follows

    def where(self):
        return "%s:%d" % (self.path.relative_to(REPOSITORY), self.line)


def blocks(path):
    """The fenced blocks of a Markdown file, each with the output block that follows it."""
    found = []
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        indent, info = match.group(1), match.group(2).strip()
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        block = Block(path, start, info, "\n".join(body) + "\n")
        if block.language == "output" and found:
            found[-1].output = block.text
        else:
            found.append(block)
        i += 1
    return found


def scratch_folder():
    """A folder that looks like the repository's top (every entry linked) but has an out/ of
    its own, so that examples read the repository's files and write only here."""
    folder = Path(tempfile.mkdtemp(prefix="kervel-docs-"))
    for entry in REPOSITORY.iterdir():
        if entry.name not in ("out", "bin", ".git"):
            (folder / entry.name).symlink_to(entry)
    (folder / "out").mkdir()
    (folder / "bin").mkdir()
    (folder / "bin" / "python3").symlink_to(PYTHON)
    return folder


def environment(folder):
    env = dict(os.environ)
    env["PATH"] = str(folder / "bin") + os.pathsep + env.get("PATH", "")
    env["PYTHONPATH"] = str(REPOSITORY / "bindings" / "python")
    env["KERVEL_LIBRARY"] = str(LIBRARY_DIR / "libKervel.so")
    env["MPLBACKEND"] = "Agg"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def run(command, folder, env, stdin=None):
    proc = subprocess.run(command, cwd=folder, env=env, input=stdin, capture_output=True,
                          text=True, timeout=TIMEOUT)
    return proc.returncode, proc.stdout, proc.stderr


def run_c(block, folder, env):
    source = folder / "example.c"
    binary = folder / "example"
    flags = ["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", str(REPOSITORY / "include")]
    if "declaration" in block.markers:
        source.write_text('#include "kervel.h"\n' + block.text)
        return run(flags + ["-fsyntax-only", str(source)], folder, env)
    source.write_text(block.text)
    code, out, err = run(flags + [str(source), "-o", str(binary), "-L", str(LIBRARY_DIR),
                                  "-lKervel", "-Wl,-rpath," + str(LIBRARY_DIR)], folder, env)
    if code != 0:
        return code, out, err
    return run([str(binary)], folder, env)


_r_state = {}


def r_environment(env):
    """The environment in which Rscript loads the kervel R package, or None (with the reason
    in _r_state) when R or the package is not at hand."""
    if "env" in _r_state:
        return _r_state["env"]
    _r_state["env"] = None
    if shutil.which("Rscript") is None:
        _r_state["why"] = "R is not installed"
        return None
    package = REPOSITORY / "bindings" / "r"
    if not (package / "DESCRIPTION").is_file():
        # No package sources here: an installed kervel package, if any, runs the examples.
        probe = ["Rscript", "-e", "suppressMessages(library(kervel))"]
        if subprocess.run(probe, env=env, capture_output=True).returncode == 0:
            _r_state["env"] = env
            return env
        _r_state["why"] = "the kervel R package is neither installed nor in bindings/r"
        return None
    # The examples document this repository's package: an installed one may be older.
    # The package compiles the library's own sources, which its build script brings into the
    # source tarball: build that, then install it into a library of this run's own.
    work = Path(tempfile.mkdtemp(prefix="kervel-docs-r-"))
    library = work / "library"
    library.mkdir()
    built = subprocess.run(["bash", str(REPOSITORY / "scripts" / "build_r_package.sh"),
                            str(work)], env=env, capture_output=True, text=True)
    tarballs = sorted(work.glob("kervel_*.tar.gz"))
    if built.returncode != 0 or not tarballs:
        raise RuntimeError("scripts/build_r_package.sh failed:\n" + built.stdout[-2000:]
                           + built.stderr[-2000:])
    install = subprocess.run(["R", "CMD", "INSTALL", "--library=" + str(library),
                              str(tarballs[-1])], env=env, capture_output=True, text=True)
    if install.returncode != 0:
        raise RuntimeError("R CMD INSTALL of the R package failed:\n" + install.stdout[-2000:]
                           + install.stderr[-2000:])
    r_env = dict(env, R_LIBS=str(library) + os.pathsep + env.get("R_LIBS", ""))
    _r_state["env"] = r_env
    return r_env


def check(block, folder, env):
    """(verdict, detail): "ok", "skipped" or "FAILED"."""
    if "norun" in block.markers or block.language in ("text", ""):
        return "not run", ""
    if block.language == "c":
        code, out, err = run_c(block, folder, env)
    elif block.language == "python":
        # From a file, so that worker processes started by spawning can import the main module.
        script = folder / "example.py"
        script.write_text(block.text)
        code, out, err = run([PYTHON, str(script)], folder, env)
    elif block.language in ("sh", "bash"):
        code, out, err = run(["bash", "-eu", "-o", "pipefail", "-"], folder, env, block.text)
    elif block.language == "r":
        r_env = r_environment(env)
        if r_env is None:
            return "skipped", _r_state["why"]
        code, out, err = run(["Rscript", "-"], folder, r_env, block.text)
    else:
        return "FAILED", ("a %r block must be run or marked norun (docs/testing.md)"
                          % block.language)
    if code != 0:
        return "FAILED", "exit status %d\n%s%s" % (code, out[-3000:], err[-3000:])
    if block.output is not None and out != block.output:
        return "FAILED", "printed:\n%s\ninstead of:\n%s" % (out, block.output)
    return "ok", ""


def main(argv):
    files = [Path(a).resolve() for a in argv] or (
        [REPOSITORY / "README.md"] + sorted((REPOSITORY / "docs").glob("*.md")))
    if not (LIBRARY_DIR / "libKervel.so").exists():
        print("the library build/src/libKervel.so is missing: build it first", file=sys.stderr)
        return 1
    failed = 0
    counts = {}
    for path in files:
        for block in blocks(path):
            folder = scratch_folder()
            try:
                verdict, detail = check(block, folder, environment(folder))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            counts[verdict] = counts.get(verdict, 0) + 1
            label = block.language + "".join(" " + m for m in sorted(block.markers))
            print("%-9s %s (%s)%s" % (verdict, block.where(), label,
                                      ": " + detail.splitlines()[0] if detail and
                                      verdict == "skipped" else ""))
            if verdict == "FAILED":
                failed += 1
                print("    " + detail.replace("\n", "\n    "))
    print("examples: " + ", ".join("%d %s" % (n, v) for v, n in sorted(counts.items())))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
