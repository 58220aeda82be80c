"""Kervel for Python: Whittaker-Henderson graduation of vectors and tables, dense linear systems.

graduate(values, weights, order=2, h=..., ...) and graduate2d(table, weights, orders=(2, 2),
h=(h, v), ...) return a Graduation with the graduated values, their standard errors and the
library's exact statistics; h="reml", "gcv", "aic" or "bic" chooses the smoothing factors as the
minimiser of that criterion. graduate_poisson(deaths, exposures, ...) and graduate_poisson2d
graduate death rates by Poisson maximum likelihood, with confidence limits. solve(a, b) returns
the solution and the largest residual. Failures of the library are raised as KervelError subclasses carrying its
status code and message text.
"""

from ._core import GCVChoice, Graduation, Solution, graduate, graduate2d, solve
from ._criteria import Statistics
from ._errors import (KervelArgumentError, KervelError, KervelMemoryError, NotConvergedError,
                      NotPositiveDefiniteError, SingularMatrixError)
from ._poisson import PoissonGraduation, graduate_poisson, graduate_poisson2d
from ._version import __version__

__all__ = [
    "graduate", "graduate2d", "graduate_poisson", "graduate_poisson2d", "solve", "Graduation",
    "GCVChoice", "PoissonGraduation", "Statistics", "Solution", "KervelError",
    "KervelArgumentError", "KervelMemoryError", "NotConvergedError", "NotPositiveDefiniteError",
    "SingularMatrixError", "__version__",
]
