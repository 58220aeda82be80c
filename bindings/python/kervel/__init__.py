"""Kervel for Python: Whittaker-Henderson graduation of vectors and tables, dense linear systems.

graduate_poisson(deaths, exposures, ...) and graduate_poisson2d graduate death rates by Poisson
maximum likelihood on the log-rate, with confidence limits: the model of death data.
graduate(values, weights, order=2, ...) and graduate2d(table, weights, orders=(2, 2), ...)
return a Graduation with the graduated values, their standard errors and the library's exact
statistics. Every h defaults to "reml", which chooses the smoothing factors as the minimiser of
that criterion ("gcv", "aic", "bic" likewise; a number gives the factor). Results have
summary(), plot() and predict(positions). solve(a, b) returns the solution and the largest
residual. Failures of the library are raised as KervelError subclasses carrying its status code
and message text.
"""

from . import _batch, _core, _pandas, _poisson
from ._batch import BatchGraduation, graduate2d_many
from ._core import GCVChoice, Graduation, Solution, solve
from ._criteria import Statistics
from ._errors import (EstimationError, IllConditionedError, KervelArgumentError, KervelError,
                      KervelMemoryError, NoDeathsError, NoDispersionError, NonFiniteInputError,
                      NotConvergedError, NotPositiveDefiniteError, SingularMatrixError)
from ._missing import NoObservationError
from ._pandas import graduate_long
from ._poisson import PoissonGraduation
from ._results import Prediction


def graduate_dask(data, **options):
    """graduate_long on a dask DataFrame over a Dask cluster (see kervel._dask)."""
    from ._dask import graduate_dask as run

    return run(data, **options)


from ._version import __version__

# pandas Series and DataFrames keep their labels through the front ends.
_core.labels_front_is(_pandas.keeping_labels(_core.graduate, "values", "Series"))
graduate = _core.exported_graduate
graduate2d = _pandas.keeping_labels(_core.graduate2d, "table", "DataFrame")
graduate_many = _pandas.keeping_labels(_batch.graduate_many, "values", "DataFrame",
                                       layout="batch")
graduate_poisson = _pandas.keeping_labels(_poisson.graduate_poisson, "deaths", "Series",
                                          second="exposures")
graduate_poisson2d = _pandas.keeping_labels(_poisson.graduate_poisson2d, "deaths", "DataFrame",
                                            second="exposures")

__all__ = [
    "graduate", "graduate2d", "graduate_poisson", "graduate_poisson2d", "solve",
    "graduate_many", "graduate2d_many", "Graduation", "GCVChoice", "PoissonGraduation",
    "Prediction",
    "Statistics", "Solution", "BatchGraduation", "KervelError", "KervelArgumentError",
    "KervelMemoryError", "NotConvergedError", "NotPositiveDefiniteError", "SingularMatrixError",
    "NonFiniteInputError", "NoDeathsError", "EstimationError", "IllConditionedError",
    "NoDispersionError",
    "NoObservationError", "graduate_long", "graduate_dask", "__version__",
]
