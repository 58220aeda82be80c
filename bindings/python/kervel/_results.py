"""Result types shared by the front ends and the choice of the smoothing factor."""

from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class GCVChoice:
    """How h="gcv" chose the smoothing factor.

    score: the minimal GCV value n*F/(n - edf)^2, n counting the observations of positive weight;
    edf: the effective degrees of freedom (trace of the hat matrix) at the chosen factor;
    trace: "exact" (the diagonal of the hat matrix, one graduation per observation) or
      "hutchinson" (a Rademacher estimate with `probes` vectors from a fixed `seed`);
    edf_stderr: the standard error of the estimated edf (0 for the exact trace);
    evaluations: how many factors were tried; at_boundary: True when the minimum lies at the edge
      of the searched range (the criterion kept falling: treat the choice with care);
    search_range: the searched interval of each factor, as ((low, high), ...).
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
