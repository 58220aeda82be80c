"""The command line: python3 -m kervel graduate | graduate2d | solve.

Exit status 0 on success, 2 for bad input (a message naming file, line and column), 1 when the
library reports a status (its message), 3 when some groups of a long-format file failed and the
others were written (--errors report). Output files are written whole or not at all.
"""

import argparse
import os
import re
import sys
import tempfile
import warnings

import numpy as np

from . import __version__, _bygroup
from ._batch import default_threads
from ._calls import kvsm1
from ._core import graduate2d, solve
from ._criteria import CRITERIA
from ._csvio import InputError, Matrix, Table, csv_cell, format_number, numeric_rows, write_rows
from ._errors import KervelError
from ._groups import fit_groups
from ._poisson import graduate_poisson2d

PROG = "kervel"
MODELS = ("poisson", "gaussian")
# From this many groups, and when a criterion chooses each group's h, the groups are shared by
# threads unless --threads says otherwise.
_THREADED_GROUPS = 64
# Beyond this many threads, calls of a few hundred microseconds wait on the interpreter more
# than they gain.
_CRITERION_THREADS = 8


def _factor(text):
    if text.strip().lower() in CRITERIA:
        return text.strip().lower()
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is neither a number nor one of %s"
                                         % (text, ", ".join(CRITERIA))) from None
    return value


def _level(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number" % text) from None
    if not 0 < value < 1:
        raise argparse.ArgumentTypeError("%r: the level lies strictly between 0 and 1, "
                                         "e.g. 0.95" % text)
    return value


def _fmt(x):
    """Shortest text that reads back as the same double (a zero without its sign)."""
    return format_number(x)


def _level_name(level):
    """The suffix of the limit columns: 95 for 0.95, 99.5 for 0.995."""
    return "%g" % (100.0 * level)


def _plot_format(path, pdf=True):
    ext = os.path.splitext(path)[1].lower()
    allowed = (".png", ".svg", ".pdf") if pdf else (".png", ".svg")
    if ext not in allowed:
        raise InputError("--plot %s: the file name must end in %s"
                         % (path, ", ".join(allowed[:-1]) + " or " + allowed[-1]))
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
    text = "chosen by %s: edf %.3f, %s %.6g, %d evaluations" % (
        st.criterion.upper(), st.edf, st.criterion.upper(), st.score(), st.evaluations)
    if st.at_boundary:
        text += "; WARNING: the minimum lies at the edge of the searched range"
    return text


def _plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


def _first_negative(table, column, values, what):
    """An InputError for the first negative value of the column, if any."""
    with np.errstate(invalid="ignore"):
        bad = np.flatnonzero(values < 0)
    if bad.size:
        i = int(bad[0])
        raise InputError("%s, line %d, column %r: negative %s %s"
                         % (table.path, table.lines[i], column, what, _fmt(values[i])))


# ---------------------------------------------------------------------------------- graduate

def _model(args, values_given):
    """The model: Poisson for deaths and exposures unless --model gaussian, Gaussian for
    values (--value, or graduate2d's --values)."""
    if args.poisson:
        if args.model == "gaussian":
            raise InputError("--poisson and --model gaussian contradict each other")
        args.model = "poisson"
    if values_given:
        if args.model == "poisson":
            raise InputError("the Poisson model graduates deaths and exposures: give --deaths "
                             "and --exposure (or leave out --model poisson)")
        return "gaussian"
    return args.model or "poisson"


class _Data:
    """What graduate reads from the table: the observations per row (NaN where missing), the
    column of crude rates shown, the standard table."""

    def __init__(self, args, table, model):
        self.model = model
        self.deaths = self.exposure = None
        if args.value is not None:
            if args.deaths is not None or args.exposure is not None:
                raise InputError("give either --value (with --weight) or --deaths with "
                                 "--exposure, not both")
            self.values = table.column(args.value, "--value", missing=True)
            if args.weight is not None:
                self.weights = table.column(args.weight, "--weight", missing=True)
                _first_negative(table, args.weight, self.weights, "weight")
            else:
                self.weights = np.ones(table.count)
            self.value_name = args.value
            self.crude = None
        else:
            if args.deaths is None or args.exposure is None:
                raise InputError("name the values to graduate: --value COLUMN [--weight "
                                 "COLUMN], or --deaths COLUMN --exposure COLUMN for rates")
            if args.weight is not None:
                raise InputError("--weight goes with --value; with --deaths and --exposure "
                                 "the weight is the exposure")
            self.deaths = table.column(args.deaths, "--deaths", missing=True)
            _first_negative(table, args.deaths, self.deaths, "count")
            self.exposure = table.column(args.exposure, "--exposure", missing=True)
            _first_negative(table, args.exposure, self.exposure, "weight")
            # A row without exposure carries no information: weight 0, its value not used.
            with np.errstate(invalid="ignore"):
                seen = (self.exposure > 0) & np.isfinite(self.deaths)
            self.crude = np.full(table.count, np.nan)
            np.divide(self.deaths, self.exposure, out=self.crude, where=seen)
            self.values = None  # the crude rates, where there is exposure (series())
            self.weights = self.exposure
            self.value_name = "%s/%s" % (args.deaths, args.exposure)
        self.standard = self.standard_weights = None
        if args.standard is not None or args.standard_weight is not None or args.l != 0:
            if args.standard is None or args.standard_weight is None or args.l == 0:
                raise InputError("a standard table needs all three of --standard COLUMN, "
                                 "--standard-weight COLUMN and --l (not 0)")
            if model == "poisson":
                raise InputError("the Poisson model takes no standard table: give --model "
                                 "gaussian for --standard and --l")
            self.standard = table.column(args.standard, "--standard")
            self.standard_weights = table.column(args.standard_weight, "--standard-weight")
            _first_negative(table, args.standard_weight, self.standard_weights, "weight")

    def series(self, layout):
        """(y, w) at every position of the layout, as fit_groups takes them: the Gaussian
        values and weights or the Poisson deaths and exposures, 0 and 0 where nothing is
        observed (a missing observation, an added position)."""
        rows = layout.rows
        there = rows >= 0
        taken = rows[there]
        y = np.zeros(layout.size)
        w = np.zeros(layout.size)
        if self.model == "poisson":
            d, e = self.deaths[taken], self.exposure[taken]
        elif self.values is None:
            # The crude rate, 0 where there is no exposure (the weight is then 0).
            d, e = np.nan_to_num(self.crude[taken]), self.exposure[taken]
            d[np.isnan(self.deaths[taken])] = np.nan
        else:
            d, e = self.values[taken], self.weights[taken]
        missing = np.isnan(d) | np.isnan(e)
        y[there] = np.where(missing, 0.0, d)
        w[there] = np.where(missing, 0.0, e)
        return y, w

    def at(self, layout, array):
        """array (one per row) at every position, NaN at the added ones."""
        out = np.full(layout.size, np.nan)
        there = layout.rows >= 0
        out[there] = array[layout.rows[there]]
        return out


def _run_graduate(args):
    table = Table(args.file)
    model = _model(args, args.value is not None)
    data = _Data(args, table, model)
    name = args.name
    if name in table.header or (args.value is None and data.value_name in table.header):
        clash = name if name in table.header else data.value_name
        raise InputError("%s: the input already has a column %r; choose another name with "
                         "--name" % (args.file, clash))
    layout = _bygroup.Layout(table, args.by, args.label, args.extend_to)
    if args.by is None and args.errors is not None:
        raise InputError("--errors goes with --by (a long-format file); a single series either "
                         "succeeds or fails")
    errors = args.errors or "report"
    if data.standard is not None and (layout.gaps or layout.after.any()):
        raise InputError("a standard table needs a row at every position: leave out "
                         "--extend-to, and give the rows that the labels skip")
    plots = _plot_targets(args, layout)
    if args.out:
        _check_target(args.out, "--out")
    folders = set()
    for target in plots:
        folder = os.path.dirname(os.path.abspath(target))
        if folder not in folders:
            _check_target(target, "--plot")
            folders.add(folder)

    y, w = data.series(layout)
    standard = standard_weights = None
    if data.standard is not None:
        standard = data.at(layout, data.standard)
        standard_weights = data.at(layout, data.standard_weights)
    threads = args.threads
    if threads is None:
        # Groups graduated one call each share the processors well only when each call is
        # long, as a choice by a criterion is; at a given h the batch shares them.
        threads = 1
        if layout.groups >= _THREADED_GROUPS and isinstance(args.h, str):
            threads = min(default_threads(), _CRITERION_THREADS)
    progress = _bygroup.Progress(layout.groups, args.progress, args.quiet) \
        if args.by is not None else None
    try:
        fits = fit_groups(model, layout.starts, layout.lengths, layout.after, y, w,
                          order=args.order, h=args.h, rate=args.rate, l=args.l,
                          standard=standard, standard_weights=standard_weights,
                          level=args.level, threads=threads,
                          errors="keep" if args.by is not None and errors != "raise"
                          else "raise", labels=layout.names, progress=progress)
    finally:
        if progress is not None:
            progress.close()
    if args.by is None and model == "gaussian" and np.isnan(fits.stat[0, 0]) \
            and np.isfinite(fits.h[0]):
        # The statistics entry point reports no criterion: the five statistics of the
        # graduation at the factor it used, from the graduation entry point.
        fits.stat[0] = kvsm1(args.order, float(fits.h[0]), args.rate, 0.0, y, w)[1][:]
    del y, w

    columns, names = [], list(table.header)
    if data.crude is not None:
        columns.append(data.at(layout, data.crude))
        names.append(data.value_name)
    columns.append(fits.values)
    names.append(name)
    with_se = data.standard is None
    if with_se:
        suffix = _level_name(args.level)
        columns += [fits.se, fits.lower, fits.upper]
        names += [name + ("_se_log" if model == "poisson" else "_se"),
                  name + "_lower" + suffix, name + "_upper" + suffix]
    header = (",".join(csv_cell(c) for c in names) + "\n").encode("utf-8")
    text, starts, ends = _row_texts(table, layout)

    def write_csv(handle):
        handle.write(header)
        write_rows(handle.write, (text, starts, ends), columns)

    outputs = _Outputs()
    try:
        if plots:
            _draw(args, outputs, plots, layout, data, model, fits)
        if args.out:
            outputs.add(args.out, lambda path: _to_file(path, write_csv))
        outputs.commit()
    except BaseException:
        outputs.discard()
        raise
    if not args.out:
        sys.stdout.flush()
        write_csv(sys.stdout.buffer)
        sys.stdout.buffer.flush()
    _summary(args, table, layout, model, fits)
    if args.by is not None and "{key}" in (args.plot or ""):
        failed = {g for g, _ in fits.failures}
        plots = [p for g, p in enumerate(plots) if g not in failed]
    _report_files(args, plots)
    if fits.failures:
        _report_failures(fits, layout, errors)
        return 3 if errors == "report" else 0
    return 0


def _to_file(path, write):
    with open(path, "wb") as handle:
        write(handle)


def _row_texts(table, layout):
    """The text of every position's row: (pieces of bytes, start, end) for write_rows."""
    buf, starts, ends = table.echo()
    there = layout.rows >= 0
    start = np.empty(layout.size, dtype=np.int64)
    end = np.empty(layout.size, dtype=np.int64)
    start[there] = starts[layout.rows[there]]
    end[there] = ends[layout.rows[there]]
    pieces = [buf]
    if not there.all():
        added, a_start, a_end, positions = layout.added_rows()
        start[positions] = a_start + buf.size
        end[positions] = a_end + buf.size
        pieces.append(np.frombuffer(added, dtype=np.uint8))
    return pieces, start, end


# The summary on standard error.
def _summary(args, table, layout, model, fits):
    if args.by is None:
        g = 0
        st = fits.statistics[0]
        n = int(layout.lengths[0] - layout.after[0])
        extra = int(layout.after[0])
        h = fits.h[0]
        choice = _choice_text(st)
        _notes(args, table, layout)
        _say(args, "%s: %d values%s, %s model, order %d, h = %.6g%s" % (
            args.file, n, " (+%d beyond the data)" % extra if extra else "",
            model.capitalize(), args.order, h, " (" + choice + ")" if choice else ""))
        if model == "poisson":
            _say(args, "deviance %.6g, edf %.6g, REML %.6g, AIC %.6g, BIC %.6g" % (
                st.fit, st.edf, st.reml, st.aic, st.bic))
        else:
            stat = fits.stat[g]
            _say(args, "criterion %.6g, fit %.6g, smoothness %.6g%s" % (
                stat[0], stat[1], stat[2],
                ", standard fit %.6g" % stat[4] if args.l else ""))
        return
    _notes(args, table, layout)
    graduated = int(np.count_nonzero(np.isfinite(fits.h)))
    text = "%s: %s, %s model, order %d" % (args.file, _plural(layout.groups, "group"),
                                           model.capitalize(), args.order)
    if isinstance(args.h, str):
        if graduated:
            text += ", h chosen by %s for each (from %.6g to %.6g)" % (
                args.h.upper(), np.nanmin(fits.h), np.nanmax(fits.h))
        edge = fits.at_bound()
        if edge:
            text += "; WARNING: for %s the minimum lies at the edge of the searched range" \
                % _plural(edge, "group")
    else:
        text += ", h = %.6g" % args.h
    extra = int(layout.after.sum())
    if extra:
        text += ", %s beyond the data" % _plural(extra, "position")
    _say(args, text)


def _notes(args, table, layout):
    if layout.moved and args.label is not None and layout.numeric:
        _say(args, "%s: the rows are taken in the order of %s%s" % (
            args.file, args.label, " within each group" if args.by else ""))
    if layout.gaps:
        _say(args, "%s: %s without a row filled as missing observations (%s)" % (
            args.file, _plural(layout.gaps, "position"), _gap_examples(layout)))


def _gap_examples(layout):
    added = np.flatnonzero((layout.rows < 0)
                           & (np.arange(layout.size)
                              < np.repeat(layout.starts + layout.lengths - layout.after,
                                          layout.lengths)))
    shown = []
    for p in added[:5].tolist():
        g = layout.group_of_position(p)
        shown.append("%s %s%s" % (layout.label, layout.label_text(p),
                                  " of " + layout.names[g] if layout.by else ""))
    return ", ".join(shown) + (", ..." if added.size > 5 else "")


def _report_failures(fits, layout, errors):
    """The failed groups, at the end of the run: their count, names and reasons."""
    total = layout.groups
    lines = ["%s: %d of %s failed; their graduated cells are empty%s:" % (
        PROG, len(fits.failures), _plural(total, "group"),
        "" if errors == "keep" else " (exit status 3)")]
    for _, exc in fits.failures[:20]:
        lines.append("  " + str(exc))
    if len(fits.failures) > 20:
        lines.append("  ... and %d more" % (len(fits.failures) - 20))
    print("\n".join(lines), file=sys.stderr)


def _report_files(args, plots=()):
    written = [p for p in [args.out] + list(plots[:3]) + [getattr(args, "se_out", None)] if p]
    if len(plots) > 3:
        written.append("... (%s)" % _plural(len(plots), "plot"))
    if written:
        _say(args, "wrote " + ", ".join(written))


# Plots.
def _file_key(layout, g):
    """Group g's part of a file name: its key values joined by _, other characters than
    letters, digits, dot and hyphen replaced by _."""
    table = layout.table
    row = int(layout.first_rows[g])
    values = [table.cell(row, table.index(c, "--by")) for c in layout.by]
    return re.sub(r"[^A-Za-z0-9._-]", "_", "_".join(values)) or "_"


def _plot_targets(args, layout):
    """The files that --plot writes: one, or with --by one per group ({key} in the name) or
    one PDF of a page per group."""
    if not args.plot:
        return []
    if args.by is None:
        _plot_format(args.plot)
        return [args.plot]
    if "{key}" in args.plot:
        _plot_format(args.plot.replace("{key}", "k"))
        files = [args.plot.replace("{key}", _file_key(layout, g)) for g in range(layout.groups)]
        if len(set(files)) != len(files):
            seen = {}
            for g, f in enumerate(files):
                if f in seen:
                    raise InputError("--plot %s: the groups %s and %s give the same file %s"
                                     % (args.plot, layout.names[seen[f]], layout.names[g], f))
                seen[f] = g
        return files
    if _plot_format(args.plot) == "pdf":
        return [args.plot]
    raise InputError("--plot with --by: give a file name with {key} in it (a picture per "
                     "group, e.g. plots/{key}.png) or one ending in .pdf (a page per group)")


def _draw(args, outputs, plots, layout, data, model, fits):
    """Draws each graduated group into its file (or its page of one PDF), through outputs."""
    from ._plot import plot_1d

    failed = {g for g, _ in fits.failures}
    groups = [g for g in range(layout.groups) if g not in failed]
    observed = data.at(layout, data.crude if data.values is None else data.values)
    weights = data.at(layout, data.weights)
    counts = data.at(layout, data.deaths) if data.deaths is not None else None
    standard = data.at(layout, data.standard) if data.standard is not None else None

    def draw(target, fmt, g):
        part = slice(int(layout.starts[g]), int(layout.starts[g] + layout.lengths[g]))
        x, ticks = _positions(layout, part)
        title = args.title or "%s: %s graduated (%s model)" % (
            os.path.basename(args.file), data.value_name, model.capitalize())
        if layout.by:
            title += " \u2014 " + layout.names[g]
        st = fits.statistics[g]
        sub = "order %d, h = %s%s" % (args.order, "%.4g" % fits.h[g],
                                      " (%s, edf %.1f)" % (st.criterion.upper(), st.edf)
                                      if st is not None and st.criterion else "")
        if args.rate:
            sub += ", rate %g" % args.rate
        if args.l:
            sub += ", l = %g" % args.l
        band = None
        if np.isfinite(fits.se[part]).any():
            band = (fits.lower[part], fits.upper[part])
        plot_1d(target, fmt, x, args.label or "index", observed[part],
                np.nan_to_num(weights[part]), fits.values[part], data.value_name, title, sub,
                log=args.log or model == "poisson",
                standard=None if standard is None else standard[part], x_ticks=ticks,
                counts=None if counts is None else np.nan_to_num(counts[part]),
                weight_name=args.exposure if args.value is None else (args.weight or "weight"),
                band=band, level=args.level)

    if layout.by and "{key}" not in args.plot:
        def pages(path):
            from matplotlib.backends.backend_pdf import PdfPages

            with PdfPages(path) as pdf:
                for g in groups:
                    draw(pdf, "pdf", g)
        outputs.add(plots[0], pages)
        return
    for g, target in enumerate(plots):
        if g in failed:
            continue
        outputs.add(target, lambda path, g=g, target=target: draw(path, _plot_format(target),
                                                                  g))


def _positions(layout, part):
    """The horizontal positions of a series and, for text labels, its ticks."""
    x = layout.positions(part)
    if layout.numeric or layout.label is None:
        return x, None
    table = layout.table
    k = table.index(layout.label, "--label")
    names = [table.cell(int(r), k) for r in layout.rows[part].tolist()]
    step = max(1, len(names) // 20)
    return x, (x[::step], names[::step])


# -------------------------------------------------------------------------------- graduate2d

def _run_graduate2d(args):
    if args.values is not None and (args.deaths is not None or args.exposure is not None):
        raise InputError("give either --values (with --weights) or --deaths with "
                         "--exposure, not both")
    model = _model(args, args.values is not None)
    if args.values is not None:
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
        if model == "poisson":
            raise InputError("the Poisson model takes no standard table: give --model "
                             "gaussian for --standard and --l")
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
    if args.se_out:
        _check_target(args.se_out, "--se-out")
    if args.plot:
        fmt = _plot_format(args.plot, pdf=False)
    for target, option in ((args.out, "--out"), (args.plot, "--plot")):
        if target:
            _check_target(target, option)

    if model == "poisson":
        # A missing death or exposure is no observation: exposure 0.
        missing = np.isnan(deaths) | np.isnan(weights)
        fitted = graduate_poisson2d(np.where(missing, 0.0, deaths),
                                    np.where(missing, 0.0, weights), orders=(horder, vorder),
                                    h=factors, rates=(args.hrate, args.vrate))
        values, se, st = fitted.rates, fitted.se, fitted.statistics
        result = None
    else:
        result = graduate2d(observed, weights, orders=(horder, vorder), h=factors,
                            rates=(args.hrate, args.vrate), l=args.l, standard=standard,
                            standard_weights=standard_weights)
        values, se, st = result.values, result.se, result.statistics
    values, se = np.asarray(values), None if se is None else np.asarray(se)
    h_pair = st.h if st is not None else result.h

    def matrix_lines(table):
        lines = [",".join(csv_cell(c) for c in [base.corner] + base.columns)]
        for label, row in zip(base.labels, table):
            lines.append(",".join([csv_cell(label)] + [_fmt(v) for v in row]))
        return lines

    out = matrix_lines(values)

    def picture(path):
        from ._plot import plot_2d

        h, v = h_pair
        title = args.title or "%s graduated in two dimensions (%s model)" % (
            "deaths/exposure" if args.values is None else os.path.basename(args.values),
            model.capitalize())
        sub = ("orders (%d, %d), h = %.4g along rows, v = %.4g down columns%s"
               % (horder, vorder, h, v, " (%s, edf %.1f)" % (st.criterion.upper(), st.edf)
                  if st is not None and st.criterion else ""))
        plot_2d(path, fmt, base.labels, base.corner or "row", base.columns, observed, weights,
                values, title, sub, log=args.log or model == "poisson", value_name=value_name)

    extra = None
    if args.se_out:
        if se is None:
            raise InputError("--se-out: there are no standard errors with a standard table")
        extra = (args.se_out, _write_csv(matrix_lines(se)))
    _emit(args, out, picture if args.plot else None, extra)
    choice = _choice_text(st)
    _say(args, "%d x %d table, %s model, orders (%d, %d), h = %.6g, v = %.6g%s" % (
        observed.shape[0], observed.shape[1], model.capitalize(), horder, vorder, h_pair[0],
        h_pair[1], " (" + choice + ")" if choice else ""))
    if model == "poisson":
        _say(args, "deviance %.6g, edf %.6g, REML %.6g, AIC %.6g, BIC %.6g" % (
            st.fit, st.edf, st.reml, st.aic, st.bic))
    else:
        _say(args, "criterion %.6g, fit %.6g, smoothness along rows %.6g, down columns %.6g" % (
            result.criterion, result.fit, result.smoothness, result.vertical_smoothness))
    _report_files(args, [args.plot] if args.plot else [])
    return 0


def _matrix_weights_checked(matrix, values, what):
    with np.errstate(invalid="ignore"):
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

    def models(q, level=True):
        q.add_argument("--model", choices=MODELS,
                       help="with --deaths and --exposure: poisson (the default: the deaths "
                       "as Poisson counts, the log of the rate graduated by maximum likelihood) "
                       "or gaussian (the crude rates deaths/exposure graduated by least "
                       "squares with the exposures as weights)")
        q.add_argument("--poisson", action="store_true", help="the same as --model poisson")
        if level:
            q.add_argument("--level", type=_level, default=0.95,
                           help="two-sided level of the pointwise limits (default 0.95)")

    g = sub.add_parser(
        "graduate", help="graduate a column of a CSV file",
        description="Graduate one column of a CSV file with a header line. Give --deaths and "
        "--exposure to graduate death rates (by default the Poisson model, h chosen by REML), "
        "or name any values with --value (and --weight). The output is the input with the "
        "crude rate (for --deaths/--exposure), the graduated column, its standard error and "
        "its limits added. An empty, NaN or NA cell among the values, weights, deaths or "
        "exposures is a missing observation, whose graduated value fills the gap. With --label "
        "the rows are taken in the order of the labels; a label missing between whole-number "
        "labels is a missing observation.")
    g.add_argument("file", metavar="FILE", help="CSV file with a header line")
    g.add_argument("--value", metavar="COLUMN", help="column of the values to graduate")
    g.add_argument("--weight", metavar="COLUMN", help="column of their weights (default: 1)")
    g.add_argument("--deaths", metavar="COLUMN", help="column of counts (numerator)")
    g.add_argument("--exposure", metavar="COLUMN",
                   help="column of exposures (denominator and weight)")
    g.add_argument("--label", metavar="COLUMN", help="column that orders the rows and is the "
                   "horizontal axis, e.g. age")
    g.add_argument("--order", type=int, default=2, help="order of the differences, 1 to 4 "
                   "(default 2)")
    g.add_argument("--h", type=_factor, default="reml", metavar="H|reml|gcv|aic|bic",
                   help="smoothing factor, or the criterion whose minimiser it is: reml (the "
                   "default), gcv (generalised cross-validation), aic or bic")
    models(g)
    g.add_argument("--extend-to", type=float, metavar="LABEL",
                   help="extend the graduated range beyond the data up to this label (numeric "
                   "--label), e.g. age 110")
    g.add_argument("--rate", type=float, default=0.0, help="rate of the modified differences "
                   "(default 0: plain differences)")
    g.add_argument("--l", type=float, default=0.0, help="weight of the fit to the standard "
                   "table, 0 to 1 (default 0; Gaussian model, given h)")
    g.add_argument("--standard", metavar="COLUMN", help="column of the standard table")
    g.add_argument("--standard-weight", metavar="COLUMN", help="column of its weights")
    g.add_argument("--name", default="graduated", help="name of the added column "
                   "(default graduated)")
    g.add_argument("--by", metavar="COLUMNS", help="key columns, separated by commas, of a "
                   "long-format file: each group of rows with the same keys is graduated as a "
                   "series of its own")
    g.add_argument("--errors", choices=("raise", "report", "keep"),
                   help="with --by, when groups fail: report (the default) writes the others, "
                   "lists the failed ones at the end and exits with status 3; keep does the "
                   "same and exits with status 0; raise stops at the first and writes nothing")
    g.add_argument("--progress", action="store_true", help="with --by, a progress line on "
                   "standard error (shown anyway on a terminal when the run is long)")
    g.add_argument("--threads", type=int, help="threads that share the groups (default: up to "
                   "8 when a criterion chooses h for each of many groups, else 1)")
    g.add_argument("--plot", metavar="FILE", help="draw the result into FILE (.png, .svg or "
                   ".pdf); with --by, FILE with {key} in its name for a picture per group, or "
                   "FILE.pdf for a page per group")
    g.add_argument("--log", action="store_true", help="log scale for the values in the plot "
                   "(always for the Poisson model)")
    common(g)
    g.set_defaults(run=_run_graduate)

    t = sub.add_parser(
        "graduate2d", help="graduate a table held in matrix CSV files",
        description="Graduate a table. Matrix CSV files: a header line of column labels after a "
        "corner cell, then one line per row with its label first. Give --deaths and --exposure "
        "to graduate death rates (by default the Poisson model, both factors chosen by REML), "
        "or --values (and --weights). h acts along each row (across the columns), v down each "
        "column (across the rows).")
    t.add_argument("--values", metavar="FILE", help="matrix CSV of the values")
    t.add_argument("--weights", metavar="FILE", help="matrix CSV of their weights (default 1)")
    t.add_argument("--deaths", metavar="FILE", help="matrix CSV of counts")
    t.add_argument("--exposure", metavar="FILE", help="matrix CSV of exposures (the weights)")
    t.add_argument("--order", type=int, default=2, help="order in both directions (default 2)")
    t.add_argument("--horder", type=int, help="order along the rows (default --order)")
    t.add_argument("--vorder", type=int, help="order down the columns (default --order)")
    t.add_argument("--h", type=_factor, default="reml", metavar="H|reml|gcv|aic|bic",
                   help="factor along the rows, or the criterion (reml, the default, gcv, aic, "
                   "bic) that chooses both factors")
    models(t, level=False)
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
    t.add_argument("--log", action="store_true", help="log colour scale in the plot (always "
                   "for the Poisson model)")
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
    except BrokenPipeError:
        # The reader of standard output closed it (head, say): stop without a word.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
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
