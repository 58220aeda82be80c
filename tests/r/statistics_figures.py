"""The Python package's figures for the R package's statistics tests.

Graduates the bundled Swedish, Gotland and Danish data by every criterion, Gaussian and
Poisson, in one and two dimensions, at given factors and extended beyond the data, and prints
one line per case: its name, then the bits of the factors, values, standard errors, the
diagonal of A^-1 and the statistics, as hexadecimal words; and lines of the values shown with
their pointwise limits (rates and their limits for the Poisson cases). The R tests make the same
cases and must print the same lines. Usage: statistics_figures.py <repository root> > figures.txt
"""

import struct
import sys
import warnings

import numpy as np

import kervel

STATISTICS = ("reml", "gcv", "aic", "bic", "edf", "fit", "smoothness", "vertical_smoothness",
              "log_det_a", "log_det_penalty", "dispersion", "n", "evaluations", "iterations")


def bits(values):
    return ",".join(struct.pack(">d", float(v)).hex() for v in np.ravel(values))


def line(name, h, values, se, st=None):
    words = [name, "h=" + bits(h), "values=" + bits(values), "se=" + bits(se)]
    if st is not None:
        words.append("dinv=" + bits(st.diag_inverse))
        words.append("stat=" + bits([getattr(st, k) for k in STATISTICS]))
        words.append("at_bound=" + ("+".join(st.at_bound).replace(" ", "_") or "none"))
        words.append("range=" + (bits(np.ravel(st.search_range)) if st.search_range else ""))
    print(" ".join(words))


def limit_line(name, value, lower, upper):
    print(" ".join([name, "value=" + bits(value), "lower=" + bits(lower),
                    "upper=" + bits(upper)]))


def main(root):
    data = root + "/examples/data/"

    def ages(name):
        d = np.genfromtxt(data + "sweden/%s_males_2015_ages60_100.csv" % name, delimiter=",",
                          names=True)
        return np.ascontiguousarray(d["deaths"]), np.ascontiguousarray(d["exposure"])

    def matrix(name):
        m = np.genfromtxt(data + "denmark/denmark_males_%s_matrix.csv" % name, delimiter=",",
                          skip_header=1)
        return np.ascontiguousarray(m[:, 1:])

    def crude(d, e):
        out = np.zeros(d.shape)
        np.divide(d, e, out=out, where=e > 0)
        return out

    warnings.simplefilter("ignore", RuntimeWarning)
    sd, se_ = ages("sweden")
    gd, ge = ages("gotland")
    dd, de = matrix("deaths"), matrix("exposure")
    sy, gy, dy = crude(sd, se_), crude(gd, ge), crude(dd, de)

    for crit in ("reml", "gcv", "aic", "bic"):
        g = kervel.graduate(sy, se_, h=crit)
        line("sweden_" + crit, g.h, g.values, g.se, g.statistics)
    g = kervel.graduate(sy, se_, h=1e5)
    line("sweden_fixed", g.h, g.values, g.se, g.statistics)
    g = kervel.graduate(sy, se_, h="reml", dispersion=0.25)
    line("sweden_reml_dispersion", g.h, g.values, g.se, g.statistics)
    g = kervel.graduate(sy, se_, h="gcv", search_range=(1e3, 1e7))
    line("sweden_gcv_range", g.h, g.values, g.se, g.statistics)
    g = kervel.graduate(gy, ge, order=3, rate=0.05, h="gcv")
    line("gotland_gcv", g.h, g.values, g.se, g.statistics)
    g = kervel.graduate(sy, se_, h="gcv")
    x = kervel.graduate(sy, se_, h=g.h, extend=(0, 10))
    line("sweden_gcv_extended", x.h, x.values, x.se)
    limit_line("limits_sweden_gcv", g.values, *g.limits())
    limit_line("limits_sweden_gcv_90", g.values, *g.limits(0.9))
    limit_line("limits_sweden_gcv_extended", x.values, *x.limits())

    for crit in ("reml", "gcv", "aic", "bic"):
        t = kervel.graduate2d(dy, de, h=crit)
        line("denmark_" + crit, t.h, t.values, t.se, t.statistics)
    t = kervel.graduate2d(dy, de, h=(1e6, 4e4))
    line("denmark_fixed", t.h, t.values, t.se, t.statistics)
    x = kervel.graduate2d(dy, de, h=(1e6, 4e4), extend=((0, 5), (0, 3)))
    line("denmark_fixed_extended", x.h, x.values, x.se)

    for crit in ("reml", "gcv", "aic", "bic"):
        p = kervel.graduate_poisson(sd, se_, h=crit)
        line("poisson_sweden_" + crit, p.h, p.log_rates, p.se, p.statistics)
    p = kervel.graduate_poisson(gd, ge, order=3, h="reml")
    line("poisson_gotland_reml", p.h, p.log_rates, p.se, p.statistics)
    p = kervel.graduate_poisson(sd, se_, h="reml")
    x = kervel.graduate_poisson(sd, se_, h=p.h, extend=(0, 10))
    line("poisson_sweden_reml_extended", x.h, x.log_rates, x.se)
    limit_line("limits_poisson_sweden_reml", p.rates, p.lower, p.upper)
    p90 = kervel.graduate_poisson(sd, se_, h="reml", level=0.9)
    limit_line("limits_poisson_sweden_reml_90", p90.rates, p90.lower, p90.upper)
    limit_line("limits_poisson_sweden_reml_extended", x.rates, x.lower, x.upper)
    for crit in ("reml", "bic"):
        p = kervel.graduate_poisson2d(dd, de, h=crit)
        line("poisson_denmark_" + crit, p.h, p.log_rates, p.se, p.statistics)
        limit_line("limits_poisson_denmark_" + crit, p.rates, p.lower, p.upper)
    x = kervel.graduate_poisson2d(dd, de, h=p.h, extend=((0, 10), (0, 2)))
    line("poisson_denmark_bic_extended", x.h, x.log_rates, x.se)


if __name__ == "__main__":
    main(sys.argv[1])
