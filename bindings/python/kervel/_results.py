"""Result types shared by the front ends and the choice of the smoothing factor."""

from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class GCVChoice:
    """How h="gcv" chose the smoothing factor.

    score: the minimal GCV value n*F/(n - edf)^2, n counting the observations of positive weight;
    edf: the effective degrees of freedom (trace of the hat matrix) at the chosen factor, exact
      (from the library's selected inverse); trace: "exact"; edf_stderr, probes, seed: 0, 0 and
      None (kept for callers of earlier releases, whose trace could be estimated);
    evaluations: how many factors were tried; at_boundary: True when the minimum lies at the edge
      of the searched range (the criterion kept falling: treat the choice with care);
    search_range: the searched interval of each factor, as ((low, high), ...).
    The full statistics are in the Graduation's `statistics`.
    """

    score: float
    edf: float
    trace: str
    n: int
    edf_stderr: float = 0.0
    probes: int = 0
    seed: Optional[int] = None
    evaluations: int = 0
    at_boundary: bool = False
    search_range: tuple = ()
