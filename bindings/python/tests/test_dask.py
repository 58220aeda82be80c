"""graduate_dask on a local cluster of worker processes equals graduate_long in this process."""

import os

import numpy as np
import pytest

import kervel
from conftest import PACKAGE_ROOT

pd = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


def _dataset(groups=40, seed=9):
    rng = np.random.default_rng(seed)
    rows = []
    for g in range(groups):
        # Three lengths of series, so that each partition holds batches of several lengths.
        for age in range(50, 50 + (20, 25, 31)[g % 3]):
            exposure = rng.uniform(100.0, 900.0)
            rate = 0.002 * np.exp(0.08 * (age - 50)) * rng.uniform(0.7, 1.3)
            rows.append(("c%02d" % (g // 2), "fm"[g % 2], age, rate, exposure))
    frame = pd.DataFrame(rows, columns=["country", "sex", "age", "rate", "exposure"])
    frame.loc[[i for i in (7, 300, 301) if i < len(frame)], "rate"] = np.nan
    return frame.sample(frac=1.0, random_state=1).reset_index(drop=True)


@pytest.fixture(scope="module")
def client():
    # Worker processes find the package of this checkout and the library under test.
    saved = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = str(PACKAGE_ROOT) + (os.pathsep + saved if saved else "")
    try:
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None, silence_logs=40)
    finally:
        if saved is None:
            del os.environ["PYTHONPATH"]
        else:
            os.environ["PYTHONPATH"] = saved
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_the_cluster_equals_the_local_batch(client):
    frame = _dataset()
    options = dict(by=["country", "sex"], value="rate", weight="exposure", sort_by="age",
                   h=300.0)
    local = kervel.graduate_long(frame, **options)
    data = dd.from_pandas(frame, npartitions=5)
    remote = kervel.graduate_dask(data, **options).compute().sort_index()
    assert remote.index.equals(local.index)
    assert np.array_equal(remote["graduated"].to_numpy().view(np.uint64),
                          local["graduated"].to_numpy().view(np.uint64))
    # The work ran in the workers, not in this process.
    pids = set(client.run(os.getpid).values())
    assert len(pids) == 2 and os.getpid() not in pids


def test_a_failing_group_fails_the_computation(client):
    frame = _dataset(6)
    frame.loc[frame.index[(frame["country"] == "c01") & (frame["sex"] == "m")][0],
              "exposure"] = -5.0
    data = dd.from_pandas(frame, npartitions=3)
    result = kervel.graduate_dask(data, by=["country", "sex"], value="rate", weight="exposure",
                                  sort_by="age", h=1.0)
    with pytest.raises(kervel.KervelArgumentError, match="country=c01, sex=m: rc=13"):
        result.compute()
