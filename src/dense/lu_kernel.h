// The blocked elimination steps of LUDecomp, shared by every code path. The routines are forced
// inline so that each path's entry function compiles them for its own instruction set.
//
// Element (i,c) of the factorisation receives the products a(i,k)*a(k,c), k = 0, 1, ...,
// min(i,c)-1, one at a time in ascending k, starting from the element itself. Steps k of one
// block of columns are applied together: each element of a tile is loaded once, takes the
// products of the block in ascending k in a register, and is stored once. The vectors run
// across the columns c of one row, that is across independent elements; no sum is split or
// regrouped. Tiles are laid over indices, never over addresses, so that every element takes the
// same operations wherever the matrix lies.
#ifndef KERVEL_DENSE_LU_KERNEL_H
#define KERVEL_DENSE_LU_KERNEL_H

#include <cstdint>

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace lu_kernel {

// Four doubles at any 8-byte boundary, which may alias plain doubles; on a target without
// 256-bit registers the compiler splits each operation. Vectors never cross a call.
typedef double V4 __attribute__((vector_size(32), aligned(8), may_alias));
#define KERVEL_V4(p) (*reinterpret_cast<V4*>(p))
#define KERVEL_CV4(p) (*reinterpret_cast<const V4*>(p))

// Rows i0..i0+kMR-1, columns c0..c0+4*kNV-1 of the n x n matrix a take the products of steps
// k0..k1-1: a(i,c) -= a(i,k)*a(k,c) in ascending k.
template <int kMR, int kNV>
KERVEL_KERNEL void Tile(std::int64_t n, double* a, std::int64_t i0, std::int64_t c0,
                        std::int64_t k0, std::int64_t k1) {
  V4 acc[kMR][kNV];
  for (int r = 0; r < kMR; ++r)
    for (int v = 0; v < kNV; ++v) acc[r][v] = KERVEL_CV4(a + (i0 + r) * n + c0 + 4 * v);
  for (std::int64_t k = k0; k < k1; ++k) {
    V4 u[kNV];
    for (int v = 0; v < kNV; ++v) u[v] = KERVEL_CV4(a + k * n + c0 + 4 * v);
    for (int r = 0; r < kMR; ++r) {
      const double l = a[(i0 + r) * n + k];
      for (int v = 0; v < kNV; ++v) acc[r][v] = acc[r][v] - l * u[v];
    }
  }
  for (int r = 0; r < kMR; ++r)
    for (int v = 0; v < kNV; ++v) KERVEL_V4(a + (i0 + r) * n + c0 + 4 * v) = acc[r][v];
}

// Row i, columns c0..c1-1, takes the products of steps k0..k1-1 in ascending k: vectors of
// four while they fit, then one element at a time.
KERVEL_KERNEL void RowSpan(std::int64_t n, double* a, std::int64_t i, std::int64_t c0,
                           std::int64_t c1, std::int64_t k0, std::int64_t k1) {
  std::int64_t c = c0;
  for (; c + 16 <= c1; c += 16) Tile<1, 4>(n, a, i, c, k0, k1);
  for (; c + 8 <= c1; c += 8) Tile<1, 2>(n, a, i, c, k0, k1);
  for (; c + 4 <= c1; c += 4) Tile<1, 1>(n, a, i, c, k0, k1);
  double* row = a + i * n;
  for (; c < c1; ++c) {
    double t = row[c];
    for (std::int64_t k = k0; k < k1; ++k) t -= row[k] * a[k * n + c];
    row[c] = t;
  }
}

// Rows r0..n-1, columns c0..n-1 take the products of steps k0..k1-1: tiles of kMR rows by
// 4*kNV columns over blocks of kNC columns, so that the rows k0..k1-1 of the block stay in
// cache while the rows below pass.
template <int kMR, int kNV>
KERVEL_KERNEL void Trailing(std::int64_t n, double* a, std::int64_t r0, std::int64_t c0,
                            std::int64_t k0, std::int64_t k1) {
  constexpr std::int64_t kWide = 4 * kNV;
  constexpr std::int64_t kNC = 24 * kWide;
  for (std::int64_t cb = c0; cb < n; cb += kNC) {
    const std::int64_t ce = cb + kNC < n ? cb + kNC : n;
    const std::int64_t tiled = cb + (ce - cb) / kWide * kWide;
    std::int64_t i = r0;
    for (; i + kMR <= n; i += kMR) {
      for (std::int64_t c = cb; c < tiled; c += kWide) Tile<kMR, kNV>(n, a, i, c, k0, k1);
      for (int r = 0; r < kMR; ++r) RowSpan(n, a, i + r, tiled, ce, k0, k1);
    }
    for (; i < n; ++i) RowSpan(n, a, i, cb, ce, k0, k1);
  }
}

}  // namespace lu_kernel
}  // namespace kervel

#undef KERVEL_KERNEL
#undef KERVEL_V4
#undef KERVEL_CV4

#endif
