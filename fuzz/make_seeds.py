#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/), one file per call that the
seed describes, in the byte layout that fuzz_common.h's Reader decodes: the ordinary calls of
each entry point and its routes, each documented failure, and the special values. Run it again
after a change of the layout; the fuzzer grows its own corpus from these seeds."""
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

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
