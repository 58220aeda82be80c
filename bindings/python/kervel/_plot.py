"""Pictures of a graduation, drawn with matplotlib's Agg backend into PNG or SVG files."""

import numpy as np


def _pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def _format_h(h):
    return "%.4g" % h


def plot_1d(path, fmt, x, xlabel, observed, weights, graduated, ylabel, title, subtitle,
            log=False, standard=None, x_ticks=None, counts=None, weight_name="weight",
            band=None):
    """Observed points sized by weight, the graduated curve (with band = (lower, upper), its
    shaded pointwise 95 % band) and the residuals below.

    With counts (the numerators of observed = counts/weights) the residuals are Pearson's,
    (count - expected)/sqrt(expected) with expected = weight*graduated; otherwise
    sqrt(weight)*(observed - graduated).
    """
    plt = _pyplot()
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6.6), sharex=True,
                                      gridspec_kw={"height_ratios": [3.2, 1], "hspace": 0.08})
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
        floor = np.nanmin(np.concatenate([obs[shown], grad[grad > 0]])) / 1.6
        top.scatter(x[zero], np.full(zero.sum(), floor), marker="v", s=36, facecolor="none",
                    edgecolor="#2171b5", zorder=2, label="observed 0 (drawn at the bottom)")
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
                         label="95 % band")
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

    if counts is not None:
        expected = w * grad
        ok = positive & (expected > 0)
        residual = np.full(w.shape, np.nan)
        residual[ok] = (np.asarray(counts, dtype=float)[ok] - expected[ok]) / np.sqrt(expected[ok])
        label = "Pearson residual\n(count \u2212 exp.)/\u221aexp."
        for level in (-2.0, 2.0):
            bottom.axhline(level, color="#bbbbbb", linewidth=0.8, linestyle=":")
    else:
        residual = np.where(positive, np.sqrt(np.where(positive, w, 0.0)) * (obs - grad), np.nan)
        label = "residual\n" r"$\sqrt{w}\,$(obs $-$ grad)"
    bottom.axhline(0.0, color="#cb181d", linewidth=1.0)
    bottom.vlines(x, 0.0, residual, color="#2171b5", linewidth=1.4)
    bottom.plot(x, residual, "o", color="#2171b5", markersize=3)
    bottom.set_ylabel(label, fontsize=9)
    bottom.grid(True, color="#eeeeee", linewidth=0.7)
    bottom.set_axisbelow(True)
    bottom.set_xlabel(xlabel)
    if x_ticks is not None:
        positions, labels = x_ticks
        bottom.set_xticks(positions)
        bottom.set_xticklabels(labels, rotation=45, ha="right")
    fig.savefig(path, format=fmt, dpi=150, bbox_inches="tight")
    plt.close(fig)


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


def plot_2d(path, fmt, row_labels, row_name, col_labels, observed, weights, graduated, title,
            subtitle, log=False, value_name="value"):
    """Heat maps of the graduated table, with contour lines, and beside it the observed one, on
    one colour scale."""
    plt = _pyplot()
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
    cmap = plt.get_cmap("viridis").copy()
    cmap.set_bad("#d9d9d9")
    fig, axes = plt.subplots(1, 2, figsize=(12, 6.2), sharey=True,
                             gridspec_kw={"wspace": 0.06})
    for ax, data, name in ((axes[0], grad_shown, "graduated"), (axes[1], obs_shown, "observed")):
        mesh = ax.pcolormesh(_edges(xs), _edges(ys), np.ma.masked_invalid(data), cmap=cmap,
                             norm=norm, shading="flat", rasterized=True)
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
        ax.tick_params(labelsize=9)
    axes[0].set_ylabel(row_name)
    if ynames is not None:
        axes[0].set_yticks(ys)
        axes[0].set_yticklabels(ynames)
    bar = fig.colorbar(mesh, ax=axes, fraction=0.035, pad=0.02)
    bar.set_label(value_name + (" (log scale)" if log else ""))
    fig.suptitle(title, x=0.125, ha="left", fontsize=12, fontweight="bold")
    fig.text(0.125, 0.925, subtitle, ha="left", fontsize=9, color="#444444")
    fig.savefig(path, format=fmt, dpi=150, bbox_inches="tight")
    plt.close(fig)
