#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/), one file per call that the
seed describes, in the byte layout that fuzz_common.h's Reader decodes: the ordinary calls of
each entry point and its routes, each documented failure, and the special values. Run it again
after a change of the layout; the fuzzer grows its own corpus from these seeds."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def Int(v, lo, hi):  # Reader::Int, ordinary range
    assert lo <= v <= hi
    return [0, v - lo]


def IntExtreme(k):  # Reader::Int, extremes[k]
    return [240 + k]


SPECIAL = {'nan': 0, 'inf': 1, '-inf': 2, '-0': 3, '0': 4, '1e308': 5, '-1e308': 6,
           'denorm': 7, 'dblmin': 8, '1e-300': 9, 'dblmax': 10, '1+': 11, '1e150': 12,
           '-tiny': 13}


def Real(x, lo, hi):  # Reader::Real: a number in [lo, hi] or the name of a special value
    if isinstance(x, str):
        return [160 + SPECIAL[x]]
    b = round((x - lo) / (hi - lo) * 255)
    assert 0 <= b <= 255
    return [0, b]


def Bits(x):  # Reader::Real, any bit pattern
    return [174] + list(struct.pack('>d', x))


def Plain(count, seed):  # Reader::Reals, one byte per value
    out, s = [0], seed
    for _ in range(count):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(64 + (s >> 16) % 128)
    return out


def Wild(values, lo, hi):  # Reader::Reals, each value a Real
    out = [128]
    for v in values:
        out += Real(v, lo, hi)
    return out


def Rate(x):
    return [0] if x == 0 else [128] + Real(x, -2.0, 2.0)


def L(x):
    if x == 0:
        return [0]
    if x == '-0':
        return [100]
    return [200] + Real(x, 0.0, 1.0)


def Fail(k, top):
    return [0] if k == 0 else [192, (k - 1) % top]


def kvsm1(n, order, h=100.0, rate=0, l=0, fail=0, arrays=None, absent=True):
    count = max(n, 0)
    b = Int(n, -3, 40)
    b = list(b) + (Int(order, -1, 6) if isinstance(order, int) else order) + Real(h, 0.0, 1e4) + Rate(rate) + L(l) + Fail(fail, 5)
    arrays = arrays or {}
    for k, (lo, hi) in enumerate([(-1e3, 1e3), (0.0, 100.0), (0.0, 100.0), (-1e3, 1e3)]):
        b += arrays.get(k, Plain(count, 17 + k))
    if l == 0 or l == '-0':
        b += [0 if absent else 200]
    return bytes(b + [0x5A, 0xA5])


def kvsm2(row, col, horder, vorder, h=50.0, v=80.0, hrate=0, vrate=0, l=0, fail=0,
          arrays=None):
    count = max(row * col, 0)
    b = Int(row, -2, 14) + Int(col, -2, 14) + Int(horder, -1, 5) + Int(vorder, -1, 5)
    b += Real(h, 0.0, 1e3) + Real(v, 0.0, 1e3) + Rate(hrate) + Rate(vrate) + L(l)
    b += [0] if fail == 0 else [176, (fail - 1) % 11]
    arrays = arrays or {}
    for k in range(4):
        b += arrays.get(k, Plain(count, 29 + k))
    if l == 0 or l == '-0':
        b += [0]
    return bytes(b + [0x33, 0xCC])


def solveq(n, trans, fail=0, shape=0, a=None, rhs=None):
    m = max(n, 0)
    b = Int(n, -2, 12)
    b += [0] if trans == 0 else [150] if trans == 1 else [230, 0, trans + 3]
    b += Fail(fail, 5)
    b += a if a is not None else Plain(m * m, 41)
    b += [shape]
    b += rhs if rhs is not None else Plain(m, 43)
    return bytes(b + [0x77])



def Count(c):  # fuzz_batch.h's BatchCount: 0..9, or one of the negative counts
    negative = {-1: 248, -2: 249, -2147483648: 250, -1000: 251}
    return [c] if 0 <= c <= 9 else [negative[c]]


def Pokes(pokes):  # fuzz_batch.h's PokeNaNs: (array 0..3, index, quiet, negative, payload)
    out = [len(pokes)]
    for array, at, quiet, negative, payload in pokes:
        out += [array, at >> 8, at & 0xFF, (1 if quiet else 0) | (2 if negative else 0),
                payload >> 8, payload & 0xFF]
    return out


def Tail(l, absent, fills=(0x5A, 0xA5, 0x3C), offset=0):
    b = []
    if l == 0 or l == '-0':
        b += [0 if absent else 200]
    return b + list(fills) + [offset]


def kvsm1n(count, n, order, h=100.0, rate=0, l=0, fail=0, arrays=None, pokes=(), absent=True,
           offset=0):
    total = max(count, 0) * max(n, 0) if isinstance(n, int) and n <= 40 else 0
    b = Count(count) + (Int(n, -3, 40) if isinstance(n, int) else n)
    b += (Int(order, -1, 6) if isinstance(order, int) else order) + Real(h, 0.0, 1e4)
    b += (Rate(rate) if not isinstance(rate, list) else [128] + rate) + L(l)
    b += [0] if fail == 0 else [192, fail - 1]
    arrays = arrays or {}
    for k in range(4):
        b += arrays.get(k, Plain(total, 53 + k))
    b += Pokes(pokes) + Tail(l, absent, offset=offset)
    return bytes(b)


def kvsm2n(count, row, col, horder, vorder, h=50.0, v=80.0, hrate=0, vrate=0, l=0, fail=0,
           arrays=None, pokes=(), absent=True, offset=0):
    small = isinstance(row, int) and isinstance(col, int)
    total = max(count, 0) * max(row * col, 0) if small else 0
    b = Count(count)
    b += Int(row, -2, 12) if isinstance(row, int) else row
    b += Int(col, -2, 12) if isinstance(col, int) else col
    b += (Int(horder, -1, 5) if isinstance(horder, int) else horder) + Int(vorder, -1, 5)
    b += Real(h, 0.0, 1e3) + Real(v, 0.0, 1e3) + Rate(hrate) + Rate(vrate) + L(l)
    b += [0] if fail == 0 else [176, fail - 1]
    arrays = arrays or {}
    for k in range(4):
        b += arrays.get(k, Plain(total, 61 + k))
    b += Pokes(pokes) + Tail(l, absent, offset=offset)
    return bytes(b)

SEEDS = {
    'kvsm1': {
        'order2': kvsm1(20, 2),
        'order4_rate_std': kvsm1(30, 4, 900.0, rate=0.5, l=0.4),
        'smallest_order1': kvsm1(3, 1, 50.0),
        'l_one': kvsm1(12, 3, 40.0, l=1.0),
        'l_negative_zero': kvsm1(9, 2, l='-0'),
        'too_few_11': kvsm1(4, 2),
        'order5_12': kvsm1(11, 5),
        'negative_weight_13': kvsm1(10, 2, arrays={1: Wild([1, 2, 3, 4, 5, 6, 7, 8, 9, '-tiny'],
                                                            0.0, 100.0)}),
        'h_negative_zero_14': kvsm1(10, 2, h='-0'),
        'l_above_one_15': kvsm1(10, 2, l='1+'),
        'nan_l_21': kvsm1(10, 2, l='nan'),
        'zero_weights_21': kvsm1(8, 1, arrays={1: Wild(['0'] * 8, 0.0, 100.0)}),
        'refuse_band': kvsm1(15, 3, fail=1),
        'refuse_substitution': kvsm1(15, 3, fail=4),
        'wild_values': kvsm1(12, 2, 'denorm', rate='inf', arrays={
            0: Wild(['nan', 'inf', '-inf', '1e308', -5.0, '-0', 'dblmax', 3.0, 'denorm', 1.0,
                     '1e150', 2.0], -1e3, 1e3)}),
        'huge_order_11': kvsm1(40, IntExtreme(2)),  # order 2^30
    },
    'kvsm2': {
        'square_direct': kvsm2(9, 9, 2, 2),
        'tall_direct_std': kvsm2(14, 7, 3, 2, hrate=0.3, vrate=-0.4, l=0.3),
        'wide_transposed': kvsm2(5, 13, 2, 2, l=0.5),
        'wide_transposed_orders': kvsm2(9, 14, 4, 1, hrate=1.0),
        'smallest': kvsm2(3, 3, 1, 1),
        'too_few_11': kvsm2(9, 4, 2, 2),
        'order0_12': kvsm2(9, 9, 0, 2),
        'negative_stdwt_16': kvsm2(7, 7, 2, 2, l=0.5, arrays={2: Wild([1.0] * 48 + ['-tiny'],
                                                                      0.0, 100.0)}),
        'v_zero_14': kvsm2(7, 7, 2, 2, v='0'),
        'negative_rows_31': kvsm2(-1, 5, 2, 2),
        'no_rows_transposed_11': kvsm2(0, 7, 2, 2),
        'refuse_copy': kvsm2(5, 9, 2, 2, l=0.5, fail=4),
        'refuse_vertical_band': kvsm2(9, 5, 2, 2, fail=3),
        'refuse_substitution_transposed': kvsm2(5, 9, 2, 2, fail=8),
        'nan_rate_21': kvsm2(8, 8, 2, 3, vrate='nan'),
    },
    'kvsm1n': {
        'batch5_order2': kvsm1n(5, 12, 2),
        'batch9_order3_rate_std': kvsm1n(9, 15, 3, 900.0, rate=0.5, l=0.4, absent=False),
        'batch7_order4_longest': kvsm1n(7, 40, 4, 40.0, rate=-0.8, offset=3),
        'none': kvsm1n(0, 12, 2),
        'negative_count': kvsm1n(-1, 12, 2),
        'order_int_max_11': kvsm1n(3, 40, IntExtreme(1)),
        'order_int_min_12': kvsm1n(3, 40, IntExtreme(0)),
        'huge_n_order5_12': kvsm1n(4, IntExtreme(1), 5),
        'huge_n_order0_12': kvsm1n(4, IntExtreme(2), 0),
        'subnormal_h_negative_rate': kvsm1n(4, 10, 2, 'denorm', rate=Bits(-0.527),
                                            arrays={0: Wild(['0', '-0'] * 20, -1e3, 1e3)}),
        'nan_payloads': kvsm1n(4, 12, 2, l=0.5, pokes=[(0, 3, True, False, 0x123),
                                                      (3, 3, True, True, 0x456),
                                                      (0, 4, False, False, 0x789),
                                                      (0, 29, True, False, 0xABC),
                                                      (3, 30, True, False, 0xDEF),
                                                      (1, 40, True, False, 0x111)]),
        'infinities': kvsm1n(3, 9, 1, arrays={0: Wild(['inf', 1.0, '-inf', 2.0, '1e308', 3.0,
                                                       '-1e308', 4.0, 'dblmax'] * 3,
                                                      -1e3, 1e3)}),
        'refuse_second_problem': kvsm1n(3, 9, 2, fail=6),
        'spoilt_neighbours': kvsm1n(4, 9, 2, arrays={1: Wild([1.0] * 10 + ['-tiny'] + [2.0] * 14
                                                              + ['0'] * 9 + ['nan'] + [1.0] * 1,
                                                              0.0, 100.0)}),
    },
    'kvsm2n': {
        'tall_direct': kvsm2n(3, 8, 6, 2, 2),
        'wide_transposed_std': kvsm2n(3, 5, 9, 2, 2, l=0.5, absent=False),
        'square_orders_rates': kvsm2n(2, 9, 9, 4, 1, hrate=0.3, vrate=-0.4, offset=5),
        'none': kvsm2n(0, 6, 6, 2, 2),
        'negative_count': kvsm2n(-2, 6, 6, 2, 2),
        'negative_rows_31': kvsm2n(3, -1, 5, 2, 2),
        'refuse_copy': kvsm2n(3, 5, 9, 2, 2, l=0.5, fail=12),
        'refuse_vertical_band': kvsm2n(3, 9, 5, 2, 2, fail=8),
        'huge_transposed_31': kvsm2n(3, IntExtreme(2), IntExtreme(1), 2, 2),
        'huge_transposed_refused': kvsm2n(3, IntExtreme(7), IntExtreme(2), 2, 2),
        'huge_direct_order5_12': kvsm2n(4, IntExtreme(1), IntExtreme(1), 5, 2),
        'nan_payloads': kvsm2n(3, 7, 7, 2, 2, l=0.25, pokes=[(0, 10, True, False, 0x321),
                                                            (3, 10, True, True, 0x654),
                                                            (0, 60, False, False, 0x987),
                                                            (3, 61, True, False, 0xCBA)]),
        'subnormal_h_negative_rate': kvsm2n(2, 6, 6, 2, 2, 'denorm', hrate=-0.5, vrate=-0.5),
    },
    'solveq': {
        'n1': solveq(1, 0),
        'n6': solveq(6, 0),
        'n12_transposed': solveq(12, 1),
        'n0': solveq(0, 0),
        'negative_n': solveq(-2, 0),
        'trans2': solveq(4, 2),
        'zero_row': solveq(5, 0, shape=201),
        'zero_column_transposed': solveq(5, 1, shape=202),
        'repeated_row': solveq(5, 0, shape=203),
        'refuse_pivots': solveq(6, 1, fail=1),
        'refuse_copy': solveq(6, 1, fail=3),
        'refuse_scale': solveq(6, 0, fail=3),
        'extreme_values': solveq(3, 0, a=Wild(['nan', 1.0, 2.0, 'inf', '-0', 3.0, 'denorm',
                                               '1e308', 4.0], -10.0, 10.0)),
        'singular_2x2': solveq(2, 0, a=[128] + Bits(1.0) + Bits(2.0) + Bits(2.0) + Bits(4.0),
                               rhs=[128] + Bits(1.0) + Bits(1.0)),
    },
}


# The statistics targets (fuzz_stat_common.h's Decode): orders, sizes, criterion, factors,
# rates, dispersion, range, outputs, refused request, fill, then the arrays with their patterns
# and the heap offset.
STAT_SPECIAL = {'0': 0, '-0': 1, '-1': 2, 'inf': 3, '-inf': 4, 'nan': 5, 'denorm': 6,
                '1e-300': 7, '1e300': 8, '1e308': 9, 'dblmax': 10, '1e-12': 11, '1e12': 12,
                '1e20': 13, '-1e-300': 14, '1': 15}
STAT_PALETTE = {'0': 0, '-0': 1, '1e-10': 2, 'denorm': 3, '1e-300': 4, '1e300': 5, '1e308': 6,
                'inf': 7, '-inf': 8, 'nan': 9, '-1': 10, '-1e-300': 11, '1': 12, '2': 13,
                '3.5': 14, '10': 15, '100': 16, '1e6': 17, 'dblmax': 18, '0.5': 19, '-2.5': 20,
                '1e-5': 21, 'dblmin': 22, '7': 23}


def StatOrder(z):  # Order: 1..4, else one of the others
    others = [0, 5, -1, 2147483647, -2147483648, 1 << 30, 6, -2]
    return [z - 1] if 1 <= z <= 4 else [216 + others.index(z)]


def StatSize(s, z, most):  # Size for a direction of order z
    least = 2 * z + 1 if 1 <= z <= 4 else 1
    if least <= s <= most:
        return [s - least]
    if 0 <= s <= most:
        return [next(b for b in range(160, 232) if b % (most + 1) == s)]
    others = [0, -1, -2147483648, 2147483647, 1 << 30, most + 1]
    return [232 + others.index(s)]


def StatCrit(c):
    if c == 0:
        return [0]
    if 1 <= c <= 4:
        return [96 + c - 1]
    return [224 + [-1, 5, -2147483648, 2147483647, 6, 100, -2, 1 << 16].index(c)]


def StatByte(x, lo, hi):  # the byte b of lo + (hi - lo) b/255 nearest x
    b = round((x - lo) / (hi - lo) * 255)
    assert 0 <= b <= 255
    return b


def StatFactor(x):  # a number (10^-6 to 10^8) or the name of a special value
    if isinstance(x, str):
        return [200 + (STAT_SPECIAL[x] - 8) % 16]
    return [0, StatByte(math.log10(x), -6.0, 8.0)]


def StatRate(x):
    if isinstance(x, str):
        return [224 + STAT_SPECIAL[x]]
    return [0] if x == 0 else [128, StatByte(x, -2.0, 2.0)]


def StatDisp(x):
    if isinstance(x, str):
        return [224 + STAT_SPECIAL[x]]
    return [0] if x == 0 else [160, StatByte(math.log10(x), -3.0, 3.0)]


def StatRange(r):  # None, ordered pairs of numbers, or any values (numbers or special names)
    if r is None:
        return [0]
    numbers = all(not isinstance(x, str) for x in r)
    if numbers and all(r[k] <= r[k + 1] for k in range(0, len(r), 2)):
        return [176] + [StatByte(math.log10(x), -8.0, 10.0) for x in r]
    out = [240]
    for x in r:
        out += [128 + STAT_SPECIAL[x]] if isinstance(x, str) else [
            StatByte(math.log10(x), -8.0, 10.0) // 2]
    return out


def StatOutputs(se=True, dinv=True):
    return [0] if se and dinv else [160] if se else [162] if dinv else [161]


def StatFail(k):
    return [0] if k == 0 else [224 + (k - 3) % 6]


def StatValues(count, seed, values=None):  # ordinary values from a sequence, or named ones
    if values is None:
        out, s = [0], seed
        for _ in range(count):
            s = (s * 1103515245 + 12345) & 0x7FFFFFFF
            out.append(64 + (s >> 16) % 128)
        return out
    assert len(values) == count
    out = [128]  # ordinary bytes with palette values among them
    for v in values:
        out.append(232 + (STAT_PALETTE[v] - 16) % 24 if isinstance(v, str) else min(v, 231))
    return out


def StatConstant(v):  # one value throughout: an ordinary byte or a palette name
    return [224, 232 + (STAT_PALETTE[v] - 16) % 24 if isinstance(v, str) else v]


# Unobserved's patterns: 0 a mask of zeros, 1 one row (a vector: one stretch), 2 one column
# (a vector: the first positions), 3 none observed, 4 empty margins, 5 a mask of -0.0, 6 the
# first few positions, 7 a sparse diagonal.
def StatPattern(k, *args):
    return [0] if k is None else [128 + k] + list(args)


# Observations' patterns: KVST 0 not finite where unobserved, 1 a polynomial, 2 one value,
# 3 a huge offset; KVPO 0 no deaths, 1 deaths at one position, 2 negative and 3 NaN deaths
# where unexposed.
def StatObserved(k, *args):
    return [0] if k is None else [192 + k] + list(args)


def stat(entry, n=None, order=2, row=None, col=None, horder=2, vorder=2, crit=0, h=100.0,
         v=100.0, rate=0, hrate=0, vrate=0, disp=0, rng=None, se=True, dinv=True, fail=0,
         fill=0, wt=None, pattern=None, y=None, observed=None, offset=0):
    table, poisson = entry in ('kvst2', 'kvpo2'), entry in ('kvpo1', 'kvpo2')
    if table:
        b = StatOrder(horder) + StatOrder(vorder) + StatSize(row, vorder, 12)
        b += StatSize(col, horder, 12)
        inside = 1 <= row <= 12 and 1 <= col <= 12
        count = row * col if inside else 0
    else:
        b = StatOrder(order) + StatSize(n, order, 60)
        count = n if 1 <= n <= 60 else 0
    b += StatCrit(crit) + StatFactor(h) + (StatFactor(v) if table else [])
    b += StatRate(hrate) + StatRate(vrate) if table else StatRate(rate)
    b += [] if poisson else StatDisp(disp)
    b += StatRange(rng) + StatOutputs(se, dinv) + StatFail(fail) + [fill]
    b += wt if wt is not None else StatValues(count, 71)
    b += pattern if pattern is not None else [0]
    b += y if y is not None else StatValues(count, 73)
    b += observed if observed is not None else [0]
    return bytes(b + [offset])


def kvst1(n, order=2, **kw):
    return stat('kvst1', n=n, order=order, **kw)


def kvst2(row, col, horder=2, vorder=2, **kw):
    return stat('kvst2', row=row, col=col, horder=horder, vorder=vorder, **kw)


def kvpo1(n, order=2, **kw):
    return stat('kvpo1', n=n, order=order, **kw)


def kvpo2(row, col, horder=2, vorder=2, **kw):
    return stat('kvpo2', row=row, col=col, horder=horder, vorder=vorder, **kw)


SEEDS.update({
    'kvst1': {
        'given_order2': kvst1(30, 2, h=1000.0),
        'reml': kvst1(40, 2, crit=1),
        'gcv_order3': kvst1(35, 3, crit=2),
        'aic_order1': kvst1(20, 1, crit=3),
        'bic_order4_rate': kvst1(50, 4, crit=4, rate=0.5),
        'reml_range': kvst1(30, 2, crit=1, rng=[1e-2, 1e6]),
        'gcv_zero_weights': kvst1(40, 2, crit=2, pattern=StatPattern(0, 0x5A, 0x0F, 0x81, 0x22,
                                                                      0xC3)),
        'reml_padded_to_extrapolate': kvst1(50, 2, crit=1, pattern=StatPattern(2, 40)),
        'given_disp_no_se': kvst1(25, 2, h=50.0, disp=2.0, se=False),
        'polynomial_interpolates': kvst1(12, 2, h=1e-6, observed=StatObserved(1, 140, 150, 0)),
        'smallest_order1': kvst1(3, 1, crit=1),
        'too_few_11': kvst1(4, 2),
        'order5_12': kvst1(20, 5),
        'huge_n_order0_12': kvst1(2147483647, 0),
        'crit5_17': kvst1(20, 2, crit=5),
        'negative_weight_13': kvst1(10, 2, wt=StatValues(10, 0, [100] * 9 + ['-1e-300'])),
        'nan_weight_22': kvst1(10, 2, wt=StatValues(10, 0, [100] * 4 + ['nan'] + [100] * 5)),
        'inf_raw_22': kvst1(10, 2, y=StatValues(10, 0, [100] * 3 + ['inf'] + [100] * 6)),
        'h_negative_zero_14': kvst1(10, 2, h='-0'),
        'h_infinite_22': kvst1(10, 2, h='inf'),
        'nan_rate_22': kvst1(10, 2, rate='nan'),
        'negative_disp_18': kvst1(10, 2, disp='-1e-300'),
        'bad_range_20': kvst1(10, 2, crit=1, rng=['0', '1e12']),
        'two_observed_19': kvst1(10, 2, pattern=StatPattern(6, 2)),
        'refuse_factor': kvst1(20, 2, crit=1, fail=2),
        'wild_values': kvst1(12, 2, crit=2, wt=StatValues(12, 0, ['denorm', 100, '1e300', 100,
                                                                   '0', '-0', 'dblmin', 100,
                                                                   '1e-300', 100, '1e6', 100])),
    },
    'kvst2': {
        'square_given': kvst2(9, 9, h=100.0, v=300.0),
        'tall_reml': kvst2(9, 4, 1, 2, crit=1),
        'wide_gcv_transposed': kvst2(4, 10, 2, 1, crit=2),
        'wide_aic_rates': kvst2(5, 9, 2, 2, crit=3, hrate=0.4, vrate=-0.3),
        'tall_bic': kvst2(10, 4, 1, 2, crit=4),
        'reml_range': kvst2(6, 6, crit=1, rng=[1e-1, 1e5, 1e-2, 1e4]),
        'zero_weights_gcv': kvst2(6, 6, crit=2,
                                  pattern=StatPattern(0, 0x11, 0x80, 0x24, 0x42, 0x08)),
        'one_row_observed_24': kvst2(8, 8, pattern=StatPattern(1, 3, 0)),
        'one_column_observed_25': kvst2(8, 8, pattern=StatPattern(2, 4)),
        'margins_unobserved': kvst2(7, 6, crit=1, pattern=StatPattern(4, 2, 2)),
        'given_disp_order4': kvst2(9, 10, 4, 1, h=10.0, v=1e3, disp=0.5, dinv=False),
        'refuse_copies_45': kvst2(5, 9, fail=1),
        'negative_rows_11': kvst2(-1, 9),
        'huge_vorder_11': kvst2(9, 9, 2, 1 << 30),
        'v_nan_22': kvst2(9, 9, v='nan'),
        'huge_range_search': kvst2(5, 5, crit=2, rng=['denorm', '1e308', 'denorm', 'dblmax']),
    },
    'kvpo1': {
        'given_order2': kvpo1(30, 2, h=1000.0),
        'reml': kvpo1(41, 2, crit=1),
        'gcv_order3': kvpo1(35, 3, crit=2),
        'aic_order1': kvpo1(20, 1, crit=3),
        'bic_order4_rate': kvpo1(50, 4, crit=4, rate=-0.5),
        'reml_range': kvpo1(30, 2, crit=1, rng=[1.0, 1e7]),
        'reml_padded_to_extrapolate': kvpo1(51, 2, crit=1, pattern=StatPattern(2, 41)),
        'zero_exposures': kvpo1(40, 2, crit=2, pattern=StatPattern(0, 0x12, 0x34, 0x56, 0x78,
                                                                    0x9A)),
        'no_deaths_23': kvpo1(20, 2, observed=StatObserved(0)),
        'one_death_23': kvpo1(20, 2, observed=StatObserved(1, 7)),
        'negative_deaths_21': kvpo1(10, 2, y=StatValues(10, 0, [100] * 6 + ['-2.5'] + [100] * 3)),
        'negative_exposure_13': kvpo1(10, 2, wt=StatValues(10, 0, [100] * 2 + ['-1'] + [100] * 7)),
        'nan_deaths_unexposed': kvpo1(20, 2, crit=1, pattern=StatPattern(2, 15),
                                      observed=StatObserved(3)),
        'nan_exposure_22': kvpo1(10, 2, wt=StatValues(10, 0, [100] * 9 + ['nan'])),
        'h_zero_14': kvpo1(10, 2, h='0'),
        'refuse_vectors': kvpo1(20, 2, fail=3),
        'huge_deaths': kvpo1(12, 2, crit=1, y=StatConstant('1e300')),
    },
    'kvpo2': {
        'square_given': kvpo2(9, 9, h=100.0, v=300.0),
        'tall_reml': kvpo2(9, 4, 1, 2, crit=1),
        'wide_gcv_transposed': kvpo2(4, 8, 2, 1, crit=2),
        'wide_aic_rates': kvpo2(4, 9, 2, 1, crit=3, hrate=0.4, vrate=-0.3),
        'tall_bic': kvpo2(9, 3, 1, 2, crit=4),
        'reml_range': kvpo2(6, 5, 2, 1, crit=1, rng=[1e-1, 1e5, 1e-2, 1e4]),
        'zero_exposures': kvpo2(6, 5, 2, 1, crit=1,
                                pattern=StatPattern(0, 0x24, 0x42, 0x11, 0x80, 0x02)),
        'one_row_exposed_24': kvpo2(8, 8, pattern=StatPattern(1, 3, 0)),
        'one_column_exposed_25': kvpo2(8, 8, pattern=StatPattern(2, 4)),
        'no_deaths_23': kvpo2(8, 8, observed=StatObserved(0)),
        'margins_unexposed': kvpo2(7, 5, 2, 1, crit=2, pattern=StatPattern(4, 2, 2),
                                   observed=StatObserved(2)),
        'refuse_copies_45': kvpo2(5, 9, fail=1),
        'huge_cols_11': kvpo2(1, 2147483647, 1, 1),
        'crit_negative_17': kvpo2(9, 9, crit=-1),
        'bad_range_20': kvpo2(6, 6, crit=2, rng=[10.0, 1.0, 1.0, 10.0]),
    },
})


for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
