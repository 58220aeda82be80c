// One narrow factor, many right-hand sides: the substitutions of kG*kN systems that share one
// band factor L (many series of one weight pattern), system s = g*kN + k in lane k of vector g.
// Once the factor is formed, each system is two chains of dependent subtractions and divisions;
// the kG vectors of kN lanes carry kG*kN of them at once, so that their latencies overlap. Every
// lane performs exactly the operations of band_narrow.h's forward substitution (in the sweep of
// Factor) and of its BackSub on its own right-hand side, in the same order, with the factor's
// entries in every lane: lanes never combine, so each system's doubles are those it gets when
// solved alone. The routines are forced inline into their callers, which choose kN for their
// instruction set (VecLanes of platform/cpu.h).
//
// The substitutions run over tiles of rows: tile[r][g] holds row c0 + r of the systems of
// vector g. The caller moves values between the systems' own arrays and a tile with LoadTurned
// and StoreTurned, which turn kN consecutive values of kN arrays into kN vectors (and back) by
// moving doubles only, so that the chains read and write registers and the cache alone.
#ifndef KERVEL_BAND_BAND_LANES_RHS_H
#define KERVEL_BAND_BAND_LANES_RHS_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "band/band_lanes.h"
#include "platform/cpu.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_lanes {

// Sets every lane of r to lane 0 of v (the lanes I), by moving the double only.
template <class V, std::size_t... I>
KERVEL_KERNEL void SplatLanes(V& r, const V& v, std::index_sequence<I...>) {
  r = __builtin_shufflevector(v, v, ((void)I, 0)...);
}

// Sets every lane of r to *p, by moving the double only (its bits are kept).
template <int kN, class V>
KERVEL_KERNEL void Splat(V& r, const double* p) {
  V v = {};
  v[0] = *p;
  SplatLanes(r, v, std::make_index_sequence<kN>());
}

// Sets out[r * stride] (r < rows <= kN) to element i + r of the kN arrays a[0..kN-1]: lane k of
// out[r * stride] is a[k][i + r]. A whole block (rows == kN) is read as kN vectors and turned in
// registers.
template <int kN, class V>
KERVEL_KERNEL void LoadTurned(V* out, int stride, const double* const* a, std::int64_t i,
                              int rows) {
  if constexpr (kN == 4) {
    if (rows == 4) {
      const V r0 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[0] + i),
              r1 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[1] + i),
              r2 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[2] + i),
              r3 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[3] + i);
      const V t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6),
              t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
      const V t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6),
              t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
      out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
      out[stride] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
      out[2 * stride] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
      out[3 * stride] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
      return;
    }
  } else if constexpr (kN == 2) {
    if (rows == 2) {
      const V r0 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[0] + i),
              r1 = KERVEL_CVEC_AT(typename Vec<kN>::At, a[1] + i);
      out[0] = __builtin_shufflevector(r0, r1, 0, 2);
      out[stride] = __builtin_shufflevector(r0, r1, 1, 3);
      return;
    }
  }
  for (int r = 0; r < rows; ++r) {
    V v = {};
    Gather<kN>(v, a, i + r);
    out[r * stride] = v;
  }
}

// Stores lane k of in[r * stride] (r < rows <= kN) at element i + r of a[k], the inverse of
// LoadTurned.
template <int kN, class V>
KERVEL_KERNEL void StoreTurned(double* const* a, std::int64_t i, const V* in, int stride,
                               int rows) {
  if constexpr (kN == 4) {
    if (rows == 4) {
      const V t0 = __builtin_shufflevector(in[0], in[stride], 0, 4, 2, 6),
              t1 = __builtin_shufflevector(in[0], in[stride], 1, 5, 3, 7);
      const V t2 = __builtin_shufflevector(in[2 * stride], in[3 * stride], 0, 4, 2, 6),
              t3 = __builtin_shufflevector(in[2 * stride], in[3 * stride], 1, 5, 3, 7);
      KERVEL_VEC_AT(typename Vec<kN>::At, a[0] + i) = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
      KERVEL_VEC_AT(typename Vec<kN>::At, a[1] + i) = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
      KERVEL_VEC_AT(typename Vec<kN>::At, a[2] + i) = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
      KERVEL_VEC_AT(typename Vec<kN>::At, a[3] + i) = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
      return;
    }
  } else if constexpr (kN == 2) {
    if (rows == 2) {
      KERVEL_VEC_AT(typename Vec<kN>::At, a[0] + i) =
          __builtin_shufflevector(in[0], in[stride], 0, 2);
      KERVEL_VEC_AT(typename Vec<kN>::At, a[1] + i) =
          __builtin_shufflevector(in[0], in[stride], 1, 3);
      return;
    }
  }
  for (int r = 0; r < rows; ++r) Scatter<kN>(a, i + r, in[r * stride]);
}

// The rows of a tile.
constexpr int kTileRows = 16;

// Sets tile[r][g] (r < rows) to element i0 + r of the arrays g*kN .. g*kN + kN-1 of a, turned
// a whole block of kN rows at a time .
template <int kN, int kG, class V>
KERVEL_KERNEL void LoadTile(V (*tile)[kG], const double* const* a, std::int64_t i0, int rows) {
  for (int g = 0; g < kG; ++g)
    for (int r0 = 0; r0 < rows; r0 += kN)
      LoadTurned<kN>(&tile[r0][g], kG, a + g * kN, i0 + r0, rows - r0 < kN ? rows - r0 : kN);
}

// Stores tile[r][g] (r < rows) at element i0 + r of the arrays of LoadTile.
template <int kN, int kG, class V>
KERVEL_KERNEL void StoreTile(double* const* a, std::int64_t i0, V (*tile)[kG], int rows) {
  for (int g = 0; g < kG; ++g)
    for (int r0 = 0; r0 < rows; r0 += kN)
      StoreTurned<kN>(a + g * kN, i0 + r0, &tile[r0][g], kG, rows - r0 < kN ? rows - r0 : kN);
}

// The work done on a row of x once it is formed: none.
struct NoRowWork {
  template <class V, class Q>
  void operator()(std::int64_t, const V*, const Q&) const {}
};

// Solves rows c0 .. c0 + rows - 1 of L*y = b for the kG*kN systems with the factor L of one
// band of width W (columns of W doubles, as band.h lays them out; W <= n): tile[r][g] holds b on
// entry and y on return, and prev[j-1][g] holds y(c-j) of the rows before (carried from one
// tile to the next; anything before row 0). Row c: y(c) = (b(c) - L(c,c-1) y(c-1) - ... -
// L(c,c-K) y(c-K)) / L(c,c), K = min(c, W-1), nearest first: the forward substitution of
// band_narrow.h's Factor, row for row (EdgeForward on the clipped rows, the sums of the sweep
// on the others).
template <int kN, int kG, int W, class V>
KERVEL_KERNEL void ForwardRows(std::int64_t c0, int rows, const double* L, V (*tile)[kG],
                               V (&prev)[W - 1][kG]) {
  V p[W - 1][kG];  // the rows before, in registers
#pragma GCC unroll 8
  for (int j = 0; j < W - 1; ++j)
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) p[j][g] = prev[j][g];
  for (int r = 0; r < rows; ++r) {
    const std::int64_t c = c0 + r;
    V t[kG];
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) t[g] = tile[r][g];
    const int before = c < W - 1 ? static_cast<int>(c) : W - 1;
#pragma GCC unroll 8
    for (int j = 1; j < W; ++j) {
      if (j > before) break;
      V f = {};
      Splat<kN>(f, L + (c - j) * W + j);  // L(c, c-j)
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) t[g] -= f * p[j - 1][g];
    }
    V root = {};
    Splat<kN>(root, L + c * W);
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) {
      t[g] = t[g] / root;
      tile[r][g] = t[g];
    }
#pragma GCC unroll 8
    for (int j = W - 2; j >= 1; --j)
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) p[j][g] = p[j - 1][g];
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) p[0][g] = t[g];
  }
#pragma GCC unroll 8
  for (int j = 0; j < W - 1; ++j)
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) prev[j][g] = p[j][g];
}

// Solves rows i0 + rows - 1 down to i0 of L^T*x = y for the systems of ForwardRows (n rows in
// all): tile[r][g] holds y on entry and x on return, and next[k-1][g] holds x(i+k) of the rows
// after (carried from one tile to the one before it). x(i) = (y(i) - L(i+1,i) x(i+1) - ... -
// L(i+K,i) x(i+K)) / L(i,i), K = min(n-1-i, W-1), nearest first, as band_narrow.h's BackSub.
// each(i, x, after) is called once row i is formed, with x[g] = x(i) and after[k-1][g] =
// x(i+k) for the rows after it (k < W, i + k < n).
template <int kN, int kG, int W, class V, class Each = NoRowWork>
KERVEL_KERNEL void BackRows(std::int64_t n, std::int64_t i0, int rows, const double* L,
                            V (*tile)[kG], V (&next)[W - 1][kG], Each each = {}) {
  V q[W - 1][kG];  // the rows after, in registers
#pragma GCC unroll 8
  for (int k = 0; k < W - 1; ++k)
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) q[k][g] = next[k][g];
  for (int r = rows - 1; r >= 0; --r) {
    const std::int64_t i = i0 + r;
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    V t[kG];
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) t[g] = tile[r][g];
    const std::int64_t after = n - 1 - i < W - 1 ? n - 1 - i : W - 1;
#pragma GCC unroll 8
    for (int k = 1; k < W; ++k) {
      if (k > after) break;
      V f = {};
      Splat<kN>(f, col + k);
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) t[g] -= f * q[k - 1][g];
    }
    V pivot = {};
    Splat<kN>(pivot, col);
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) {
      t[g] = t[g] / pivot;
      tile[r][g] = t[g];
    }
    each(i, t, q);
#pragma GCC unroll 8
    for (int k = W - 2; k >= 1; --k)
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) q[k][g] = q[k - 1][g];
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) q[0][g] = t[g];
  }
#pragma GCC unroll 8
  for (int k = 0; k < W - 1; ++k)
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) next[k][g] = q[k][g];
}

// Solves L*L^T*x = b for the kG*kN systems with the factor L of one band of width W (W <= n),
// a tile of kTileRows rows at a time: rhs(c0, rows, tile) sets tile[r][g] to b(c0 + r) of the
// systems of vector g; ForwardRows forms y, which goes to x[s], then BackRows x, from the last
// tile to the first. x[s] is written only with y and x.
template <int kN, int kG, int W, class Rhs>
KERVEL_KERNEL void SolveShared(std::int64_t n, const double* L, double* const* x, Rhs rhs) {
  typedef typename Vec<kN>::Lanes V;
  alignas(kN * 8) V tile[kTileRows][kG];
  V prev[W - 1][kG] = {};  // y of the rows before the tile
  for (std::int64_t c0 = 0; c0 < n; c0 += kTileRows) {
    const int rows = n - c0 < kTileRows ? static_cast<int>(n - c0) : kTileRows;
    rhs(c0, rows, tile);
    ForwardRows<kN, kG, W>(c0, rows, L, tile, prev);
    StoreTile<kN, kG>(x, c0, tile, rows);
  }
  V next[W - 1][kG] = {};  // x of the rows after the tile
  for (std::int64_t c0 = (n - 1) / kTileRows * kTileRows; c0 >= 0; c0 -= kTileRows) {
    const int rows = n - c0 < kTileRows ? static_cast<int>(n - c0) : kTileRows;
    LoadTile<kN, kG>(tile, x, c0, rows);
    BackRows<kN, kG, W>(n, c0, rows, L, tile, next);
    StoreTile<kN, kG>(x, c0, tile, rows);
  }
}

// SolveShared with y and x held turned in the caller's y (n rows of kG vectors, n <= INT_MAX):
// rhs(c0, rows, y + c0) sets the rows of b from c0 on, a tile at a time; on return y[i][g] holds
// x(i) of the systems of vector g. each is BackRows's.
template <int kN, int kG, int W, class V, class Rhs, class Each = NoRowWork>
KERVEL_KERNEL void SolveSharedTurned(std::int64_t n, const double* L, V (*y)[kG], Rhs rhs,
                                     Each each = {}) {
  V prev[W - 1][kG] = {};
  for (std::int64_t c0 = 0; c0 < n; c0 += kTileRows) {
    const int rows = n - c0 < kTileRows ? static_cast<int>(n - c0) : kTileRows;
    rhs(c0, rows, y + c0);
    ForwardRows<kN, kG, W>(c0, rows, L, y + c0, prev);
  }
  V next[W - 1][kG] = {};
  BackRows<kN, kG, W>(n, 0, static_cast<int>(n), L, y, next, each);
}

}  // namespace band_lanes
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
