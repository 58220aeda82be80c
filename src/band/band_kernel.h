// The column step of the banded Cholesky factor, shared by every code path. The routines are
// forced inline so that each path's entry function compiles them for its own instruction set.
//
// The factor is held by columns: place l of column c, at index c*W + l, holds L(c+l, c), with
// W = min(w, n). Column c is formed in place from column c of A (place l of row c of the band)
// by subtracting the products of the previous columns c-1, c-2, ... in that order, the nearest
// first, exactly as the row-by-row definition orders each sum. The vectors run across the
// independent places l of one column; no sum is ever split or regrouped. Which places share a
// vector or a tile follows from the place alone, never from an address: an address may choose
// how fast a value is computed, never which value.
#ifndef KERVEL_BAND_BAND_KERNEL_H
#define KERVEL_BAND_BAND_KERNEL_H

#include <cmath>
#include <cstdint>

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_kernel {

// Four doubles at any 8-byte boundary, which may alias plain doubles; on a target without
// 256-bit registers the compiler splits each operation. Vectors never cross a call, so the
// calling convention never carries one.
typedef double V4 __attribute__((vector_size(32), aligned(8), may_alias));
#define KERVEL_V4(p) (*reinterpret_cast<V4*>(p))
#define KERVEL_CV4(p) (*reinterpret_cast<const V4*>(p))

// Subtracts from places 0..m-1 of column c (at s) the products of the previous columns, nearest
// first. kW, when not 0, is the band width known at compile time for an interior column: one
// with W-1 columns before it and W places (c >= W-1 and c + W <= n).
template <int kW>
KERVEL_KERNEL void ColumnUpdate(std::int64_t W, std::int64_t c, std::int64_t m, double* s,
                                const double* L) {
  if (kW != 0) W = m = kW;
  const std::int64_t J = kW != 0 ? kW - 1 : (c < W - 1 ? c : W - 1);
  std::int64_t j = 1;
  // Four previous columns at a time: place l takes its products in the order j, j+1, j+2,
  // j+3, each only while l + j + k <= W - 1 (the product lies inside the band).
  for (; j + 3 <= J; j += 4) {
    const double* p0 = L + (c - j) * W + j;  // p0[l] = L(c+l, c-j); p0[0] = L(c, c-j)
    const double* p1 = L + (c - j - 1) * W + j + 1;
    const double* p2 = L + (c - j - 2) * W + j + 2;
    const double* p3 = L + (c - j - 3) * W + j + 3;
    const double f0 = p0[0], f1 = p1[0], f2 = p2[0], f3 = p3[0];
    std::int64_t all = W - j - 3;  // places with all four products
    if (all > m) all = m;
    // Vectors from place 0 on, wherever the column lies: the address never decides which
    // places share a vector.
    std::int64_t l = 0;
    for (; l + 8 <= all; l += 8) {
      V4 u = KERVEL_CV4(s + l), v = KERVEL_CV4(s + l + 4);
      u = u - KERVEL_CV4(p0 + l) * f0;
      v = v - KERVEL_CV4(p0 + l + 4) * f0;
      u = u - KERVEL_CV4(p1 + l) * f1;
      v = v - KERVEL_CV4(p1 + l + 4) * f1;
      u = u - KERVEL_CV4(p2 + l) * f2;
      v = v - KERVEL_CV4(p2 + l + 4) * f2;
      u = u - KERVEL_CV4(p3 + l) * f3;
      v = v - KERVEL_CV4(p3 + l + 4) * f3;
      KERVEL_V4(s + l) = u;
      KERVEL_V4(s + l + 4) = v;
    }
    for (; l + 4 <= all; l += 4) {
      V4 u = KERVEL_CV4(s + l);
      u = u - KERVEL_CV4(p0 + l) * f0;
      u = u - KERVEL_CV4(p1 + l) * f1;
      u = u - KERVEL_CV4(p2 + l) * f2;
      u = u - KERVEL_CV4(p3 + l) * f3;
      KERVEL_V4(s + l) = u;
    }
    for (; l < all; ++l) {
      double t = s[l];
      t -= p0[l] * f0;
      t -= p1[l] * f1;
      t -= p2[l] * f2;
      t -= p3[l] * f3;
      s[l] = t;
    }
    std::int64_t end = W - j;  // places with at least the first product
    if (end > m) end = m;
    for (; l < end; ++l) {
      double t = s[l];
      t -= p0[l] * f0;
      if (l + j + 1 <= W - 1) t -= p1[l] * f1;
      if (l + j + 2 <= W - 1) t -= p2[l] * f2;
      s[l] = t;
    }
  }
  for (; j <= J; ++j) {
    const double* p0 = L + (c - j) * W + j;
    const double f0 = p0[0];
    std::int64_t end = W - j;
    if (end > m) end = m;
    std::int64_t l = 0;
    for (; l + 4 <= end; l += 4) KERVEL_V4(s + l) = KERVEL_CV4(s + l) - KERVEL_CV4(p0 + l) * f0;
    for (; l < end; ++l) s[l] -= p0[l] * f0;
  }
}

// Lane masks: row k keeps the first k of four lanes.
typedef long long V4i __attribute__((vector_size(32), aligned(8), may_alias));
alignas(32) constexpr long long kKeepLanes[5][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};

// acc -= p*f in the lanes i < lim + 1 (clipped to 0..4); the other lanes subtract +0, which
// leaves every value as it was, a NaN, an infinity and -0 included.
KERVEL_KERNEL void MaskedUpdate(V4& acc, const double* p, double f, std::int64_t lim) {
  const std::int64_t keep = lim < 0 ? 0 : (lim >= 3 ? 4 : lim + 1);
  const V4 prod = KERVEL_CV4(p) * f;
  acc = acc - (V4)((V4i)prod & *reinterpret_cast<const V4i*>(kKeepLanes[keep]));
}

// Stores the lanes of a tile that hold places first..last of a column (tile lane i is place
// base + i), dividing them by root except place 0, which receives root itself.
template <int kT>
KERVEL_KERNEL void StoreTile(const V4* acc, std::int64_t base, std::int64_t last, double root,
                             double* col) {
  double t[kT];
  for (int v = 0; v < kT / 4; ++v) KERVEL_V4(t + 4 * v) = acc[v] / root;
  for (int i = 0; i < kT; ++i) {
    const std::int64_t place = base + i;
    if (place < 0 || place > last) continue;
    col[place] = place == 0 ? root : t[i];
  }
}

// Forms the interior columns c and c+1 together (c >= W-1, c+1+W <= n, W >= 3*kT), so that each
// place of the previous columns read for column c is read again for column c+1 while it is in
// the nearest cache. Column c+1 trails by one tile and one place: its tile at places b-1..b+kT-2
// takes, from the previous column c-j, the places j+b..j+b+kT-1, which column c read for its
// places b..b+kT-1 one tile earlier. Before them it takes its product with column c (the
// nearest), whose places it needs are final by then. Each place takes its products in order of
// increasing distance, exactly as in ColumnUpdate. Returns false at a pivot that is not
// strictly positive (column c's before column c+1's). With y (not null) it also forms y(c) and
// y(c+1) of the forward substitution L*y = rhs, each sum in order of increasing distance, its
// subtractions interleaved with the columns' own.
template <int kV>
KERVEL_KERNEL bool PairColumns(std::int64_t w, std::int64_t W, std::int64_t c, double* L,
                               const double* A, const double* rhs, double* y) {
  constexpr std::int64_t kT = 4 * kV;
  double* col0 = L + c * W;
  double* col1 = L + (c + 1) * W;
  const double* a0 = A + c * w;
  const double* a1 = A + (c + 1) * w;
  const std::int64_t last = W - 1;

  // The tiles of column c start at places 0, kT, 2*kT, ... and those of column c+1 one place
  // earlier, whatever the address of the factor: which lanes are masked and which places are
  // final when a tile is formed follow from the place alone. An address may choose how fast a
  // value is computed, never which value.

  // Column c, places 0..kT-1, and its pivot.
  V4 acc0[kV], acc1[kV];
  for (int v = 0; v < kV; ++v) acc0[v] = KERVEL_CV4(a0 + 4 * v);
  double t0 = y != nullptr ? rhs[c] : 0.0, t1 = 0.0;  // the forward substitution's sums
  for (std::int64_t j = 1; j <= last; ++j) {
    const double* p = L + (c - j) * W + j;
    const double f = p[0];
    if (y != nullptr) t0 -= f * y[c - j];
    const std::int64_t lim = last - j;
    if (lim >= kT - 1) {
      for (int v = 0; v < kV; ++v) acc0[v] = acc0[v] - KERVEL_CV4(p + 4 * v) * f;
    } else {
      for (int v = 0; v < kV; ++v) MaskedUpdate(acc0[v], p + 4 * v, f, lim - 4 * v);
    }
  }
  double pivot[kT];
  for (int v = 0; v < kV; ++v) KERVEL_V4(pivot + 4 * v) = acc0[v];
  const double d0 = pivot[0];
  if (!(d0 > 0.0)) return false;
  const double root0 = std::sqrt(d0);
  StoreTile<kT>(acc0, 0, last, root0, col0);
  if (y != nullptr) {
    y[c] = t0 / root0;
    t1 = rhs[c + 1] - col0[1] * y[c];
  }

  // The multipliers L(c, c-j) and L(c+1, c-j) of every tile, gathered once: one per previous
  // column, each on a cache line of its own where the factor holds them.
  constexpr std::int64_t kGathered = 512;
  double F[kGathered], G[kGathered];
  const std::int64_t gathered = last < kGathered - 1 ? last : kGathered - 1;
  for (std::int64_t j = 1; j <= gathered; ++j) {
    F[j] = L[(c - j) * W + j];
    G[j] = L[(c - j) * W + j + 1];
  }

  double root1 = 0.0;
  for (std::int64_t b = 0; b <= W; b += kT) {
    const std::int64_t b0 = b + kT;  // column c's tile: places b0..b0+kT-1
    const bool with0 = b0 <= last;
    // Column c+1's tile, places b-1..b+kT-2: from A, then the product with column c.
    const double f1 = col0[1];
    for (int v = 0; v < kV; ++v) {
      acc1[v] = KERVEL_CV4(a1 + b - 1 + 4 * v);
      MaskedUpdate(acc1[v], col0 + b + 4 * v, f1, last - b - 4 * v);
    }
    if (with0)
      for (int v = 0; v < kV; ++v) acc0[v] = KERVEL_CV4(a0 + b0 + 4 * v);
    // The previous columns c-j, nearest first; p[0..kT-1] for column c+1, p[kT..] for c.
    std::int64_t j = 1;
    std::int64_t both_full = with0 ? last - b0 - (kT - 1) : 0;
    if (both_full > gathered) both_full = gathered;
    for (; j <= both_full; ++j) {
      const double* p = L + (c - j) * W + j + b;
      const double f0 = F[j], g1 = G[j];
      if (b == 0 && y != nullptr) t1 -= g1 * y[c - j];
      for (int v = 0; v < kV; ++v) {
        acc1[v] = acc1[v] - KERVEL_CV4(p + 4 * v) * g1;
        acc0[v] = acc0[v] - KERVEL_CV4(p + kT + 4 * v) * f0;
      }
    }
    // Places before 0 would reach past the band: no place that is stored needs j > W-1.
    const std::int64_t jend = b > 0 ? last - b : last;
    for (; j <= jend; ++j) {
      const double* q = L + (c - j) * W + j;
      const double* p = q + b;
      const double f0 = q[0], g1 = q[1];
      if (b == 0 && y != nullptr && j < last) t1 -= g1 * y[c - j];
      const std::int64_t lim1 = last - j - b;
      for (int v = 0; v < kV; ++v) MaskedUpdate(acc1[v], p + 4 * v, g1, lim1 - 4 * v);
      if (with0 && lim1 - kT >= 0)
        for (int v = 0; v < kV; ++v) MaskedUpdate(acc0[v], p + kT + 4 * v, f0, lim1 - kT - 4 * v);
    }
    if (with0) StoreTile<kT>(acc0, b0, last, root0, col0);
    if (b - 1 <= 0 && 0 <= b + kT - 2) {  // this tile holds the pivot of column c+1
      double t[kT];
      for (int v = 0; v < kV; ++v) KERVEL_V4(t + 4 * v) = acc1[v];
      const double d1 = t[1 - b];
      if (!(d1 > 0.0)) return false;
      root1 = std::sqrt(d1);
      if (y != nullptr) y[c + 1] = t1 / root1;
    }
    StoreTile<kT>(acc1, b - 1, last, root1, col1);
  }
  return true;
}

// Finishes column c (m places at s) after its update: the pivot s[0] must be strictly positive
// (false for zero, negative and NaN); L(c,c) = sqrt(pivot) and L(c+l,c) = s[l] / L(c,c), a true
// division by the stored root. Returns false at a pivot that fails.
KERVEL_KERNEL bool ColumnFinish(std::int64_t m, double* s) {
  const double d = s[0];
  if (!(d > 0.0)) return false;
  const double root = std::sqrt(d);
  s[0] = root;
  std::int64_t l = 1;
  for (; l + 4 <= m; l += 4) KERVEL_V4(s + l) = KERVEL_CV4(s + l) / root;
  for (; l < m; ++l) s[l] = s[l] / root;
  return true;
}

// Forward substitution for row c, L(c,c-j) = place j of column c-j: the sum starts from b(c) and
// subtracts in order of increasing j, then divides by the stored diagonal.
KERVEL_KERNEL double ForwardRow(std::int64_t W, std::int64_t c, const double* L, const double* b,
                                const double* y) {
  const std::int64_t J = c < W - 1 ? c : W - 1;
  double t = b[c];
  for (std::int64_t j = 1; j <= J; ++j) t -= L[(c - j) * W + j] * y[c - j];
  return t / L[c * W];
}

// Forms columns c0..c1-1 of the factor of the band A (n rows of w places) in L (column stride
// W = min(w, n)); kW as for ColumnUpdate, all columns then interior. With y (not null) each
// column is followed by its row of the forward substitution L*y = b. Returns 0, or -21 at the
// first column whose pivot is not strictly positive.
template <int kW>
KERVEL_KERNEL int FactorColumns(std::int64_t w, std::int64_t n, std::int64_t W, std::int64_t c0,
                                std::int64_t c1, double* L, const double* A,
                                const double* b = nullptr, double* y = nullptr) {
  if (kW != 0) W = kW;
  for (std::int64_t c = c0; c < c1; ++c) {
    const std::int64_t m = kW != 0 ? kW : (n - c < W ? n - c : W);
    double* s = L + c * W;
    const double* a = A + c * w;
    for (std::int64_t l = 0; l < m; ++l) s[l] = a[l];
    ColumnUpdate<kW>(W, c, m, s, L);
    if (!ColumnFinish(m, s)) return -21;
    if (y != nullptr) y[c] = ForwardRow(W, c, L, b, y);
  }
  return 0;
}

}  // namespace band_kernel
}  // namespace kervel

#undef KERVEL_KERNEL
#undef KERVEL_V4
#undef KERVEL_CV4

#endif
