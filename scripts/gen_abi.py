#!/usr/bin/env python3
"""Writes the front ends' copy of the library's interface from the files that define it.

Reads include/kervel.h (the status codes, the places of the statistics vector, the message
sizes and every other KV_ constant, and the prototypes of the entry points),
src/exports/kervel32.def (the names under which the 32-bit Windows library exports them) and
bindings/status_hints.txt (what a user should do about each status), and writes

    bindings/python/kervel/_abi.py   the Python package's module of them
    bindings/r/R/abi.R               the R package's list .kv_abi

Both are committed; the Python tests hold them equal to what this script writes. Adding an
entry point or a status is an edit of kervel.h (and of the export lists) and a run of

    python3 scripts/gen_abi.py            (--check: only say whether the files are current)

Standard library only. It stops with a message when the files disagree: an entry point
without a decorated name, a decorated name whose byte count is not that of the prototype's
arguments, a hint for a status that kervel.h does not define.
"""

import argparse
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
HEADER = "include/kervel.h"
DEF_FILE = "src/exports/kervel32.def"
HINTS = "bindings/status_hints.txt"
PYTHON_OUT = "bindings/python/kervel/_abi.py"
R_OUT = "bindings/r/R/abi.R"

# Bytes that a 32-bit callee-cleans call pushes for each parameter type.
_STACK_BYTES = {"int32_t": 4, "double": 8}
_POINTER_BYTES = 4


class AbiError(Exception):
    """The files that define the interface disagree, or one cannot be read as expected."""


def _strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def _number(text):
    text = text.strip()
    while text.startswith("(") and text.endswith(")"):
        text = text[1:-1].strip()
    if re.fullmatch(r"-?\d+", text):
        return int(text)
    if re.fullmatch(r"-?\d+\.\d*(?:[eE][-+]?\d+)?", text):
        return float(text)
    return None


def parse_header(text):
    """(enum members, #define constants, prototypes) of kervel.h, each in the header's order:
    [(name, value)], [(name, value)], [(name, result type, [(type, parameter name)])]."""
    plain = _strip_comments(text)
    members = []
    for body in re.findall(r"\benum\s*\{(.*?)\}\s*;", plain, flags=re.S):
        for item in body.split(","):
            item = item.strip()
            if not item:
                continue
            found = re.fullmatch(r"(KV_\w+)\s*=\s*(.+)", item, flags=re.S)
            value = _number(found.group(2)) if found else None
            if found is None or not isinstance(value, int):
                raise AbiError("%s: an enum member that is no KV_ name with an integer: %r"
                               % (HEADER, item))
            members.append((found.group(1), value))
    defines = []
    for name, value in re.findall(r"^[ \t]*#[ \t]*define[ \t]+(KV\w+)[ \t]+(.+?)[ \t]*$", plain,
                                  flags=re.M):
        number = _number(value)
        if number is None:
            raise AbiError("%s: #define %s is no number: %r" % (HEADER, name, value))
        defines.append((name, number))
    prototypes = []
    for result, name, params in re.findall(
            r"KERVEL_API\s+(\w+)\s+KERVEL_CALL\s+(\w+)\s*\((.*?)\)\s*;", plain, flags=re.S):
        parameters = []
        for param in params.split(","):
            words = " ".join(param.replace("*", " * ").split())
            found = re.fullmatch(r"((?:const )?\w+)( \*)? (\w+)", words)
            if found is None:
                raise AbiError("%s: cannot read the parameter %r of %s" % (HEADER, param, name))
            parameters.append((found.group(1) + ("*" if found.group(2) else ""),
                               found.group(3)))
        prototypes.append((name, result, parameters))
    if not members or not prototypes:
        raise AbiError("%s: found no status enum or no entry point" % HEADER)
    return members, defines, prototypes


def parse_def(text):
    """{entry point: its exported name} of the 32-bit export definitions."""
    names = {}
    for line in text.splitlines():
        line = line.split(";", 1)[0].strip()
        found = re.fullmatch(r"(\w+)@(\d+)\s*==\s*(_\w+@\d+)", line)
        if found:
            names[found.group(1)] = found.group(3)
    return names


def parse_hints(text):
    """[(status name, text)] of the hints table, in its order."""
    hints = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        parts = line.split(None, 1)
        if len(parts) != 2:
            raise AbiError("%s, line %d: a status name and its text are needed" % (HINTS, number))
        hints.append((parts[0], parts[1].strip()))
    return hints


def _stack_bytes(parameters):
    total = 0
    for ptype, _ in parameters:
        total += _POINTER_BYTES if ptype.endswith("*") else _STACK_BYTES[ptype]
    return total


class Abi:
    """The interface, read and cross-checked: statuses, SolvEq's results, the statistics'
    places, the message sizes, the other constants, the prototypes, the decorated names and
    the hints."""

    def __init__(self, root=ROOT):
        read = lambda name: (Path(root) / name).read_text(encoding="utf-8")
        members, defines, prototypes = parse_header(read(HEADER))
        decorated = parse_def(read(DEF_FILE))
        # Statuses: the enum, and the integer macros that are neither places, criteria, sizes
        # nor limits (KV_BAD_COUNT, KV_BATCH_NULL_ARRAY).
        self.status = list(members)
        self.solveq, self.stat, self.msg_size, self.constants = [], [], [], []
        for name, value in defines:
            if name.startswith("KV_SOLVEQ_"):
                self.solveq.append((name, value))
            elif name.endswith("_MSG_SIZE"):
                self.msg_size.append((name, value))
            elif name.startswith("KV_STAT_") and name != "KV_STAT_SIZE":
                self.stat.append((name, value))
            elif name.startswith(("KV_CRIT_", "KV_MAX_")) or name == "KV_STAT_SIZE":
                self.constants.append((name, value))
            elif isinstance(value, int):
                self.status.append((name, value))
            else:
                raise AbiError("%s: #define %s fits no family of constants" % (HEADER, name))
        names = [n for n, _ in self.status + self.solveq + self.stat + self.msg_size
                 + self.constants]
        if len(set(names)) != len(names):
            raise AbiError("%s: a name defined twice" % HEADER)
        self.prototypes = prototypes
        self.decorated = []
        for name, _, parameters in prototypes:
            exported = decorated.get(name)
            want = "_%s@%d" % (name, _stack_bytes(parameters))
            if exported is None:
                raise AbiError("%s: no decorated name for the entry point %s (%s)"
                               % (DEF_FILE, name, want))
            if exported != want:
                raise AbiError("%s: %s is exported as %s, but its arguments take %s"
                               % (DEF_FILE, name, exported, want))
            self.decorated.append((name, exported))
        extra = sorted(set(decorated) - {n for n, _, _ in prototypes})
        if extra:
            raise AbiError("%s: decorated names of no entry point of %s: %s"
                           % (DEF_FILE, HEADER, ", ".join(extra)))
        codes = dict(self.status)
        self.hints = []
        seen = set()
        for name, text in parse_hints(read(HINTS)):
            if name not in codes:
                raise AbiError("%s: %s is no status of %s" % (HINTS, name, HEADER))
            if codes[name] in seen:
                raise AbiError("%s: a second hint for status %d (%s)" % (HINTS, codes[name], name))
            seen.add(codes[name])
            self.hints.append((codes[name], name, text))


_NOTICE = ("generated by scripts/gen_abi.py from include/kervel.h, src/exports/kervel32.def "
           "and bindings/status_hints.txt; do not edit: change those and run the script")


def _wrapped(text, prefix, width=100):
    """text in lines of at most width characters, each starting with prefix (and a space
    after a comment sign)."""
    lead = prefix + " " if prefix else ""
    lines, line = [], ""
    for word in text.split():
        if line and len(lead) + len(line) + 1 + len(word) > width:
            lines.append(lead + line)
            line = ""
        line += (" " if line else "") + word
    lines.append(lead + line)
    return "\n".join(lines)


def _quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def _pieces(text, room):
    """text cut at spaces into pieces of at most room characters (a longer word alone)."""
    pieces, piece = [], ""
    for word in re.split(r"(?<= )", text):
        if len(piece) + len(word) > room and piece:
            pieces.append(piece)
            piece = ""
        piece += word
    pieces.append(piece)
    return pieces


def python_text(abi):
    out = ['"""The library\'s interface as include/kervel.h declares it: status codes, the places',
           "of the statistics vector, message sizes and constants, the prototypes of the entry",
           "points, their 32-bit Windows export names, and the hint of each status.",
           "",
           _wrapped(_NOTICE[0].upper() + _NOTICE[1:] + ".", ""),
           '"""', ""]

    def constants(title, pairs):
        out.append("# " + title)
        for name, value in pairs:
            out.append("%s = %r" % (name, value))
        out.append("")

    constants("Statuses of the entry points.", abi.status)
    constants("SolvEq's failure results.", abi.solveq)
    constants("Places of the statistics vector (0 the first).", abi.stat)
    constants("Sizes of the message buffers.", abi.msg_size)
    constants("Criteria, the statistics vector's size and limits.", abi.constants)

    def mapping(name, pairs, key=_quoted):
        out.append("%s = {" % name)
        for k, v in pairs:
            out.append("    %s: %s," % (key(k), _quoted(v) if isinstance(v, str) else repr(v)))
        out.append("}")
        out.append("")

    mapping("STATUS", abi.status)
    mapping("STAT", abi.stat)
    mapping("MSG_SIZE", abi.msg_size)
    out.append("# Each entry point: (result type, ((parameter type, name), ...)), the types as the")
    out.append("# header writes them.")
    out.append("PROTOTYPES = {")
    for name, result, parameters in abi.prototypes:
        out.append("    %s: (%s, (" % (_quoted(name), _quoted(result)))
        for ptype, pname in parameters:
            out.append("        (%s, %s)," % (_quoted(ptype), _quoted(pname)))
        out.append("    )),")
    out.append("}")
    out.append("")
    out.append("# The names under which the 32-bit Windows library exports the entry points.")
    mapping("DECORATED", abi.decorated)
    out.append("# What to do about a status, in the user's terms (bindings/status_hints.txt).")
    out.append("HINTS = {")
    for code, name, text in abi.hints:
        lead = "    %s: " % name
        pieces = _pieces(text, 100 - len(lead) - 3)
        if len(pieces) == 1:
            out.append(lead + _quoted(text) + ",")
            continue
        pieces = _pieces(text, 100 - 8 - 3)
        out.append(lead + "(")
        out.extend("        " + _quoted(piece) for piece in pieces)
        out.append("    ),")
    out.append("}")
    return "\n".join(out) + "\n"


def r_text(abi):
    out = [_wrapped("The library's interface as include/kervel.h declares it, for the R package: "
                    "the status codes, the places of the statistics vector (1 the first, as R "
                    "counts), the sizes of the message buffers, and the hint of each status by "
                    "its code. " + _NOTICE[0].upper() + _NOTICE[1:] + ".", "#"), "",
           ".kv_abi <- list("]

    def vector(key, pairs, last=False):
        out.append("  %s = c(" % key)
        for i, (name, value) in enumerate(pairs):
            out.append("    %s = %s%s" % (name, value, "," if i < len(pairs) - 1 else ""))
        out.append("  )%s" % ("" if last else ","))

    vector("status", [(n, "%dL" % v) for n, v in abi.status])
    vector("stat", [(n, "%dL" % (v + 1)) for n, v in abi.stat])
    vector("msg_size", [(n, "%dL" % v) for n, v in abi.msg_size])
    out.append("  hint = c(")
    for i, (code, _, text) in enumerate(abi.hints):
        comma = "," if i < len(abi.hints) - 1 else ""
        lead = "    `%d` = " % code
        if len(lead) + len(text) + 3 <= 100:
            out.append(lead + _quoted(text) + comma)
            continue
        pieces = _pieces(text, 100 - 6 - 3)
        out.append(lead + "paste0(")
        out.append(",\n".join("      " + _quoted(piece) for piece in pieces))
        out[-1] += ")" + comma
    out.append("  )")
    out.append(")")
    return "\n".join(out) + "\n"


def outputs(root=ROOT):
    """{relative path: text} of the files this script writes."""
    abi = Abi(root)
    return {PYTHON_OUT: python_text(abi), R_OUT: r_text(abi)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="write nothing; exit 1 when a file differs from what it would be")
    args = parser.parse_args(argv)
    try:
        texts = outputs()
    except (AbiError, OSError) as exc:
        print("gen_abi: %s" % exc, file=sys.stderr)
        return 2
    stale = []
    for name, text in texts.items():
        path = ROOT / name
        current = path.read_text(encoding="utf-8") if path.is_file() else None
        if current == text:
            continue
        stale.append(name)
        if not args.check:
            path.write_text(text, encoding="utf-8")
    if args.check:
        for name in stale:
            print("gen_abi: %s is not what scripts/gen_abi.py writes" % name, file=sys.stderr)
        return 1 if stale else 0
    for name in stale:
        print("gen_abi: wrote %s" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
