// The column step of the banded Cholesky factor, shared by every code path. The routines are
// forced inline so that each path's entry function compiles them for its own instruction set.
//
// The factor is held by columns: place l of column c, at index c*W + l, holds L(c+l, c), with
// W = min(w, n). Column c is formed in place from column c of A (place l of row c of the band)
// by subtracting the products of the previous columns c-1, c-2, ... in that order, the nearest
// first, exactly as the row-by-row definition orders each sum. The vectors run across the
// independent places l of one column; no sum is ever split or regrouped.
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
    std::int64_t l = 0;
    // Single places until the column is at a 32-byte boundary: when W-1 is a multiple of four,
    // as in most two-dimensional bands, the four previous columns' places are then aligned too.
    for (; l < all && (reinterpret_cast<std::uintptr_t>(s + l) & 31) != 0; ++l) {
      double t = s[l];
      t -= p0[l] * f0;
      t -= p1[l] * f1;
      t -= p2[l] * f2;
      t -= p3[l] * f3;
      s[l] = t;
    }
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

// Forms columns c0..c1-1 of the factor of the band A (n rows of w places) in L (column stride
// W = min(w, n)); kW as for ColumnUpdate, all columns then interior. Returns 0, or -21 at the
// first column whose pivot is not strictly positive.
template <int kW>
KERVEL_KERNEL int FactorColumns(std::int64_t w, std::int64_t n, std::int64_t W, std::int64_t c0,
                                std::int64_t c1, double* L, const double* A) {
  if (kW != 0) W = kW;
  for (std::int64_t c = c0; c < c1; ++c) {
    const std::int64_t m = kW != 0 ? kW : (n - c < W ? n - c : W);
    double* s = L + c * W;
    const double* a = A + c * w;
    for (std::int64_t l = 0; l < m; ++l) s[l] = a[l];
    ColumnUpdate<kW>(W, c, m, s, L);
    if (!ColumnFinish(m, s)) return -21;
  }
  return 0;
}

}  // namespace band_kernel
}  // namespace kervel

#undef KERVEL_KERNEL
#undef KERVEL_V4
#undef KERVEL_CV4

#endif
