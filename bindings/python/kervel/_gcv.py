"""Choice of the smoothing factor by generalised cross-validation (GCV).

GCV(h) = n*F(h) / (n - edf(h))^2, with F the weighted fit to the observations, n the number of
observations of positive weight and edf the trace of the hat matrix H = (W + h*P)^-1 W, which
maps the observations to the graduated values. Every quantity comes from the library's own
entry points: F from the graduation of the data, and H from graduations of other vectors with
the same weights and factors.

- Exact trace (one dimension, up to EXACT_LIMIT observations): graduating the unit vector e_j
  gives column j of H, so H_jj is element j of that graduation.
- Hutchinson estimate (longer vectors and tables): the mean of z'Sz over Rademacher vectors z
  from a fixed seed, S = W^1/2 (W + h*P)^-1 W^1/2 having the trace of H; Sz is the graduation
  of W^-1/2 z times W^1/2. The same vectors serve every factor, so the estimated criterion is a
  smooth function of h and the search is deterministic.

The search runs over log10 of the factor, in a range wide enough to reach both limits (no
smoothing; the polynomial fit of the penalty's null space): in one dimension a coarse grid,
then golden-section search in the bracket around the best grid point; in two dimensions a grid
of equal factors, then golden sections along each factor in turn.
"""

import math
from dataclasses import replace

import numpy as np

from ._calls import kvsm1, kvsm2
from ._errors import NotPositiveDefiniteError
from ._results import GCVChoice

EXACT_LIMIT = 3000
COARSE_EXACT_LIMIT = 200  # longer vectors bracket the minimum with the estimate first
CONDITION_DECADES = 12.0  # h*4^order is kept below 1e12 times the mean weight
PROBES_1D = 64
PROBES_2D = 32
SEED = 20240601
GRID_STEP = 0.25  # decades, one dimension
GRID_STEP_2D = 1.0  # decades, two dimensions
TOLERANCE = 1e-3  # decades
TOLERANCE_2D = 0.02  # decades: finer than the noise of the estimated trace


def _log_range(n, order, scale):
    """log10 bounds of the factor for n values of the given order and mean weight.

    Below the lower bound h*4^order is a hundredth of the mean weight (no smoothing to speak
    of); above the upper one h*(pi/n)^(2*order), about the penalty's smallest nonzero
    eigenvalue, is a hundred times the mean weight (the graduation is the polynomial of degree
    order - 1). The upper bound is also kept where the system stays well enough conditioned
    for the Cholesky factorisation: h*4^order at most 1e12 times the mean weight.
    """
    mean = scale
    spread = order * math.log10(4.0)
    low = math.log10(mean) - 2.0 - spread
    high = math.log10(mean) + 2.0 + 2.0 * order * math.log10(max(n, 4) / math.pi)
    high = min(high, math.log10(mean) + CONDITION_DECADES - spread)
    return low, max(high, low + 1.0)


def _weight_scale(weight):
    positive = weight[weight > 0]
    if positive.size == 0:
        raise ValueError("h='gcv' needs at least one positive weight")
    if not np.all(np.isfinite(positive)):
        raise ValueError("h='gcv' needs finite weights")
    return float(np.mean(positive))


def _probes(shape, count, weight):
    rng = np.random.default_rng(SEED)
    z = rng.integers(0, 2, size=(count,) + shape).astype(np.float64) * 2.0 - 1.0
    root = np.sqrt(weight)
    inverse = np.zeros_like(root)
    np.divide(1.0, root, out=inverse, where=root > 0)
    return z, root, inverse


class _Objective:
    """GCV as a function of log10 of the factor(s), with every evaluation remembered."""

    def __init__(self, graduate, raw, weight, trace, probes):
        self.graduate = graduate
        self.raw = raw
        self.weight = weight
        self.n = int(np.count_nonzero(weight > 0))
        self.trace = trace
        self.cache = {}
        if trace == "hutchinson":
            self.z, self.root, self.inverse = _probes(raw.shape, probes, weight)

    def edf(self, factors):
        if self.trace == "exact":
            total = 0.0
            unit = np.zeros_like(self.raw)
            flat = unit.reshape(-1)
            for j in np.flatnonzero(self.weight > 0):
                flat[j] = 1.0
                grad, _ = self.graduate(factors, unit)
                flat[j] = 0.0
                total += grad.reshape(-1)[j]
            return total, 0.0
        samples = np.empty(self.z.shape[0])
        for k, z in enumerate(self.z):
            grad, _ = self.graduate(factors, z * self.inverse)
            samples[k] = float(np.sum(z * self.root * grad))
        stderr = float(np.std(samples, ddof=1) / math.sqrt(samples.size)) if samples.size > 1 \
            else 0.0
        return float(np.mean(samples)), stderr

    def __call__(self, logs):
        key = tuple(round(x, 12) for x in logs)
        if key not in self.cache:
            factors = tuple(10.0 ** x for x in logs)
            try:
                _, stat = self.graduate(factors, self.raw)
                edf, stderr = self.edf(factors)
            except NotPositiveDefiniteError:
                # Rounding defeated the factorisation at this factor: not a candidate.
                self.cache[key] = (math.inf, math.nan, math.nan)
                return math.inf
            fit = float(stat[1])
            rest = self.n - edf
            score = self.n * fit / (rest * rest) if rest > 0 else math.inf
            self.cache[key] = (score, edf, stderr)
        return self.cache[key][0]


def _golden(f, low, high, tol):
    """The minimiser of f on [low, high] by golden-section search, to within tol."""
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    a, b = low, high
    c = b - ratio * (b - a)
    d = a + ratio * (b - a)
    fc, fd = f(c), f(d)
    while b - a > tol:
        if fc <= fd:
            b, d, fd = d, c, fc
            c = b - ratio * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + ratio * (b - a)
            fd = f(d)
    best = min((fc, c), (fd, d))
    return best[1]


def _grid(low, high, step):
    count = max(2, int(math.ceil((high - low) / step)) + 1)
    return np.linspace(low, high, count)


def _refine(f, grid, index, others, axis, tol):
    """Golden section along one axis in the bracket of grid points around grid[index]."""
    lo = grid[max(index - 1, 0)]
    hi = grid[min(index + 1, len(grid) - 1)]

    def along(x):
        point = list(others)
        point[axis] = x
        return f(tuple(point))

    best = _golden(along, lo, hi, tol)
    # The ends of the bracket were evaluated on the grid; keep whichever point is lowest.
    candidates = [(along(x), x) for x in (lo, best, hi)]
    return min(candidates)[1]


def _choice(objective, logs, ranges, probes):
    score, edf, stderr = objective.cache[tuple(round(x, 12) for x in logs)]
    at_boundary = any(abs(x - lo) < 1e-9 or abs(x - hi) < 1e-9
                      for x, (lo, hi) in zip(logs, ranges))
    hutch = objective.trace == "hutchinson"
    return GCVChoice(score=score, edf=edf, trace=objective.trace, n=objective.n,
                     edf_stderr=stderr, probes=probes if hutch else 0,
                     seed=SEED if hutch else None, evaluations=len(objective.cache),
                     at_boundary=at_boundary,
                     search_range=tuple((10.0 ** lo, 10.0 ** hi) for lo, hi in ranges))


def choose_1d(order, rate, raw, weight, trace="auto", probes=PROBES_1D):
    """(h, GCVChoice) minimising GCV for KVSM1 with the given order, rate and weights."""
    if trace == "auto":
        trace = "exact" if raw.shape[0] <= EXACT_LIMIT else "hutchinson"

    def graduate(factors, values):
        return kvsm1(order, factors[0], rate, 0.0, values, weight)

    objective = _Objective(graduate, raw, weight, trace, probes)
    low, high = _log_range(raw.shape[0], order, _weight_scale(weight))
    grid = _grid(low, high, GRID_STEP)
    if trace == "exact" and raw.shape[0] > COARSE_EXACT_LIMIT:
        # The exact trace costs one graduation per observation: bracket the minimum with the
        # estimate, then search with the exact trace, moving the bracket while the minimum
        # lies at its edge.
        coarse = _Objective(graduate, raw, weight, "hutchinson", probes)
        scores = [coarse((x,)) for x in grid]
        start = grid[int(np.argmin(scores))]
        objective((start,))
        best = _line_search(lambda x: objective((x,)), start, (low, high), 2 * GRID_STEP,
                            TOLERANCE)
        choice = _choice(objective, (best,), ((low, high),), probes)
        choice = replace(choice, evaluations=choice.evaluations + len(coarse.cache))
        return 10.0 ** best, choice
    scores = [objective((x,)) for x in grid]
    index = int(np.argmin(scores))
    best = _refine(objective, grid, index, (grid[index],), 0, TOLERANCE)
    return 10.0 ** best, _choice(objective, (best,), ((low, high),), probes)


def _line_search(f, start, limits, half_width, tol):
    """Golden section along one axis in start +- half_width, the bracket moved on (within the
    limits) while the minimum lies at its edge."""
    lo = max(start - half_width, limits[0])
    hi = min(start + half_width, limits[1])
    for _ in range(20):
        x = _golden(f, lo, hi, tol)
        if x - lo < 2 * tol and lo > limits[0]:
            lo, hi = max(lo - half_width, limits[0]), lo + tol
        elif hi - x < 2 * tol and hi < limits[1]:
            lo, hi = hi - tol, min(hi + half_width, limits[1])
        else:
            break
    # Never worse than where it started (already evaluated).
    return min((f(x), x), (f(start), start))[1]


def choose_2d(orders, rates, raw, weight, trace="hutchinson", probes=PROBES_2D):
    """((h, v), GCVChoice) minimising GCV for KVSM2 over both factors.

    A grid of equal factors first, then golden sections along each factor in turn (each
    bracket moved on while the minimum sits at its edge) until a round moves neither factor.
    """
    row, col = raw.shape

    def graduate(factors, values):
        return kvsm2(orders, factors, rates, 0.0, values, weight)

    objective = _Objective(graduate, raw, weight, trace, probes)
    scale = _weight_scale(weight)
    ranges = (_log_range(col, orders[0], scale), _log_range(row, orders[1], scale))
    common = (max(ranges[0][0], ranges[1][0]), min(ranges[0][1], ranges[1][1]))
    grid = _grid(common[0], common[1], GRID_STEP_2D)
    scores = [objective((x, x)) for x in grid]
    start = grid[int(np.argmin(scores))]
    logs = [start, start]
    width = GRID_STEP_2D
    for _ in range(8):
        previous = list(logs)
        for axis in (0, 1):
            def along(x, axis=axis):
                point = list(logs)
                point[axis] = x
                return objective(tuple(point))

            logs[axis] = _line_search(along, logs[axis], ranges[axis], width, TOLERANCE_2D)
        width = 0.25
        if max(abs(a - b) for a, b in zip(logs, previous)) < TOLERANCE_2D:
            break
    objective(tuple(logs))
    factors = (10.0 ** logs[0], 10.0 ** logs[1])
    return factors, _choice(objective, tuple(logs), ranges, probes)
