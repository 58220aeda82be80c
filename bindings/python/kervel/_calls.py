"""One call of KVSM1 or KVSM2 on prepared arrays, its status raised as an exception.

A call passes no message buffer: a failure, which is rare, is called again with one, to read the
library's message (the call keeps no state, so it fails the same way, unless its storage failure
has passed, and then its result is the one to keep)."""

import ctypes

import numpy as np

from . import _abi, _lib
from ._errors import graduation_error


def _first_negative(array):
    where = np.flatnonzero(array < 0)
    return None if where.size == 0 else np.unravel_index(where[0], array.shape)


def facts_for(status, **facts):
    """The facts of a failed call in the caller's terms, before the status's hint."""
    if status == _abi.KV_TOO_FEW_ELEMENTS:
        return facts.get("size", "")
    if status == _abi.KV_BAD_ORDER:
        return facts.get("orders", "")
    if status == _abi.KV_NEGATIVE_WEIGHT:
        at = _first_negative(facts["weights"])
        return "" if at is None else "weights[%s] = %r" % (
            ", ".join(map(str, at)), float(facts["weights"][at]))
    if status == _abi.KV_FACTOR_NOT_POSITIVE:
        return facts.get("factors", "")
    if status == _abi.KV_BAD_L:
        return "l = %r" % facts["l"]
    if status == _abi.KV_NEGATIVE_STDWT:
        at = _first_negative(facts["stdwt"])
        return "" if at is None else "standard_weights[%s] = %r" % (
            ", ".join(map(str, at)), float(facts["stdwt"][at]))
    return ""


# The buffers' types, made once (a call then costs one small allocation each).
_KVSM1_MSG = ctypes.c_char * _abi.KVSM1_MSG_SIZE
_KVSM2_MSG = ctypes.c_char * _abi.KVSM2T_MSG_SIZE  # KVSM2's or KVSM2T's
STAT = _STAT = ctypes.c_double * 5
_double_at = ctypes.c_double.from_buffer


def kvsm1(order, h, rate, l, raw, weight, stdwt=None, std=None):
    """One call of KVSM1 on prepared arrays: (grad, stat), stat a ctypes array of the five
    statistics; or the status as an exception."""
    n = raw.shape[0]
    grad = np.empty(n)
    stat = _STAT()
    try:
        a, b, c = _double_at(raw), _double_at(weight), _double_at(grad)
    except (TypeError, ValueError):  # an empty or read-only array
        p = _lib.pointer
        a, b, c = p(raw), p(weight), p(grad)
    d = e = None
    if stdwt is not None or std is not None:
        d, e = _lib.pointer(stdwt), _lib.pointer(std)
    function = _lib.entry("KVSM1")
    status = function(n, order, h, rate, l, a, b, c, stat, d, e, None)
    if status != 0:
        msg = _KVSM1_MSG()
        status = function(n, order, h, rate, l, a, b, c, stat, d, e, msg)
        if status != 0:
            facts = facts_for(status, size="order %d needs at least %d values, got %d"
                              % (order, 2 * order + 1, n), orders="order = %d" % order,
                              weights=weight, factors="h = %r" % h, l=l, stdwt=stdwt)
            raise graduation_error(status, msg.value.decode("latin-1"), facts)
    return grad, stat


# The ctypes arrays of a few dozen doubles, by length, made when first needed.
ARRAYS = {}
# The default rate and l of the front ends, which pass as one c_double (only ever read).
ZERO = 0.0
C_ZERO = ctypes.c_double(0.0)


def array_type(n):
    """The ctypes array of n doubles, kept in ARRAYS."""
    return ARRAYS.setdefault(n, ctypes.c_double * n)


def kvsm1_copied(order, h, rate, l, raw, weight, a, b):
    """One call of KVSM1 without a standard table on prepared arrays raw and weight of 1 to a
    few dozen values, given to the library as their bytes a and b (see _lib.BYTES_ALIGNED),
    through the entry point without declared parameters (see _lib.untyped_entry): (grad,
    stat), or the status as an exception (kvsm1's, which calls again for the message). The
    doubles are those of kvsm1: the library reads the same numbers, and grad is an array over
    the memory that it wrote."""
    n = raw.shape[0]
    out, stat = (ARRAYS.get(n) or array_type(n))(), _STAT()
    status = _lib.untyped_entry("KVSM1")(
        n, order, ctypes.c_double(h), C_ZERO if rate is ZERO else ctypes.c_double(rate),
        C_ZERO if l is ZERO else ctypes.c_double(l), a, b, out, stat, None, None, None)
    if status != 0:
        return kvsm1(order, h, rate, l, raw, weight)
    return np.frombuffer(out), stat


def kvsm2(orders, factors, rates, l, raw, weight, stdwt=None, std=None):
    """One call of KVSM2 on prepared 2-D arrays: (grad, stat), or the status as an exception."""
    row, col = raw.shape
    horder, vorder = orders
    h, v = factors
    grad = np.empty((row, col))
    stat = _STAT()
    p = _lib.pointer
    threads = _lib.table_threads(row, col)
    shared = (row, col, horder, vorder, h, v, rates[0], rates[1], l, p(raw), p(weight), p(grad),
              stat, p(stdwt), p(std))
    if threads > 1:  # KVSM2T: the factorisation shared among threads, the same bits
        entry = _lib.entry("KVSM2T")

        def function(*arguments):
            return entry(*arguments, threads)
    else:
        function = _lib.entry("KVSM2")
    status = function(*shared, None)
    if status != 0:
        msg = _KVSM2_MSG()
        status = function(*shared, msg)
        if status != 0:
            size = ("%d columns for horizontal order %d (needs %d) and %d rows for vertical "
                    "order %d (needs %d)" % (col, horder, 2 * horder + 1, row, vorder,
                                             2 * vorder + 1))
            facts = facts_for(status, size=size, orders="orders = (%d, %d)" % (horder, vorder),
                              weights=weight, factors="h = (%r, %r)" % (h, v), l=l, stdwt=stdwt)
            raise graduation_error(status, msg.value.decode("latin-1"), facts)
    return grad, stat
