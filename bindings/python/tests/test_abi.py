"""The package's copy of the interface (kervel/_abi.py, and R's abi.R) is what scripts/gen_abi.py
writes from include/kervel.h, the 32-bit export definitions and the hints table; the generator
refuses files that disagree; and the loaded library has every entry point it describes."""

import importlib.util
import shutil
import subprocess
import sys

import pytest

from kervel import _abi, _lib
from conftest import REPOSITORY

GENERATOR = REPOSITORY / "scripts" / "gen_abi.py"


def _generator():
    spec = importlib.util.spec_from_file_location("gen_abi", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_committed_files_are_what_the_generator_writes():
    proc = subprocess.run([sys.executable, str(GENERATOR), "--check"], capture_output=True,
                          text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr + " (run scripts/gen_abi.py)"


def _tree(tmp_path, edit):
    """A copy of the generator's inputs with edit(name, text) -> text applied to each."""
    gen = _generator()
    for name in (gen.HEADER, gen.DEF_FILE, gen.HINTS):
        target = tmp_path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(edit(name, (REPOSITORY / name).read_text(encoding="utf-8")),
                          encoding="utf-8")
    return gen


@pytest.mark.parametrize("what, edit, message", [
    ("a decorated name with the wrong byte count",
     lambda name, text: text.replace("_KVLIM@36", "_KVLIM@32") if name.endswith(".def")
     else text, "KVLIM is exported as _KVLIM@32, but its arguments take _KVLIM@36"),
    ("an entry point without a decorated name",
     lambda name, text: "\n".join(line for line in text.splitlines() if "KVLIM" not in line)
     if name.endswith(".def") else text, "no decorated name for the entry point KVLIM"),
    ("a hint for no status",
     lambda name, text: text + "KV_NO_SUCH_STATUS  a text\n" if name.endswith(".txt")
     else text, "KV_NO_SUCH_STATUS is no status"),
    ("two hints for one status",
     lambda name, text: text + "KV_BAD_RANGE  again\n" if name.endswith(".txt") else text,
     "a second hint for status 20"),
    ("an unreadable parameter",
     lambda name, text: text.replace("double level,", "double level[2],")
     if name.endswith(".h") else text, "cannot read the parameter"),
])
def test_the_generator_refuses_files_that_disagree(tmp_path, what, edit, message):
    gen = _tree(tmp_path, edit)
    with pytest.raises(gen.AbiError, match=message.replace("(", r"\(")):
        gen.outputs(tmp_path)


def test_a_new_entry_point_is_one_edit_of_the_header_and_the_exports(tmp_path):
    declaration = ("KERVEL_API int32_t KERVEL_CALL KVNEW(int32_t n, const double* x, "
                   "double* y);\n\n#ifdef __cplusplus\n}")

    def edit(name, text):
        if name.endswith(".h"):
            return text.replace("#ifdef __cplusplus\n}", declaration, 1)
        if name.endswith(".def"):
            return text + "  KVNEW@12 == _KVNEW@12\n"
        return text

    texts = _tree(tmp_path, edit).outputs(tmp_path)
    python, r = texts["bindings/python/kervel/_abi.py"], texts["bindings/r/R/abi.R"]
    assert '"KVNEW": ("int32_t", (\n        ("int32_t", "n"),\n        ("const double*", "x"),' \
        in python
    assert '"KVNEW": "_KVNEW@12",' in python
    # R takes statuses, places, sizes and hints, no prototypes: its file is unchanged.
    assert r == (REPOSITORY / "bindings" / "r" / "R" / "abi.R").read_text(encoding="utf-8")


def test_the_description_matches_the_loaded_library():
    # Every entry point described is exported and declared; the sizes are the header's.
    for name in _abi.PROTOTYPES:
        function = _lib.entry(name)
        assert len(function.argtypes) == len(_abi.PROTOTYPES[name][1])
    assert _abi.STAT["KV_STAT_EDF"] == 4 and _abi.KV_STAT_SIZE == 24
    assert _abi.MSG_SIZE == {"KVSM1_MSG_SIZE": 195, "KVSM2_MSG_SIZE": 231,
                             "KVST_MSG_SIZE": 336, "KVSM2T_MSG_SIZE": 313,
                             "KVSTT_MSG_SIZE": 352}
    assert set(_abi.HINTS) <= set(_abi.STATUS.values())


@pytest.mark.skipif(shutil.which("Rscript") is None, reason="needs Rscript")
def test_the_r_list_reads_in_r():
    code = ('source("%s"); a <- .kv_abi; stopifnot(identical(names(a), c("status", "stat", '
            '"msg_size", "hint")), a$stat[["KV_STAT_REML"]] == 1L, a$stat[["KV_STAT_EDF"]] == 5L, '
            'a$status[["KV_NOT_FINITE"]] == 22L, a$msg_size[["KVST_MSG_SIZE"]] == 336L, '
            'nchar(a$hint[["-23"]]) > 0); cat(length(a$hint))'
            % (REPOSITORY / "bindings" / "r" / "R" / "abi.R").as_posix())
    proc = subprocess.run(["Rscript", "-e", code], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    assert int(proc.stdout) == len(_abi.HINTS)
