"""The command line: python3 -m kervel graduate | graduate2d | solve.

Exit status 0 on success, 2 for bad input (a message naming file, line and column), 1 when the
library reports a status (its message). Output files are written whole or not at all.
"""

import argparse
import os
import sys
import tempfile
import warnings

import numpy as np

from . import __version__, _bygroup
from ._core import graduate, graduate2d, solve
from ._criteria import CRITERIA
from ._poisson import graduate_poisson, graduate_poisson2d
from ._csvio import InputError, Matrix, Table, numeric_rows
from ._errors import KervelError

PROG = "kervel"


def _factor(text):
    if text.strip().lower() in CRITERIA:
        return text.strip().lower()
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is neither a number nor one of %s"
                                         % (text, ", ".join(CRITERIA))) from None
    return value


def _fmt(x):
    """Shortest text that reads back as the same double."""
    return repr(float(x))


def _plot_format(path):
    ext = os.path.splitext(path)[1].lower()
    if ext not in (".png", ".svg"):
        raise InputError("--plot %s: the file name must end in .png or .svg" % path)
    return ext[1:]


def _check_target(path, option):
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise InputError("%s %s: the folder %s does not exist" % (option, path, folder))


class _Outputs:
    """Files written to temporary names in their final folder and renamed only when all are
    complete; on any failure the temporary files are removed and nothing is left behind."""

    def __init__(self):
        self.pending = []

    def add(self, path, write):
        folder = os.path.dirname(os.path.abspath(path))
        try:
            fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".",
                                        suffix=".part", dir=folder)
        except OSError as exc:
            raise InputError("cannot write %s: %s" % (path, exc.strerror or exc)) from None
        os.close(fd)
        self.pending.append((temp, path))
        write(temp)

    def commit(self):
        for temp, path in self.pending:
            if os.path.isdir(path):
                raise InputError("cannot write %s: it is a folder" % path)
        for temp, path in self.pending:
            try:
                os.replace(temp, path)
            except OSError as exc:
                raise InputError("cannot write %s: %s" % (path, exc.strerror or exc)) from None
        self.pending = []

    def discard(self):
        for temp, _ in self.pending:
            try:
                os.remove(temp)
            except OSError:
                pass
        self.pending = []


def _write_csv(lines):
    def write(path):
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write("\n".join(lines) + "\n")
    return write


def _csv_cell(text):
    if any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


def _emit(args, lines, plot=None, extra=None):
    """Writes the CSV lines to --out (or standard output), the picture to --plot and the extra
    file (path, writer), all or none."""
    outputs = _Outputs()
    try:
        if args.plot:
            outputs.add(args.plot, plot)
        if args.out:
            outputs.add(args.out, _write_csv(lines))
        if extra is not None:
            outputs.add(*extra)
        outputs.commit()
    except BaseException:
        outputs.discard()
        raise
    if not args.out:
        sys.stdout.write("\n".join(lines) + "\n")


def _say(args, text):
    if not args.quiet:
        print(text, file=sys.stderr)


def _choice_text(st):
    """How the factors were chosen, from the result's statistics ("" when they were given)."""
    if st is None or st.criterion is None:
        return ""
    text = "chosen by %s: edf %.3f, %s %.6g, exact trace, %d evaluations" % (
        st.criterion.upper(), st.edf, st.criterion.upper(), st.score(), st.evaluations)
    if st.at_boundary:
        text += "; WARNING: the minimum lies at the edge of the searched range"
    return text


def _extension(args, labels):
    """The labels of the positions that --extend-to adds after the last one (numeric labels in
    equal steps), and their count."""
    if args.extend_to is None:
        return [], 0
    try:
        x = [float(v) for v in labels]
    except ValueError:
        raise InputError("--extend-to needs numeric labels (--label COLUMN)") from None
    step = x[-1] - x[-2] if len(x) > 1 else 1.0
    if step <= 0:
        raise InputError("--extend-to needs increasing labels")
    added = []
    k = 1
    while x[-1] + k * step <= args.extend_to + 1e-9 * abs(step):
        value = x[-1] + k * step
        added.append(str(int(value)) if value == int(value) else repr(value))
        k += 1
    return added, len(added)


def _weights_checked(path, lines, column, values):
    for line, w in zip(lines, values):
        if w < 0:
            raise InputError("%s, line %d, column %r: negative weight %s" % (path, line, column,
                                                                             _fmt(w)))


# ---------------------------------------------------------------------------------- graduate

def _run_graduate(args):
    table = Table(args.file)
    lines = [line for line, _ in table.rows]
    if args.value is not None:
        if args.deaths is not None or args.exposure is not None:
            raise InputError("give either --value (with --weight) or --deaths with --exposure, "
                             "not both")
        observed = np.array(table.column(args.value, "--value", missing=True))
        if args.weight is not None:
            weights = table.column(args.weight, "--weight", missing=True)
            _weights_checked(args.file, lines, args.weight, weights)
            weights = np.array(weights)
        else:
            weights = np.ones(len(observed))
        value_name = args.value
    else:
        if args.deaths is None or args.exposure is None:
            raise InputError("name the values to graduate: --value COLUMN [--weight COLUMN], "
                             "or --deaths COLUMN --exposure COLUMN for rates")
        if args.weight is not None:
            raise InputError("--weight goes with --value; with --deaths and --exposure the "
                             "weight is the exposure")
        deaths = table.column(args.deaths, "--deaths", missing=True)
        for line, d in zip(lines, deaths):
            if d < 0:
                raise InputError("%s, line %d, column %r: negative count %s"
                                 % (args.file, line, args.deaths, _fmt(d)))
        exposure = table.column(args.exposure, "--exposure", missing=True)
        _weights_checked(args.file, lines, args.exposure, exposure)
        deaths = np.array(deaths)
        weights = np.array(exposure)
        # A cell without exposure carries no information: weight 0, and its value is not used.
        observed = np.zeros(len(deaths))
        np.divide(deaths, weights, out=observed, where=weights > 0)
        value_name = "%s/%s" % (args.deaths, args.exposure)
    standard = standard_weights = None
    if args.standard is not None or args.standard_weight is not None or args.l != 0:
        if args.standard is None or args.standard_weight is None or args.l == 0:
            raise InputError("a standard table needs all three of --standard COLUMN, "
                             "--standard-weight COLUMN and --l (not 0)")
        standard = np.array(table.column(args.standard, "--standard"))
        standard_weights = table.column(args.standard_weight, "--standard-weight")
        _weights_checked(args.file, lines, args.standard_weight, standard_weights)
    if args.label is not None:
        labels = table.texts(args.label, "--label")
        xlabel = args.label
    else:
        labels = [str(i) for i in range(len(observed))]
        xlabel = "index"
    name = args.name
    if name in table.header or (args.value is None and value_name in table.header):
        clash = name if name in table.header else value_name
        raise InputError("%s: the input already has a column %r; choose another name with "
                         "--name" % (args.file, clash))
    if args.by is not None:
        ids, names = _bygroup.groups(table, _bygroup.key_columns(table, args.by))
        if args.plot:
            raise InputError("--plot draws one series; leave it out with --by")
        if args.poisson or args.extend_to is not None:
            raise InputError("--by takes neither --poisson nor --extend-to")
    if args.poisson and args.value is not None:
        raise InputError("--poisson graduates deaths and exposures: give --deaths and --exposure")
    added, extra_count = _extension(args, labels)
    if args.plot:
        fmt = _plot_format(args.plot)
    for target, option in ((args.out, "--out"), (args.plot, "--plot")):
        if target:
            _check_target(target, option)

    if args.by is not None:
        graduated, factors = _bygroup.graduate_by(ids, names, observed, weights, standard,
                                                  standard_weights, args)
        return _finish_by(args, table, observed, weights, value_name, name, graduated,
                          _bygroup.summary(args, names, factors))
    if args.poisson:
        if args.l:
            raise InputError("--poisson takes no standard table")
        fitted = graduate_poisson(deaths, weights, order=args.order, h=args.h, rate=args.rate,
                                  extend=(0, extra_count))
        values, se, st, h_used = fitted.rates, fitted.se, fitted.statistics, fitted.h
        lower, upper = fitted.lower, fitted.upper
        se_name = name + "_se_log"
    else:
        result = graduate(observed, weights, order=args.order, h=args.h, rate=args.rate,
                          l=args.l, standard=standard, standard_weights=standard_weights,
                          extend=(0, extra_count))
        values, se, st, h_used = result.values, result.se, result.statistics, result.h
        lower = upper = None
        if se is not None:
            # The 95 % limits from the library, as the Poisson ones.
            lower, upper = result.limits(0.95)
        se_name = name + "_se"

    header = list(table.header) + ([value_name] if args.value is None else []) + [name]
    if se is not None:
        header += [se_name, name + "_lower95", name + "_upper95"]
    out = [",".join(_csv_cell(c) for c in header)]
    label_at = table.index(args.label, "--label") if args.label is not None else None
    for i in range(len(observed) + extra_count):
        if i < len(observed):
            cells = [_csv_cell(c) for c in table.rows[i][1]]
        else:
            cells = [""] * len(table.header)
            if label_at is not None:
                cells[label_at] = _csv_cell(added[i - len(observed)])
        extra = []
        if args.value is None:
            seen = i < len(observed) and weights[i] > 0 and np.isfinite(observed[i])
            extra.append(_fmt(observed[i]) if seen else "")
        tail = [_fmt(values[i])]
        if se is not None:
            tail += [_fmt(se[i]), _fmt(lower[i]), _fmt(upper[i])]
        out.append(",".join(cells + extra + tail))

    def picture(path):
        from ._plot import plot_1d

        x, ticks = _positions(labels + added)
        title = args.title or "%s: %s graduated%s" % (os.path.basename(args.file), value_name,
                                                      " (Poisson)" if args.poisson else "")
        sub = "order %d, h = %s%s" % (args.order, "%.4g" % h_used,
                                      " (%s, edf %.1f)" % (st.criterion.upper(), st.edf)
                                      if st is not None and st.criterion else "")
        if args.rate:
            sub += ", rate %g" % args.rate
        if args.l:
            sub += ", l = %g" % args.l
        pad = np.zeros(extra_count)
        plot_1d(path, fmt, x, xlabel, np.concatenate([observed, np.full(extra_count, np.nan)]),
                np.concatenate([weights, pad]), values, value_name, title, sub,
                log=args.log or args.poisson, standard=standard, x_ticks=ticks,
                counts=np.concatenate([deaths, pad]) if args.value is None else None,
                weight_name=args.exposure if args.value is None else (args.weight or "weight"),
                band=None if lower is None else (lower, upper))

    _emit(args, out, picture if args.plot else None)
    choice = _choice_text(st)
    _say(args, "%s: %d values%s, order %d, h = %.6g%s" % (
        args.file, len(observed), " (+%d beyond the data)" % extra_count if extra_count else "",
        args.order, h_used, " (" + choice + ")" if choice else ""))
    if args.poisson:
        _say(args, "deviance %.6g, edf %.6g, REML %.6g, AIC %.6g, BIC %.6g" % (
            st.fit, st.edf, st.reml, st.aic, st.bic))
    else:
        _say(args, "criterion %.6g, fit %.6g, smoothness %.6g%s" % (
            result.criterion, result.fit, result.smoothness,
            ", standard fit %.6g" % result.standard_fit if args.l else ""))
    _report_files(args)
    return 0


def _lines_1d(args, table, observed, weights, value_name, name, graduated):
    """The input's lines with the crude rate (for --deaths) and the graduated column added."""
    header = list(table.header) + ([value_name] if args.value is None else []) + [name]
    out = [",".join(_csv_cell(c) for c in header)]
    for i, (_, cells) in enumerate(table.rows):
        extra = []
        if args.value is None:
            seen = weights[i] > 0 and np.isfinite(observed[i])
            extra.append(_fmt(observed[i]) if seen else "")
        out.append(",".join([_csv_cell(c) for c in cells] + extra + [_fmt(graduated[i])]))
    return out


def _finish_by(args, table, observed, weights, value_name, name, graduated, text):
    _emit(args, _lines_1d(args, table, observed, weights, value_name, name, graduated))
    _say(args, text)
    _report_files(args)
    return 0


def _positions(labels):
    try:
        return np.array([float(v) for v in labels]), None
    except ValueError:
        x = np.arange(len(labels), dtype=float)
        step = max(1, len(labels) // 20)
        return x, (x[::step], labels[::step])


def _report_files(args):
    written = [p for p in (args.out, args.plot, getattr(args, "se_out", None)) if p]
    if written:
        _say(args, "wrote " + ", ".join(written))


# -------------------------------------------------------------------------------- graduate2d

def _run_graduate2d(args):
    if args.values is not None:
        if args.deaths is not None or args.exposure is not None:
            raise InputError("give either --values (with --weights) or --deaths with "
                             "--exposure, not both")
        values = Matrix(args.values, missing=True)
        base = values
        observed = np.array(values.values)
        if args.weights is not None:
            wm = Matrix(args.weights, missing=True)
            values.check_like(wm)
            weights = np.array(wm.values)
            _matrix_weights_checked(wm, weights, "weight")
        else:
            weights = np.ones(observed.shape)
        value_name = "value"
    else:
        if args.deaths is None or args.exposure is None:
            raise InputError("name the tables: --values FILE [--weights FILE], or --deaths FILE "
                             "--exposure FILE for rates")
        if args.weights is not None:
            raise InputError("--weights goes with --values; with --deaths and --exposure the "
                             "weight is the exposure")
        dm = Matrix(args.deaths, missing=True)
        em = Matrix(args.exposure, missing=True)
        dm.check_like(em)
        deaths = np.array(dm.values)
        weights = np.array(em.values)
        _matrix_weights_checked(dm, deaths, "count")
        _matrix_weights_checked(em, weights, "weight")
        observed = np.zeros(deaths.shape)
        np.divide(deaths, weights, out=observed, where=weights > 0)
        base = dm
        value_name = "deaths/exposure"
    standard = standard_weights = None
    if args.standard is not None or args.standard_weights is not None or args.l != 0:
        if args.standard is None or args.standard_weights is None or args.l == 0:
            raise InputError("a standard table needs all three of --standard FILE, "
                             "--standard-weights FILE and --l (not 0)")
        sm = Matrix(args.standard)
        swm = Matrix(args.standard_weights)
        base.check_like(sm)
        base.check_like(swm)
        standard = np.array(sm.values)
        standard_weights = np.array(swm.values)
        _matrix_weights_checked(swm, standard_weights, "weight")
    horder = args.horder if args.horder is not None else args.order
    vorder = args.vorder if args.vorder is not None else args.order
    if isinstance(args.h, str):
        if args.v is not None:
            raise InputError("--h %s chooses both factors; leave out --v" % args.h)
        factors = args.h
    else:
        if isinstance(args.v, str):
            raise InputError("--v %s: give --h %s, which chooses both factors"
                             % (args.v, args.v))
        factors = (args.h, args.h if args.v is None else args.v)
    if args.poisson and args.values is not None:
        raise InputError("--poisson graduates deaths and exposures: give --deaths and --exposure")
    if args.se_out:
        _check_target(args.se_out, "--se-out")
    if args.plot:
        fmt = _plot_format(args.plot)
    for target, option in ((args.out, "--out"), (args.plot, "--plot")):
        if target:
            _check_target(target, option)

    if args.poisson:
        if args.l:
            raise InputError("--poisson takes no standard table")
        fitted = graduate_poisson2d(deaths, weights, orders=(horder, vorder), h=factors,
                                    rates=(args.hrate, args.vrate))
        values, se, st = fitted.rates, fitted.se, fitted.statistics
        result = None
    else:
        result = graduate2d(observed, weights, orders=(horder, vorder), h=factors,
                            rates=(args.hrate, args.vrate), l=args.l, standard=standard,
                            standard_weights=standard_weights)
        values, se, st = result.values, result.se, result.statistics
    h_pair = st.h if st is not None else result.h

    def matrix_lines(table):
        lines = [",".join(_csv_cell(c) for c in [base.corner] + base.columns)]
        for label, row in zip(base.labels, table):
            lines.append(",".join([_csv_cell(label)] + [_fmt(v) for v in row]))
        return lines

    out = matrix_lines(values)

    def picture(path):
        from ._plot import plot_2d

        h, v = h_pair
        title = args.title or "%s graduated in two dimensions%s" % (
            "deaths/exposure" if args.values is None else os.path.basename(args.values),
            " (Poisson)" if args.poisson else "")
        sub = ("orders (%d, %d), h = %.4g along rows, v = %.4g down columns%s"
               % (horder, vorder, h, v, " (%s, edf %.1f)" % (st.criterion.upper(), st.edf)
                  if st is not None and st.criterion else ""))
        plot_2d(path, fmt, base.labels, base.corner or "row", base.columns, observed, weights,
                values, title, sub, log=args.log or args.poisson, value_name=value_name)

    extra = None
    if args.se_out:
        if se is None:
            raise InputError("--se-out: there are no standard errors with a standard table")
        extra = (args.se_out, _write_csv(matrix_lines(se)))
    _emit(args, out, picture if args.plot else None, extra)
    choice = _choice_text(st)
    _say(args, "%d x %d table, orders (%d, %d), h = %.6g, v = %.6g%s" % (
        observed.shape[0], observed.shape[1], horder, vorder, h_pair[0], h_pair[1],
        " (" + choice + ")" if choice else ""))
    if args.poisson:
        _say(args, "deviance %.6g, edf %.6g, REML %.6g, AIC %.6g, BIC %.6g" % (
            st.fit, st.edf, st.reml, st.aic, st.bic))
    else:
        _say(args, "criterion %.6g, fit %.6g, smoothness along rows %.6g, down columns %.6g" % (
            result.criterion, result.fit, result.smoothness, result.vertical_smoothness))
    _report_files(args)
    return 0


def _matrix_weights_checked(matrix, values, what):
    bad = np.argwhere(values < 0)
    if bad.size:
        i, k = bad[0]
        raise InputError("%s: negative %s %s" % (matrix.where(i, k), what, _fmt(values[i, k])))


# ------------------------------------------------------------------------------------- solve

def _run_solve(args):
    a, a_lines = numeric_rows(args.matrix)
    b, b_lines = numeric_rows(args.rhs)
    n = len(a)
    if len(a[0]) != n:
        raise InputError("%s: %d rows of %d values; the matrix must be square"
                         % (args.matrix, n, len(a[0])))
    if len(b) != n:
        raise InputError("%s has %d rows but the matrix in %s has %d"
                         % (args.rhs, len(b), args.matrix, n))
    rhs = np.array(b)
    x, residual = solve(np.array(a), rhs[:, 0] if rhs.shape[1] == 1 else rhs,
                        transpose=args.transpose)
    x = x.reshape(n, -1)
    names = ["x"] if x.shape[1] == 1 else ["x%d" % (k + 1) for k in range(x.shape[1])]
    out = [",".join(names)] + [",".join(_fmt(v) for v in row) for row in x]
    args.plot = None
    _emit(args, out)
    _say(args, "%d equations%s, largest residual %.6g" % (
        n, " (transposed)" if args.transpose else "", residual))
    _report_files(args)
    return 0


# ---------------------------------------------------------------------------------- the parser

def _parser():
    p = argparse.ArgumentParser(
        prog=PROG, description="Whittaker-Henderson graduation of CSV data, and dense linear "
        "systems, with the Kervel library.")
    p.add_argument("--version", action="version", version="%(prog)s " + __version__)
    sub = p.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    def common(q):
        q.add_argument("--title", help="title of the plot")
        q.add_argument("--out", metavar="FILE", help="write the CSV here (default: standard "
                       "output)")
        q.add_argument("--quiet", action="store_true", help="print no summary on standard error")

    g = sub.add_parser(
        "graduate", help="graduate a column of a CSV file",
        description="Graduate one column of a CSV file with a header line. Name the values "
        "with --value (and --weight), or give --deaths and --exposure to graduate the crude "
        "rate deaths/exposure with the exposure as weight. The output is the input with the "
        "graduated column added (and the crude rate, for --deaths/--exposure). An empty, NaN "
        "or NA cell among the values, weights, deaths or exposures is a missing observation "
        "(weight 0), whose graduated value fills the gap.")
    g.add_argument("file", metavar="FILE", help="CSV file with a header line")
    g.add_argument("--value", metavar="COLUMN", help="column of the values to graduate")
    g.add_argument("--weight", metavar="COLUMN", help="column of their weights (default: 1)")
    g.add_argument("--deaths", metavar="COLUMN", help="column of counts (numerator)")
    g.add_argument("--exposure", metavar="COLUMN",
                   help="column of exposures (denominator and weight)")
    g.add_argument("--label", metavar="COLUMN", help="column for the horizontal axis, e.g. age")
    g.add_argument("--order", type=int, default=2, help="order of the differences, 1 to 4 "
                   "(default 2)")
    g.add_argument("--h", type=_factor, required=True, metavar="H|reml|gcv|aic|bic",
                   help="smoothing factor, or the criterion whose minimiser it is: reml, gcv "
                   "(generalised cross-validation), aic or bic")
    g.add_argument("--poisson", action="store_true",
                   help="graduate --deaths and --exposure by Poisson maximum likelihood (the "
                   "log of the rate; plotted on a log scale)")
    g.add_argument("--extend-to", type=float, metavar="LABEL",
                   help="extend the graduated range beyond the data up to this label (numeric "
                   "--label in equal steps), e.g. age 110")
    g.add_argument("--rate", type=float, default=0.0, help="rate of the modified differences "
                   "(default 0: plain differences)")
    g.add_argument("--l", type=float, default=0.0, help="weight of the fit to the standard "
                   "table, 0 to 1 (default 0)")
    g.add_argument("--standard", metavar="COLUMN", help="column of the standard table")
    g.add_argument("--standard-weight", metavar="COLUMN", help="column of its weights")
    g.add_argument("--name", default="graduated", help="name of the added column "
                   "(default graduated)")
    g.add_argument("--by", metavar="COLUMNS", help="key columns, separated by commas, of a "
                   "long-format file: each group of rows with the same keys is graduated as a "
                   "series of its own, its rows in the order of the file")
    g.add_argument("--progress", action="store_true", help="with --by, a progress bar on "
                   "standard error (needs tqdm)")
    g.add_argument("--threads", type=int, help="with --by, threads that share the groups "
                   "(default: every processor for large files)")
    g.add_argument("--plot", metavar="FILE", help="draw the result into FILE (.png or .svg)")
    g.add_argument("--log", action="store_true", help="log scale for the values in the plot "
                   "(the natural choice for death rates)")
    common(g)
    g.set_defaults(run=_run_graduate)

    t = sub.add_parser(
        "graduate2d", help="graduate a table held in matrix CSV files",
        description="Graduate a table. Matrix CSV files: a header line of column labels after a "
        "corner cell, then one line per row with its label first. Give --values (and "
        "--weights), or --deaths and --exposure to graduate the crude rates with the exposures "
        "as weights. h acts along each row (across the columns), v down each column (across "
        "the rows).")
    t.add_argument("--values", metavar="FILE", help="matrix CSV of the values")
    t.add_argument("--weights", metavar="FILE", help="matrix CSV of their weights (default 1)")
    t.add_argument("--deaths", metavar="FILE", help="matrix CSV of counts")
    t.add_argument("--exposure", metavar="FILE", help="matrix CSV of exposures (the weights)")
    t.add_argument("--order", type=int, default=2, help="order in both directions (default 2)")
    t.add_argument("--horder", type=int, help="order along the rows (default --order)")
    t.add_argument("--vorder", type=int, help="order down the columns (default --order)")
    t.add_argument("--h", type=_factor, required=True, metavar="H|reml|gcv|aic|bic",
                   help="factor along the rows, or the criterion (reml, gcv, aic, bic) that "
                   "chooses both factors")
    t.add_argument("--poisson", action="store_true",
                   help="graduate --deaths and --exposure by Poisson maximum likelihood")
    t.add_argument("--se-out", metavar="FILE",
                   help="write the standard errors (Poisson: of the log-rates) as a matrix CSV")
    t.add_argument("--v", type=_factor, metavar="V", help="factor down the columns "
                   "(default: as --h)")
    t.add_argument("--hrate", type=float, default=0.0, help="rate along the rows (default 0)")
    t.add_argument("--vrate", type=float, default=0.0, help="rate down the columns (default 0)")
    t.add_argument("--l", type=float, default=0.0, help="weight of the standard table, 0 to 1")
    t.add_argument("--standard", metavar="FILE", help="matrix CSV of the standard table")
    t.add_argument("--standard-weights", metavar="FILE", help="matrix CSV of its weights")
    t.add_argument("--plot", metavar="FILE", help="draw heat maps into FILE (.png or .svg)")
    t.add_argument("--log", action="store_true", help="log colour scale in the plot")
    common(t)
    t.set_defaults(run=_run_graduate2d)

    s = sub.add_parser(
        "solve", help="solve a dense linear system",
        description="Solve a x = b (a^T x = b with --transpose). MATRIX: n lines of n numbers; "
        "RHS: n lines of one number (or of k numbers for k right-hand sides). A first line of "
        "names only is skipped. Prints the largest residual on standard error.")
    s.add_argument("matrix", metavar="MATRIX", help="CSV file of the matrix a")
    s.add_argument("rhs", metavar="RHS", help="CSV file of the right-hand side b")
    s.add_argument("--transpose", action="store_true", help="solve with the transposed matrix")
    common(s)
    s.set_defaults(run=_run_solve)
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    # The summary line reports a choice at the edge of the range itself.
    warnings.filterwarnings("ignore", message="h=", category=RuntimeWarning)
    try:
        return args.run(args)
    except InputError as exc:
        print("%s: %s" % (PROG, exc), file=sys.stderr)
        return 2
    except KervelError as exc:
        print("%s: %s" % (PROG, exc), file=sys.stderr)
        return 1
    except OSError as exc:
        print("%s: %s" % (PROG, exc), file=sys.stderr)
        return 1
    except ValueError as exc:
        # Checks of the package that the command line did not make itself.
        print("%s: %s" % (PROG, exc), file=sys.stderr)
        return 2
