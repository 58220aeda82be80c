"""One call of KVSM1 or KVSM2 on prepared arrays, its status raised as an exception."""

import ctypes

import numpy as np

from . import _lib
from ._errors import graduation_error


def _first_negative(array):
    where = np.flatnonzero(array < 0)
    return None if where.size == 0 else np.unravel_index(where[0], array.shape)


def hint_for(status, **facts):
    """A short explanation in the caller's terms added to the library's status line."""
    if status == 11:
        return facts.get("size", "")
    if status == 12:
        return facts.get("orders", "")
    if status == 13:
        at = _first_negative(facts["weights"])
        return "" if at is None else "weights[%s] = %r" % (
            ", ".join(map(str, at)), float(facts["weights"][at]))
    if status == 14:
        return facts.get("factors", "")
    if status == 15:
        return "l = %r" % facts["l"]
    if status == 16:
        at = _first_negative(facts["stdwt"])
        return "" if at is None else "standard_weights[%s] = %r" % (
            ", ".join(map(str, at)), float(facts["stdwt"][at]))
    if status == -21:
        return ("a NaN rate or l (or a NaN weight of the standard table) gives this status; a "
                "NaN value or weight is a missing observation")
    return ""


# The message buffers' types, made once (a call then costs one small allocation).
_KVSM1_MSG = ctypes.c_char * _lib.KVSM1_MSG_SIZE
_KVSM2_MSG = ctypes.c_char * _lib.KVSM2_MSG_SIZE


def kvsm1(order, h, rate, l, raw, weight, stdwt=None, std=None):
    """One call of KVSM1 on prepared arrays: (grad, stat), or the status as an exception."""
    n = raw.shape[0]
    grad = np.empty(n)
    stat = np.empty(5)
    msg = _KVSM1_MSG()
    p = _lib.pointer
    status = _lib.entry("KVSM1")(n, order, h, rate, l, p(raw), p(weight), p(grad), p(stat),
                                 p(stdwt), p(std), msg)
    if status != 0:
        hint = hint_for(status, size="order %d needs at least %d values, got %d"
                        % (order, 2 * order + 1, n), orders="order = %d" % order,
                        weights=weight, factors="h = %r" % h, l=l, stdwt=stdwt)
        raise graduation_error(status, msg.value.decode("latin-1"), hint)
    return grad, stat


def kvsm2(orders, factors, rates, l, raw, weight, stdwt=None, std=None):
    """One call of KVSM2 on prepared 2-D arrays: (grad, stat), or the status as an exception."""
    row, col = raw.shape
    horder, vorder = orders
    h, v = factors
    grad = np.empty((row, col))
    stat = np.empty(5)
    msg = _KVSM2_MSG()
    p = _lib.pointer
    status = _lib.entry("KVSM2")(row, col, horder, vorder, h, v, rates[0], rates[1], l,
                                 p(raw), p(weight), p(grad), p(stat), p(stdwt), p(std), msg)
    if status != 0:
        size = ("%d columns for horizontal order %d (needs %d) and %d rows for vertical order "
                "%d (needs %d)" % (col, horder, 2 * horder + 1, row, vorder, 2 * vorder + 1))
        hint = hint_for(status, size=size, orders="orders = (%d, %d)" % (horder, vorder),
                        weights=weight, factors="h = (%r, %r)" % (h, v), l=l, stdwt=stdwt)
        raise graduation_error(status, msg.value.decode("latin-1"), hint)
    return grad, stat
