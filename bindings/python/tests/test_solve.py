"""kervel.solve against numpy's dense solver."""

import math

import numpy as np
import pytest

import kervel


@pytest.mark.parametrize("transpose", [False, True])
def test_matches_numpy(transpose):
    rng = np.random.default_rng(7)
    a = rng.normal(size=(8, 8)) + 4 * np.eye(8)
    b = rng.normal(size=8)
    a_before, b_before = a.copy(), b.copy()
    x, residual = kervel.solve(a, b, transpose=transpose)
    system = a.T if transpose else a
    assert np.allclose(x, np.linalg.solve(system, b), rtol=1e-12, atol=1e-12)
    assert residual == pytest.approx(np.max(np.abs(system @ x - b)), abs=1e-14)
    assert 0 <= residual < 1e-13
    assert np.array_equal(a, a_before) and np.array_equal(b, b_before)


def test_published_small_systems_and_several_right_hand_sides():
    a = [[1, 2], [3, 4]]
    x, residual = kervel.solve(a, [5, 6])
    assert np.allclose(x, [-4, 4.5]) and residual < 1e-14
    x, residual = kervel.solve(a, [5, 6], transpose=True)
    assert np.allclose(x, [-1, 2]) and residual < 1e-14
    b = np.array([[5.0, 1.0, 0.0], [6.0, 0.0, 1.0]])
    x, residual = kervel.solve(np.array(a, dtype=np.int64), b)
    assert x.shape == (2, 3)
    assert np.allclose(x, np.linalg.solve(np.array(a, float), b))
    # A singular matrix whose rows all hold a nonzero entry is solved; the residual tells.
    x, residual = kervel.solve([[1, 2], [2, 4]], [1, 1])
    assert residual == 1.0 and abs(x[0]) > 1e15


def test_nan_residual_and_empty_system():
    x, residual = kervel.solve([[1.0, 0.0], [0.0, 2.0]], [1.0, math.nan])
    assert math.isnan(residual)
    x, residual = kervel.solve(np.zeros((0, 0)), np.zeros(0))
    assert x.shape == (0,) and residual == 0.0
