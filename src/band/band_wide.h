// The wide-band path: the diagonal band and bands wider than kBandNarrowest, among them the
// bands of the two-dimensional graduation (width col*vorder + 1). The routines are forced inline
// so that each code path's entry function in band_chol.cpp compiles them for its own
// instruction set.
//
// Column c of L is formed from row c of A (band.h draws both) by subtracting the products of the
// columns before it, c-1, c-2, ..., the nearest first, exactly as band.h orders each sum. L may
// be A itself: each place of row c is read before the same place of column c is stored, and no
// later column reads row c. The vectors run across independent places of one column; no sum is ever
// split or regrouped. Tiles and vectors start at places fixed by the column alone, never by an
// address: an address may choose how fast a value is computed, never which value.
#ifndef KERVEL_BAND_BAND_WIDE_H
#define KERVEL_BAND_BAND_WIDE_H

#include <cmath>
#include <cstdint>

#include "kervel.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_wide {

// Four doubles at any 8-byte boundary, which may alias plain doubles; on a target without
// 256-bit registers the compiler splits each operation. Vectors never cross a call, so the
// calling convention never carries one.
typedef double V4 __attribute__((vector_size(32), aligned(8), may_alias));
#define KERVEL_V4(p) (*reinterpret_cast<V4*>(p))
#define KERVEL_CV4(p) (*reinterpret_cast<const V4*>(p))

// ---------------------------------------------------------------------------------------------
// One column at a time

// Subtracts from places 0..places-1 of column c (at col) the products of the columns before it,
// nearest first: place p takes L(c+p, c-j)*L(c, c-j) for j = 1, 2, ... while p + j < width.
KERVEL_KERNEL void ColumnUpdate(std::int64_t width, std::int64_t c, std::int64_t places,
                                double* col, const double* L) {
  const std::int64_t before = c < width - 1 ? c : width - 1;
  std::int64_t j = 1;
  // Four previous columns at a time: place p takes the products j, j+1, j+2, j+3 in that
  // order, each only while it lies inside the band.
  for (; j + 3 <= before; j += 4) {
    const double* p0 = L + (c - j) * width + j;  // p0[p] = L(c+p, c-j); p0[0] = L(c, c-j)
    const double* p1 = L + (c - j - 1) * width + j + 1;
    const double* p2 = L + (c - j - 2) * width + j + 2;
    const double* p3 = L + (c - j - 3) * width + j + 3;
    const double f0 = p0[0], f1 = p1[0], f2 = p2[0], f3 = p3[0];
    std::int64_t all = width - j - 3;  // places with all four products
    if (all > places) all = places;
    std::int64_t p = 0;
    for (; p + 8 <= all; p += 8) {
      V4 u = KERVEL_CV4(col + p), v = KERVEL_CV4(col + p + 4);
      u = u - KERVEL_CV4(p0 + p) * f0;
      v = v - KERVEL_CV4(p0 + p + 4) * f0;
      u = u - KERVEL_CV4(p1 + p) * f1;
      v = v - KERVEL_CV4(p1 + p + 4) * f1;
      u = u - KERVEL_CV4(p2 + p) * f2;
      v = v - KERVEL_CV4(p2 + p + 4) * f2;
      u = u - KERVEL_CV4(p3 + p) * f3;
      v = v - KERVEL_CV4(p3 + p + 4) * f3;
      KERVEL_V4(col + p) = u;
      KERVEL_V4(col + p + 4) = v;
    }
    for (; p + 4 <= all; p += 4) {
      V4 u = KERVEL_CV4(col + p);
      u = u - KERVEL_CV4(p0 + p) * f0;
      u = u - KERVEL_CV4(p1 + p) * f1;
      u = u - KERVEL_CV4(p2 + p) * f2;
      u = u - KERVEL_CV4(p3 + p) * f3;
      KERVEL_V4(col + p) = u;
    }
    for (; p < all; ++p) {
      double t = col[p];
      t -= p0[p] * f0;
      t -= p1[p] * f1;
      t -= p2[p] * f2;
      t -= p3[p] * f3;
      col[p] = t;
    }
    std::int64_t end = width - j;  // places with at least the first product
    if (end > places) end = places;
    for (; p < end; ++p) {
      double t = col[p];
      t -= p0[p] * f0;
      if (p + j + 1 <= width - 1) t -= p1[p] * f1;
      if (p + j + 2 <= width - 1) t -= p2[p] * f2;
      col[p] = t;
    }
  }
  for (; j <= before; ++j) {
    const double* p0 = L + (c - j) * width + j;
    const double f0 = p0[0];
    std::int64_t end = width - j;
    if (end > places) end = places;
    std::int64_t p = 0;
    for (; p + 4 <= end; p += 4) KERVEL_V4(col + p) = KERVEL_CV4(col + p) - KERVEL_CV4(p0 + p) * f0;
    for (; p < end; ++p) col[p] -= p0[p] * f0;
  }
}

// Finishes a column after its update: the pivot col[0] must be strictly positive (zero,
// negative and NaN fail); L(c,c) = sqrt(pivot) and L(c+p, c) = col[p] / L(c,c), a true division
// by the stored root. Returns false at a pivot that fails.
KERVEL_KERNEL bool ColumnFinish(std::int64_t places, double* col) {
  const double d = col[0];
  if (!(d > 0.0)) return false;
  const double root = std::sqrt(d);
  col[0] = root;
  std::int64_t p = 1;
  for (; p + 4 <= places; p += 4) KERVEL_V4(col + p) = KERVEL_CV4(col + p) / root;
  for (; p < places; ++p) col[p] = col[p] / root;
  return true;
}

// Row c of the forward substitution: y(c) = (b(c) - L(c,c-1) y(c-1) - L(c,c-2) y(c-2) - ...)
// / L(c,c), L(c, c-j) being place j of column c-j, nearest first.
KERVEL_KERNEL double ForwardRow(std::int64_t width, std::int64_t c, const double* L,
                                const double* b, const double* y) {
  const std::int64_t before = c < width - 1 ? c : width - 1;
  double t = b[c];
  for (std::int64_t j = 1; j <= before; ++j) t -= L[(c - j) * width + j] * y[c - j];
  return t / L[c * width];
}

// Forms columns c0..c1-1 of the factor of A, each followed, when y is not null, by its row of
// the forward substitution L*y = b. Returns 0, or KV_NOT_POSITIVE_DEFINITE at the first
// column whose pivot is not strictly positive.
KERVEL_KERNEL int FactorColumns(std::int64_t a_stride, std::int64_t n, std::int64_t width,
                                std::int64_t c0, std::int64_t c1, double* L, const double* A,
                                const double* b, double* y) {
  for (std::int64_t c = c0; c < c1; ++c) {
    const std::int64_t places = n - c < width ? n - c : width;
    double* col = L + c * width;
    const double* row = A + c * a_stride;
    if (col != row)  // not factoring in place
      for (std::int64_t p = 0; p < places; ++p) col[p] = row[p];
    ColumnUpdate(width, c, places, col, L);
    if (!ColumnFinish(places, col)) return KV_NOT_POSITIVE_DEFINITE;
    if (y != nullptr) y[c] = ForwardRow(width, c, L, b, y);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Two columns at a time

// Places of a tile: two vectors of four.
constexpr int kTileVectors = 2;
constexpr std::int64_t kTile = 4 * kTileVectors;

// Lane masks: row k keeps the first k of four lanes.
typedef long long V4i __attribute__((vector_size(32), aligned(8), may_alias));
alignas(32) constexpr long long kKeepLanes[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// acc -= prev*f in the lanes i <= lim; the other lanes subtract +0, which leaves every value as
// it was, an infinity and -0 included (a NaN stays a NaN). With no lane kept nothing is done.
KERVEL_KERNEL void MaskedUpdate(V4& acc, const double* prev, double f, std::int64_t lim) {
  if (lim >= 3) {
    acc = acc - KERVEL_CV4(prev) * f;
  } else if (lim >= 0) {
    const V4 prod = KERVEL_CV4(prev) * f;
    acc = acc - (V4)((V4i)prod & *reinterpret_cast<const V4i*>(kKeepLanes[lim + 1]));
  }
}

// Stores the places first..last of a column that a tile holds (lane i is place `first_lane`
// + i), each divided by root, except place 0, which receives root itself.
KERVEL_KERNEL void StoreTile(const V4* acc, std::int64_t first_lane, std::int64_t last, double root,
                             double* col) {
  if (first_lane >= 1 && first_lane + kTile - 1 <= last) {  // every lane a place below the root
    for (int v = 0; v < kTileVectors; ++v) KERVEL_V4(col + first_lane + 4 * v) = acc[v] / root;
    return;
  }
  double t[kTile];
  for (int v = 0; v < kTileVectors; ++v) KERVEL_V4(t + 4 * v) = acc[v] / root;
  for (int i = 0; i < kTile; ++i) {
    const std::int64_t place = first_lane + i;
    if (place < 0 || place > last) continue;
    col[place] = place == 0 ? root : t[i];
  }
}

// Forms the interior columns c and c+1 together (c >= width-1, c+1+width <= n,
// width >= 3*kTile), so that each place of an earlier column c-j read for column c is read
// again for column c+1 while it is in the nearest cache. With T = kTile, each step s = 0, T,
// 2T, ... reads places j+s .. j+s+2T-1 of every earlier column c-j, nearest first, into two
// tiles:
//
//     column c-j, places      j+s ....... j+s+T-1 | j+s+T ..... j+s+2T-1
//     column c+1, places      s-1 ....... s+T-2   |
//     column c,   places                          | s+T ....... s+2T-1
//
// Column c's places 0..T-1, with its pivot, come first and alone. Column c+1 takes its product
// with column c (the nearest, whose places s..s+T-1 are final by then) before those of c-1,
// c-2, ... Step s+T reads for column c+1 the places that step s read for column c. The
// multipliers L(c, c-j) and L(c+1, c-j) are gathered once into F and G. With y (not null) it
// also forms y(c) and y(c+1) of the forward substitution L*y = b, each sum nearest first.
// Returns false at a pivot that is not strictly positive, column c's before column c+1's.
KERVEL_KERNEL bool PairColumns(std::int64_t a_stride, std::int64_t width, std::int64_t c, double* L,
                               const double* A, const double* b, double* y) {
  double* col0 = L + c * width;
  double* col1 = L + (c + 1) * width;
  const double* row0 = A + c * a_stride;
  const double* row1 = A + (c + 1) * a_stride;
  const std::int64_t last = width - 1;

  // Column c, places 0..T-1, and its pivot.
  V4 acc0[kTileVectors], acc1[kTileVectors];
  for (int v = 0; v < kTileVectors; ++v) acc0[v] = KERVEL_CV4(row0 + 4 * v);
  double t0 = y != nullptr ? b[c] : 0.0, t1 = 0.0;  // the forward substitution's sums
  for (std::int64_t j = 1; j <= last; ++j) {
    const double* prev = L + (c - j) * width + j;
    const double f = prev[0];
    if (y != nullptr) t0 -= f * y[c - j];
    const std::int64_t lim = last - j;
    if (lim >= kTile - 1) {
      for (int v = 0; v < kTileVectors; ++v) acc0[v] = acc0[v] - KERVEL_CV4(prev + 4 * v) * f;
    } else {
      for (int v = 0; v < kTileVectors; ++v) MaskedUpdate(acc0[v], prev + 4 * v, f, lim - 4 * v);
    }
  }
  double pivot[kTile];
  for (int v = 0; v < kTileVectors; ++v) KERVEL_V4(pivot + 4 * v) = acc0[v];
  const double d0 = pivot[0];
  if (!(d0 > 0.0)) return false;
  const double root0 = std::sqrt(d0);
  StoreTile(acc0, 0, last, root0, col0);
  if (y != nullptr) {
    y[c] = t0 / root0;
    t1 = b[c + 1] - col0[1] * y[c];
  }

  // The multipliers F[j] = L(c, c-j) and G[j] = L(c+1, c-j), one per earlier column, each on a
  // cache line of its own where the factor holds them.
  constexpr std::int64_t kGathered = 512;
  double F[kGathered], G[kGathered];
  const std::int64_t gathered = last < kGathered - 1 ? last : kGathered - 1;
  for (std::int64_t j = 1; j <= gathered; ++j) {
    F[j] = L[(c - j) * width + j];
    G[j] = L[(c - j) * width + j + 1];
  }

  double root1 = 0.0;
  for (std::int64_t step = 0; step <= width; step += kTile) {
    const std::int64_t first0 = step + kTile;  // column c's tile: places first0..first0+T-1
    const bool with0 = first0 <= last;
    // Column c+1's tile, places step-1..step+T-2: from A, then the product with column c.
    const double f1 = col0[1];
    for (int v = 0; v < kTileVectors; ++v) {
      acc1[v] = KERVEL_CV4(row1 + step - 1 + 4 * v);
      MaskedUpdate(acc1[v], col0 + step + 4 * v, f1, last - step - 4 * v);
    }
    if (with0)
      for (int v = 0; v < kTileVectors; ++v) acc0[v] = KERVEL_CV4(row0 + first0 + 4 * v);
    // The earlier columns c-j, nearest first; prev[0..T-1] for column c+1, prev[T..] for c.
    std::int64_t j = 1;
    std::int64_t both_full = with0 ? last - first0 - (kTile - 1) : 0;
    if (both_full > gathered) both_full = gathered;
    for (; j <= both_full; ++j) {
      const double* prev = L + (c - j) * width + j + step;
      const double f0 = F[j], g1 = G[j];
      if (step == 0 && y != nullptr) t1 -= g1 * y[c - j];
      for (int v = 0; v < kTileVectors; ++v) {
        acc1[v] = acc1[v] - KERVEL_CV4(prev + 4 * v) * g1;
        acc0[v] = acc0[v] - KERVEL_CV4(prev + kTile + 4 * v) * f0;
      }
    }
    // Places before 0 would reach past the band: no place that is stored needs j > width-1.
    const std::int64_t jend = step > 0 ? last - step : last;
    for (; j <= jend; ++j) {
      const double* head = L + (c - j) * width + j;  // head[0] = L(c, c-j)
      const double* prev = head + step;
      const double f0 = head[0], g1 = head[1];
      if (step == 0 && y != nullptr && j < last) t1 -= g1 * y[c - j];
      const std::int64_t lim1 = last - j - step;
      for (int v = 0; v < kTileVectors; ++v) MaskedUpdate(acc1[v], prev + 4 * v, g1, lim1 - 4 * v);
      if (with0 && lim1 - kTile >= 0)
        for (int v = 0; v < kTileVectors; ++v)
          MaskedUpdate(acc0[v], prev + kTile + 4 * v, f0, lim1 - kTile - 4 * v);
    }
    if (with0) StoreTile(acc0, first0, last, root0, col0);
    if (step - 1 <= 0 && 0 <= step + kTile - 2) {  // this tile holds the pivot of column c+1
      double t[kTile];
      for (int v = 0; v < kTileVectors; ++v) KERVEL_V4(t + 4 * v) = acc1[v];
      const double d1 = t[1 - step];
      if (!(d1 > 0.0)) return false;
      root1 = std::sqrt(d1);
      if (y != nullptr) y[c + 1] = t1 / root1;
    }
    StoreTile(acc1, step - 1, last, root1, col1);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The sweep

// Bands at least this wide form their interior columns in pairs (when kPairs).
constexpr std::int64_t kPairWidth = 48;

// Factors the band A into L and, when y is not null, solves L*y = b in the same sweep. With
// kPairs and a width of at least kPairWidth: the first width-1 columns one at a time, the
// interior columns in pairs, the rest one at a time; otherwise every column alone. Returns 0,
// or KV_NOT_POSITIVE_DEFINITE at the first pivot that is not strictly positive.
template <bool kPairs>
KERVEL_KERNEL int Factor(std::int64_t a_stride, std::int64_t n, double* L, const double* A,
                         const double* b, double* y) {
  const std::int64_t width = a_stride < n ? a_stride : n;
  if (!kPairs || width < kPairWidth) return FactorColumns(a_stride, n, width, 0, n, L, A, b, y);
  std::int64_t c = width - 1 < n ? width - 1 : n;
  if (FactorColumns(a_stride, n, width, 0, c, L, A, b, y) != 0) return KV_NOT_POSITIVE_DEFINITE;
  for (; c + 1 + width <= n; c += 2)
    if (!PairColumns(a_stride, width, c, L, A, b, y)) return KV_NOT_POSITIVE_DEFINITE;
  return FactorColumns(a_stride, n, width, c, n, L, A, b, y);
}

// Solves L^T*x = y: x(i) = (y(i) - L(i+1,i) x(i+1) - ... - L(i+K,i) x(i+K)) / L(i,i),
// K = min(n-1-i, width-1), nearest first. A chain of dependent subtractions: scalar.
KERVEL_KERNEL void BackSubst(std::int64_t width, std::int64_t n, double* x, const double* y,
                             const double* L) {
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t after = n - 1 - i < width - 1 ? n - 1 - i : width - 1;
    const double* col = L + i * width;  // col[k] = L(i+k, i)
    double t = y[i];
    for (std::int64_t k = 1; k <= after; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
}

}  // namespace band_wide
}  // namespace kervel

#undef KERVEL_KERNEL
#undef KERVEL_V4
#undef KERVEL_CV4

#endif
