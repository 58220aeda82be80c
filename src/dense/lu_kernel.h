// The blocked elimination steps of LUDecomp, shared by every code path. The routines are forced
// inline so that each path's entry function compiles them for its own instruction set, and are
// written once for vectors of kL places (4 or 8).
//
// Element (i,c) of the factorisation receives the products a(i,k)*a(k,c), k = 0, 1, ...,
// min(i,c)-1, one at a time in ascending k, starting from the element itself. Steps k of one
// block of columns are applied together: each element of a tile is loaded once, takes the
// products of the block in ascending k in a register, and is stored once. The vectors run
// across the columns c of one row, that is across independent elements; no sum is split or
// regrouped. Tiles are laid over indices, never over addresses, so that every element takes the
// same operations wherever the matrix lies; a copy of the rows k of U into a local buffer only
// changes where the same values are read from.
#ifndef KERVEL_DENSE_LU_KERNEL_H
#define KERVEL_DENSE_LU_KERNEL_H

#include <cstdint>

#include "platform/cpu.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace lu_kernel {

// Vectors of kL doubles at any 8-byte boundary (platform/cpu.h): kL = 4 on the baseline and
// AVX2, 8 on AVX-512 for the tiles of the trailing matrix; the panels' 4 x 4 blocks are vectors
// of four on every path.
typedef Vec<4>::At V4;

// The 4 x 4 block whose rows are r[0..3] turned into its columns, in place.
KERVEL_KERNEL void Transpose4(V4 r[4]) {
  const V4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
  const V4 t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
  const V4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
  const V4 t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The most steps that one pass over the trailing matrix applies, and the columns whose rows k of
// U it copies into a local buffer at a time (kMaxSteps * kPackColumns doubles, 72 KiB, on the
// stack of LUDecomp).
constexpr std::int64_t kMaxSteps = 48;
constexpr std::int64_t kPackColumns = 192;

// Rows i0..i0+kMR-1, columns c0..c0+kL*kNV-1 of the n x n matrix a take the products of steps
// k0..k1-1: a(i,c) -= a(i,k)*u(k,c) in ascending k, where u(k,c) = a(k,c) is read at
// u[(k-k0)*us + (c-c0)].
template <int kL, int kMR, int kNV>
KERVEL_KERNEL void Tile(std::int64_t n, double* a, std::int64_t i0, std::int64_t c0,
                        std::int64_t k0, std::int64_t k1, const double* u, std::int64_t us) {
  typedef typename Vec<kL>::At V;
  alignas(kL * 8) V acc[kMR][kNV];
  for (int r = 0; r < kMR; ++r)
    for (int v = 0; v < kNV; ++v) acc[r][v] = KERVEL_CVEC_AT(V, a + (i0 + r) * n + c0 + kL * v);
  for (std::int64_t k = k0; k < k1; ++k) {
    alignas(kL * 8) V uk[kNV];
    for (int v = 0; v < kNV; ++v) uk[v] = KERVEL_CVEC_AT(V, u + kL * v);
    u += us;
    for (int r = 0; r < kMR; ++r) {
      const double l = a[(i0 + r) * n + k];
      for (int v = 0; v < kNV; ++v) acc[r][v] = acc[r][v] - l * uk[v];
    }
  }
  for (int r = 0; r < kMR; ++r)
    for (int v = 0; v < kNV; ++v) KERVEL_VEC_AT(V, a + (i0 + r) * n + c0 + kL * v) = acc[r][v];
}

// Rows i0..i0+kMR-1 of column c take the products of steps k0..k1-1 in ascending k, one
// element at a time: kMR independent chains.
template <int kMR>
KERVEL_KERNEL void TileColumn(std::int64_t n, double* a, std::int64_t i0, std::int64_t c,
                              std::int64_t k0, std::int64_t k1) {
  double t[kMR];
  for (int r = 0; r < kMR; ++r) t[r] = a[(i0 + r) * n + c];
  for (std::int64_t k = k0; k < k1; ++k) {
    const double u = a[k * n + c];
    for (int r = 0; r < kMR; ++r) t[r] -= a[(i0 + r) * n + k] * u;
  }
  for (int r = 0; r < kMR; ++r) a[(i0 + r) * n + c] = t[r];
}

// Rows i0..i0+kMR-1, columns c0..c1-1 take the products of steps k0..k1-1, u(k,c) read from the
// matrix: tiles of kL*kNV columns, then of kL, then (for kL = 8) of 4, then single columns.
template <int kL, int kMR, int kNV>
KERVEL_KERNEL void RowBlock(std::int64_t n, double* a, std::int64_t i0, std::int64_t c0,
                            std::int64_t c1, std::int64_t k0, std::int64_t k1) {
  std::int64_t c = c0;
  for (; c + kL * kNV <= c1; c += kL * kNV)
    Tile<kL, kMR, kNV>(n, a, i0, c, k0, k1, a + k0 * n + c, n);
  if (kNV > 1)
    for (; c + kL <= c1; c += kL) Tile<kL, kMR, 1>(n, a, i0, c, k0, k1, a + k0 * n + c, n);
  if (kL > 4)
    for (; c + 4 <= c1; c += 4) Tile<4, kMR, 1>(n, a, i0, c, k0, k1, a + k0 * n + c, n);
  for (; c < c1; ++c) TileColumn<kMR>(n, a, i0, c, k0, k1);
}

// Row i, columns c0..c1-1, takes the products of steps k0..k1-1 in ascending k.
template <int kL>
KERVEL_KERNEL void RowSpan(std::int64_t n, double* a, std::int64_t i, std::int64_t c0,
                           std::int64_t c1, std::int64_t k0, std::int64_t k1) {
  std::int64_t c = c0;
  for (; c + 4 * kL <= c1; c += 4 * kL) Tile<kL, 1, 4>(n, a, i, c, k0, k1, a + k0 * n + c, n);
  RowBlock<kL, 1, 2>(n, a, i, c, c1, k0, k1);
}

// Rows r0..r1-1, columns c0..c1-1 take the products of steps k0..k1-1: blocks of kMR rows,
// then single rows.
template <int kL, int kMR, int kNV>
KERVEL_KERNEL void Update(std::int64_t n, double* a, std::int64_t r0, std::int64_t r1,
                          std::int64_t c0, std::int64_t c1, std::int64_t k0, std::int64_t k1) {
  std::int64_t i = r0;
  for (; i + kMR <= r1; i += kMR) RowBlock<kL, kMR, kNV>(n, a, i, c0, c1, k0, k1);
  for (; i < r1; ++i) RowSpan<kL>(n, a, i, c0, c1, k0, k1);
}

// Rows r0..n-1, columns cb..ce-1 (at most kPackColumns) take the products of steps k0..k1-1 (at
// most kMaxSteps). The rows k0..k1-1 of the block are first copied into pack, strip by strip of
// kL*kNV columns with the steps of a strip one after another, so that the tiles of every row
// below read them in order and from one place.
template <int kL, int kMR, int kNV>
KERVEL_KERNEL void TrailingBlock(std::int64_t n, double* a, std::int64_t r0, std::int64_t cb,
                                 std::int64_t ce, std::int64_t k0, std::int64_t k1, double* pack) {
  typedef typename Vec<kL>::At V;
  constexpr std::int64_t kWide = kL * kNV;
  static_assert(kPackColumns % kWide == 0, "strips must fill the buffer");
  const std::int64_t steps = k1 - k0;
  const std::int64_t tiled = cb + (ce - cb) / kWide * kWide;
  for (std::int64_t c = cb; c < tiled; c += kWide) {
    double* strip = pack + (c - cb) * steps;
    for (std::int64_t k = k0; k < k1; ++k)
      for (int v = 0; v < kNV; ++v)
        KERVEL_VEC_AT(V, strip + (k - k0) * kWide + kL * v) =
            KERVEL_CVEC_AT(V, a + k * n + c + kL * v);
  }
  std::int64_t i = r0;
  for (; i + kMR <= n; i += kMR) {
    for (std::int64_t c = cb; c < tiled; c += kWide)
      Tile<kL, kMR, kNV>(n, a, i, c, k0, k1, pack + (c - cb) * steps, kWide);
    RowBlock<kL, kMR, 1>(n, a, i, tiled, ce, k0, k1);
  }
  for (; i < n; ++i) RowSpan<kL>(n, a, i, cb, ce, k0, k1);
}

}  // namespace lu_kernel
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
