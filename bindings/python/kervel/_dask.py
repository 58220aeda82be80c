"""A long-format dataset too big for one process, graduated on a Dask cluster.

graduate_dask(frame, by=..., value=..., ...) takes a dask DataFrame with a row per observation.
It moves the rows so that every group lies whole in one partition (a shuffle on the key
columns), then graduates each partition with graduate_long, where the groups of one length go
through the library's batch entry point together. Each group's values are those of graduate on
its series alone, whichever worker computes them, so the result equals graduate_long on the
whole dataset in one process. The workers need the kervel package (with its library) and
pandas; dask and distributed are needed only here.
"""

import numpy as np

from ._pandas import graduate_long


def graduate_dask(data, *, by, value, weight=None, sort_by=None, name="graduated", threads=1,
                  **options):
    """A dask DataFrame: data with the graduated values in the column name, every group of the
    by column(s) graduated as graduate_long graduates it (options: order, h, rate; h="gcv" for
    each group's own factor). The rows keep their index but not their order across
    partitions; threads is the number of threads of each task (1: the cluster's workers
    already share the cores). Nothing is computed until the result is."""
    keys = [by] if isinstance(by, str) else list(by)
    if name in data.columns:
        raise ValueError("graduate_dask: the data already has a column %r; choose another name"
                         % name)
    meta = data._meta.assign(**{name: np.float64()})
    whole_groups = data.shuffle(on=keys)
    return whole_groups.map_partitions(graduate_long, by=keys, value=value, weight=weight,
                                       sort_by=sort_by, name=name, threads=threads, meta=meta,
                                       **options)
