"""Pictures of a graduation with matplotlib (an optional dependency, imported when a picture is
drawn): one drawing for the command line's files and for the results' plot() method.

draw_1d and draw_2d draw into Axes they are given; plot_1d and plot_2d draw into a figure of
their own and write it to a file (the command line); plot_result draws a result of the package
(Graduation.plot, PoissonGraduation.plot). Figures made for a file are not pyplot's, so that
drawing them changes no backend and keeps no figure open.
"""

import numpy as np

from ._results import factor_names

_FIGURE_1D = (9, 6.6)
_FIGURE_1D_ALONE = (9, 5.0)
_FIGURE_2D = (12, 6.2)


def _figure(figsize, pyplot=False):
    """A new figure: pyplot's (shown where pyplot shows figures) or one of its own."""
    if pyplot:
        import matplotlib.pyplot as plt

        return plt.figure(figsize=figsize)
    from matplotlib.figure import Figure

    return Figure(figsize=figsize)


def _format_h(h):
    return "%.4g" % h


def _choice(statistics):
    """" (REML, edf 13.6)" when a criterion chose the factors, else ""."""
    if statistics is None or statistics.criterion is None:
        return ""
    return " (%s, edf %.1f)" % (statistics.criterion.upper(), statistics.edf)


def subtitle_1d(order, h, statistics=None, rate=0.0, l=0.0):
    """The subtitle of a one-dimensional picture: "order 2, h = 4.234e+04 (REML, edf 13.6)"."""
    text = "order %d, h = %s%s" % (order, _format_h(h), _choice(statistics))
    if rate:
        text += ", rate %g" % rate
    if l:
        text += ", l = %g" % l
    return text


def subtitle_2d(orders, factors, statistics=None, row_name=None, column_name=None):
    """The subtitle of a two-dimensional picture, the factors named by the data's dimensions
    when their names are known: "orders (2, 2), h = 1.14e+06 across years, v = 4.38e+04 across
    ages (REML, edf 178.0)"; h acts along a row (across the columns), v down a column."""
    h_name, v_name = factor_names(row_name, column_name)
    return "orders (%d, %d), h = %s %s, v = %s %s%s" % (
        orders[0], orders[1], _format_h(factors[0]), h_name, _format_h(factors[1]), v_name,
        _choice(statistics))


def draw_1d(top, bottom, x, xlabel, observed, weights, graduated, ylabel, title, subtitle,
            log=False, standard=None, x_ticks=None, counts=None, weight_name="weight",
            band=None, level=0.95):
    """Observed points sized by weight, the graduated curve (with band = (lower, upper), its
    shaded pointwise band at the level) in the Axes top, and the residuals in the Axes bottom
    (None: no residual panel).

    With counts (the numerators of observed = counts/weights) the residuals are Pearson's,
    (count - expected)/sqrt(expected) with expected = weight*graduated; otherwise
    sqrt(weight)*(observed - graduated). On a log scale an observed 0 is marked at the bottom
    of the panel.
    """
    x = np.asarray(x, dtype=float)
    w = np.asarray(weights, dtype=float)
    obs = np.asarray(observed, dtype=float)
    grad = np.asarray(graduated, dtype=float)
    # A missing observation (a NaN value or weight) is not drawn; the curve fills its gap.
    observed_there = np.isfinite(obs) & ~np.isnan(w)
    positive = (w > 0) & observed_there
    biggest = w[positive].max() if positive.any() else 1.0
    sizes = 12.0 + 150.0 * np.sqrt(np.where(positive, w, 0.0) / biggest)
    shown = positive & ((obs > 0) if log else np.ones_like(positive))
    top.scatter(x[shown], obs[shown], s=sizes[shown], facecolor="#9ecae1", edgecolor="#2171b5",
                linewidth=0.8, alpha=0.85, zorder=2, label="observed (area ~ %s)" % weight_name)
    zero = positive & ~shown
    if zero.any():
        # At the bottom of the panel whatever its limits: x in data, y in the panel's fraction.
        top.scatter(x[zero], np.full(zero.sum(), 0.02), marker="v", s=36, facecolor="none",
                    edgecolor="#2171b5", zorder=5, clip_on=False,
                    transform=top.get_xaxis_transform(), label="observed 0 (at the bottom)")
    unweighted = ~positive & observed_there
    if unweighted.any():
        top.scatter(x[unweighted], np.where(obs[unweighted] > 0 if log else True,
                                            obs[unweighted], np.nan),
                    s=20, facecolor="none", edgecolor="#999999", zorder=2, label="weight 0")
    if standard is not None:
        top.plot(x, standard, color="#6a51a3", linestyle="--", linewidth=1.2, zorder=3,
                 label="standard table")
    if band is not None:
        lower = np.asarray(band[0], dtype=float)
        upper = np.asarray(band[1], dtype=float)
        if log:
            lower = np.where(lower > 0, lower, np.nan)
        top.fill_between(x, lower, upper, color="#fcbba1", alpha=0.55, linewidth=0, zorder=1,
                         label="%g %% band" % (100.0 * level))
    top.plot(x, grad, color="#cb181d", linewidth=2.0, zorder=4, label="graduated")
    if log:
        top.set_yscale("log")
    top.set_ylabel(ylabel + (" (log scale)" if log else ""))
    top.grid(True, which="major", color="#dddddd", linewidth=0.7)
    if log:
        top.grid(True, which="minor", color="#f0f0f0", linewidth=0.5)
    top.set_axisbelow(True)
    top.legend(loc="upper left" if not log or grad[-1] >= grad[0] else "upper right",
               frameon=False)
    top.text(0.0, 1.075, title, transform=top.transAxes, ha="left", va="bottom", fontsize=12,
             fontweight="bold")
    top.text(0.0, 1.015, subtitle, transform=top.transAxes, ha="left", va="bottom", fontsize=9,
             color="#444444")
    last = top
    if bottom is not None:
        if counts is not None:
            expected = w * grad
            ok = positive & (expected > 0)
            residual = np.full(w.shape, np.nan)
            residual[ok] = ((np.asarray(counts, dtype=float)[ok] - expected[ok])
                            / np.sqrt(expected[ok]))
            label = "Pearson residual\n(count \u2212 exp.)/\u221aexp."
            for line in (-2.0, 2.0):
                bottom.axhline(line, color="#bbbbbb", linewidth=0.8, linestyle=":")
        else:
            residual = np.where(positive, np.sqrt(np.where(positive, w, 0.0)) * (obs - grad),
                                np.nan)
            label = "residual\n" r"$\sqrt{w}\,$(obs $-$ grad)"
        bottom.axhline(0.0, color="#cb181d", linewidth=1.0)
        bottom.vlines(x, 0.0, residual, color="#2171b5", linewidth=1.4)
        bottom.plot(x, residual, "o", color="#2171b5", markersize=3)
        bottom.set_ylabel(label, fontsize=9)
        bottom.grid(True, color="#eeeeee", linewidth=0.7)
        bottom.set_axisbelow(True)
        last = bottom
    last.set_xlabel(xlabel)
    if x_ticks is not None:
        positions, labels = x_ticks
        last.set_xticks(positions)
        last.set_xticklabels(labels, rotation=45, ha="right")


def _panels_1d(fig):
    return fig.subplots(2, 1, sharex=True,
                        gridspec_kw={"height_ratios": [3.2, 1], "hspace": 0.08})


def plot_1d(path, fmt, x, xlabel, observed, weights, graduated, ylabel, title, subtitle,
            log=False, standard=None, x_ticks=None, counts=None, weight_name="weight",
            band=None, level=0.95):
    """draw_1d into a figure of its own, written to path in the format fmt ("png", "svg")."""
    fig = _figure(_FIGURE_1D)
    top, bottom = _panels_1d(fig)
    draw_1d(top, bottom, x, xlabel, observed, weights, graduated, ylabel, title, subtitle,
            log=log, standard=standard, x_ticks=x_ticks, counts=counts,
            weight_name=weight_name, band=band, level=level)
    fig.savefig(path, format=fmt, dpi=150, bbox_inches="tight")


def _axis(labels):
    """Numeric positions of the labels when they are all numbers, else 0, 1, 2, ..."""
    try:
        return np.array([float(v) for v in labels]), None
    except ValueError:
        return np.arange(len(labels), dtype=float), list(labels)


def _edges(centres):
    c = np.asarray(centres, dtype=float)
    if c.size == 1:
        return np.array([c[0] - 0.5, c[0] + 0.5])
    mid = (c[:-1] + c[1:]) / 2.0
    return np.concatenate([[c[0] - (mid[0] - c[0])], mid, [c[-1] + (c[-1] - mid[-1])]])


def _levels(low, high, log):
    """Contour levels: 1-2-5 steps on a log scale, about eight round steps otherwise."""
    if log:
        levels = [m * 10.0 ** e for e in range(int(np.floor(np.log10(low))) - 1,
                                                int(np.ceil(np.log10(high))) + 1)
                  for m in (1.0, 2.0, 5.0)]
        return [v for v in levels if low < v < high]
    from matplotlib.ticker import MaxNLocator

    return [v for v in MaxNLocator(8).tick_values(low, high) if low < v < high]


def _colour_map():
    import matplotlib

    try:
        cmap = matplotlib.colormaps["viridis"].copy()
    except AttributeError:  # matplotlib before 3.5
        from matplotlib import cm

        cmap = cm.get_cmap("viridis").copy()
    cmap.set_bad("#d9d9d9")
    return cmap


def draw_2d(fig, graduated_ax, observed_ax, row_labels, row_name, col_labels, observed,
            weights, graduated, title, subtitle, log=False, value_name="value",
            col_name="column"):
    """Heat maps of the graduated table, with contour lines, in the Axes graduated_ax and of the
    observed one in observed_ax (None: the graduated alone), on one colour scale with its bar;
    the rows run up the vertical axis (named row_name), the columns along the horizontal one
    (named col_name). The title and the subtitle go above the figure's panels, or above the
    graduated panel when it is alone."""
    from matplotlib.colors import LogNorm, Normalize

    obs = np.asarray(observed, dtype=float)
    grad = np.asarray(graduated, dtype=float)
    w = np.asarray(weights, dtype=float)
    obs_shown = np.where(w > 0, obs, np.nan)
    ys, ynames = _axis(row_labels)
    xs, xnames = _axis(col_labels)
    both = np.concatenate([grad.ravel(), obs_shown[np.isfinite(obs_shown)].ravel()])
    if log:
        good = both[both > 0]
        # The graduated table sets the scale; outlying observations saturate the colours.
        gpos = grad[grad > 0]
        low = np.min(gpos) if gpos.size else (np.min(good) if good.size else 1e-3)
        high = np.max(gpos) if gpos.size else (np.max(good) if good.size else 1.0)
        norm = LogNorm(vmin=low, vmax=high)
        obs_shown = np.where(obs_shown > 0, obs_shown, np.nan)
        grad_shown = np.where(grad > 0, grad, np.nan)
    else:
        norm = Normalize(vmin=np.nanmin(grad), vmax=np.nanmax(grad))
        grad_shown = grad
    cmap = _colour_map()
    panels = [(graduated_ax, grad_shown, "graduated")]
    if observed_ax is not None:
        panels.append((observed_ax, obs_shown, "observed"))
    for ax, data, name in panels:
        mesh = ax.pcolormesh(_edges(xs), _edges(ys), np.ma.masked_invalid(data), cmap=cmap,
                             norm=norm, shading="flat", rasterized=True)
        if observed_ax is not None:
            ax.set_title(name, fontsize=11)
        if name == "graduated" and xnames is None and ynames is None and min(grad.shape) > 1:
            levels = _levels(norm.vmin, norm.vmax, log)
            if levels:
                lines = ax.contour(xs, ys, grad, levels=levels, colors="white",
                                   linewidths=0.7, alpha=0.9)
                ax.clabel(lines, fmt="%g", fontsize=7, inline=True)
        if xnames is not None:
            ax.set_xticks(xs)
            ax.set_xticklabels(xnames, rotation=90)
        ax.set_xlabel(col_name)
        ax.tick_params(labelsize=9)
    graduated_ax.set_ylabel(row_name)
    if ynames is not None:
        graduated_ax.set_yticks(ys)
        graduated_ax.set_yticklabels(ynames)
    bar = fig.colorbar(mesh, ax=[ax for ax, _, _ in panels], fraction=0.035, pad=0.02)
    bar.set_label(value_name + (" (log scale)" if log else ""))
    if observed_ax is not None:
        fig.suptitle(title, x=0.125, ha="left", fontsize=12, fontweight="bold")
        fig.text(0.125, 0.925, subtitle, ha="left", fontsize=9, color="#444444")
    else:
        graduated_ax.set_title("%s\n%s" % (title, subtitle), loc="left", fontsize=10)


def plot_2d(path, fmt, row_labels, row_name, col_labels, observed, weights, graduated, title,
            subtitle, log=False, value_name="value", col_name="column"):
    """draw_2d into a figure of its own, both tables side by side, written to path in the
    format fmt ("png", "svg")."""
    fig = _figure(_FIGURE_2D)
    axes = fig.subplots(1, 2, sharey=True, gridspec_kw={"wspace": 0.06})
    draw_2d(fig, axes[0], axes[1], row_labels, row_name, col_labels, observed, weights,
            graduated, title, subtitle, log=log, value_name=value_name, col_name=col_name)
    fig.savefig(path, format=fmt, dpi=150, bbox_inches="tight")


def _padded(array, extend, fill):
    """An array of the data padded to the result's shape by extend (see Observations)."""
    return np.pad(array, extend, constant_values=fill)


def _ticks(x, names):
    """Tick positions and labels for labels that are no numbers: about twenty of them."""
    if names is None:
        return None
    step = max(1, len(names) // 20)
    return x[::step], names[::step]


def plot_result(result, ax=None, log=None, file=None, level=0.95, residuals=True, title=None,
                xlabel=None, ylabel=None):
    """The picture of a Graduation or a PoissonGraduation (see Graduation.plot); returns the
    main panel's Axes."""
    obs = result._data("plot")
    labels = result.__dict__.get("_labels")
    poisson = obs.family == "poisson"
    log = poisson if log is None else bool(log)
    st = result.statistics
    if poisson:
        graduated = np.asarray(result.rates, dtype=float)
        lower, upper = result.limits(level)
        band = (np.asarray(lower, dtype=float), np.asarray(upper, dtype=float))
        crude = np.full(obs.raw.shape, np.nan)
        np.divide(obs.raw, obs.weight, out=crude, where=obs.weight > 0)
        observed = _padded(crude, obs.extend, np.nan)
        counts = _padded(obs.raw, obs.extend, 0.0)
        value_name = "death rate"
        weight_name = "exposure"
    else:
        graduated = np.asarray(result.values, dtype=float)
        both = result.limits(level)
        band = None if both is None else (np.asarray(both[0], dtype=float),
                                          np.asarray(both[1], dtype=float))
        observed = _padded(np.where(obs.weight > 0, obs.raw, np.nan), obs.extend, np.nan)
        counts = None
        value_name = "value"
        if labels is not None and labels.name is not None:
            value_name = str(labels.name)
        weight_name = "weight"
    weights = _padded(obs.weight, obs.extend, 0.0)
    names = labels.names() if labels is not None else (None,) * graduated.ndim
    if graduated.ndim == 1:
        if labels is not None:
            x, tick_names = labels.coordinates(0)
        else:
            x = np.arange(-obs.extend[0], obs.raw.shape[0] + obs.extend[1], dtype=float)
            tick_names = None
        if ax is not None:
            fig, top, bottom = ax.figure, ax, None
        else:
            fig = _figure(_FIGURE_1D if residuals else _FIGURE_1D_ALONE, pyplot=file is None)
            if residuals:
                top, bottom = _panels_1d(fig)
            else:
                top, bottom = fig.subplots(), None
        standard = None
        if obs.standard is not None:
            standard = _padded(obs.standard, obs.extend, np.nan)
        draw_1d(top, bottom, x, xlabel or (names[0] if names[0] is not None else "position"),
                observed, weights, graduated, ylabel or value_name,
                title or ("Poisson graduation of deaths and exposures" if poisson
                          else "Whittaker-Henderson graduation"),
                subtitle_1d(obs.orders[0], result.h, st, obs.rates[0], obs.l), log=log,
                standard=standard, x_ticks=_ticks(x, tick_names),
                counts=counts, weight_name=weight_name, band=band, level=level)
        main = top
    else:
        if labels is not None:
            rows, cols = list(labels.index[0]), list(labels.index[1])
        else:
            (top_pad, bottom_pad), (left_pad, right_pad) = obs.extend
            rows = list(range(-top_pad, obs.raw.shape[0] + bottom_pad))
            cols = list(range(-left_pad, obs.raw.shape[1] + right_pad))
        if ax is not None:
            fig, main, other = ax.figure, ax, None
        else:
            fig = _figure(_FIGURE_2D, pyplot=file is None)
            main, other = fig.subplots(1, 2, sharey=True, gridspec_kw={"wspace": 0.06})
        row_name = ylabel or (str(names[0]) if names[0] is not None else "row")
        col_name = xlabel or (str(names[1]) if names[1] is not None else "column")
        draw_2d(fig, main, other, rows, row_name, cols, observed, weights, graduated,
                title or ("Poisson graduation of deaths and exposures" if poisson
                          else "Whittaker-Henderson graduation of a table"),
                subtitle_2d(obs.orders, result.h, st, names[0], names[1]), log=log,
                value_name=value_name, col_name=col_name)
    if file is not None:
        fig.savefig(file, dpi=150, bbox_inches="tight")
    return main
