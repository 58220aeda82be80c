// The narrow-band path: bands of width W = 2 to kBandNarrowest (5), the bands of the
// one-dimensional graduation. Their sums are chains of a few dependent scalar operations, so
// vectors gain nothing: one sweep over the columns forms each column of the factor and, when asked,
// the same row of the forward substitution, holding the last W-1 columns of L and values of y in
// registers; the back substitution holds the last W-1 values of x. Every sum is that of
// band.h, term for term. The routines are forced inline into band_chol.cpp and
// band_back_sub.cpp.
#ifndef KERVEL_BAND_BAND_NARROW_H
#define KERVEL_BAND_BAND_NARROW_H

#include <cmath>
#include <cstdint>

#include "band/band.h"
#include "kervel.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_narrow {

// Forms column c of the factor where the band is clipped: c < W-1 (fewer than W-1 columns
// before it) or c + W > n (fewer than W places). Each place p < min(W, n-c) starts from
// A(c, c+p) and subtracts L(c+p, c-j)*L(c, c-j) for j = 1, 2, ... while p + j < W; then
// L(c,c) = sqrt(pivot) and L(c+p, c) = sum / L(c,c). Returns false at a pivot that is not
// strictly positive (zero, negative or NaN).
template <int W>
KERVEL_KERNEL bool EdgeColumn(std::int64_t w, std::int64_t n, std::int64_t c, double* L,
                              const double* A) {
  const std::int64_t places = n - c < W ? n - c : W;
  const std::int64_t before = c < W - 1 ? c : W - 1;
  double* col = L + c * W;
  const double* row = A + c * w;
  if (col != row)  // not factoring in place
    for (std::int64_t p = 0; p < places; ++p) col[p] = row[p];
  for (std::int64_t j = 1; j <= before; ++j) {
    const double* prev = L + (c - j) * W;  // prev[j + p] = L(c+p, c-j)
    const double f = prev[j];
    for (std::int64_t p = 0; p < places && p + j < W; ++p) col[p] -= prev[j + p] * f;
  }
  if (!(col[0] > 0.0)) return false;
  const double root = std::sqrt(col[0]);
  col[0] = root;
  for (std::int64_t p = 1; p < places; ++p) col[p] = col[p] / root;
  return true;
}

// Row c of the forward substitution: y(c) = (b(c) - L(c,c-1) y(c-1) - L(c,c-2) y(c-2) - ...)
// / L(c,c), over the columns of the band before c, nearest first.
template <int W>
KERVEL_KERNEL double EdgeForward(std::int64_t c, const double* L, const double* b,
                                 const double* y) {
  const std::int64_t before = c < W - 1 ? c : W - 1;
  double t = b[c];
  for (std::int64_t j = 1; j <= before; ++j) t -= L[(c - j) * W + j] * y[c - j];
  return t / L[c * W];
}

// ---------------------------------------------------------------------------------------------
// One interior column of the sweep, written once over T: a double for one system, or a vector of
// lanes that hold independent systems (band_lanes.h), each lane performing these operations on
// its own system. The single sweep and the lanes thus give the same doubles by construction. The
// column has W-1 columns before it and W places; prev[j-1][p] holds L(c-j+p, c-j) and prev_y[j-1]
// holds y(c-j).

// Subtracts from s[p] = A(c, c+p) the products L(c+p, c-j) * L(c, c-j) for j = 1, 2, ... while
// p + j < W, the nearest column first.
template <int W, class T>
KERVEL_KERNEL void InteriorUpdate(T (&s)[W], const T (&prev)[W - 1][W]) {
  for (int j = 1; j < W; ++j) {
    const T f = prev[j - 1][j];  // L(c, c-j)
    // A fixed count, not p + j < W as the bound: both loops then unroll before prev is split into
    // registers. With a bound that varies with j, prev stayed in memory, and the next column read
    // two places back at once that two separate stores had written, waiting for both to reach
    // the cache on the chain from one pivot to the next.
    for (int p = 0; p < W - 1; ++p)
      if (p + j < W) s[p] -= prev[j - 1][j + p] * f;
  }
}

// Finishes the column with root = L(c,c), the root of its pivot s[0]: s[0] = root and
// s[p] = s[p] / root, a true division by the stored root.
template <int W, class T>
KERVEL_KERNEL void InteriorFinish(T (&s)[W], const T& root) {
  s[0] = root;
  for (int p = 1; p < W; ++p) s[p] = s[p] / root;
}

// Row c of the forward substitution: t = b(c) on entry, y(c) = (b(c) - L(c,c-1) y(c-1) - ...
// - L(c,c-W+1) y(c-W+1)) / L(c,c) on return, nearest first.
template <int W, class T>
KERVEL_KERNEL void InteriorForward(T& t, const T (&prev)[W - 1][W], const T (&prev_y)[W - 1],
                                   const T& root) {
  for (int j = 1; j < W; ++j) t -= prev[j - 1][j] * prev_y[j - 1];
  t = t / root;
}

// Moves the window one column on: column c (s) and, when kForward, y(c) become the nearest.
template <int W, bool kForward, class T>
KERVEL_KERNEL void InteriorShift(T (&prev)[W - 1][W], T (&prev_y)[W - 1], const T (&s)[W],
                                 const T& yc) {
  for (int j = W - 2; j >= 1; --j) {
    for (int p = 0; p < W; ++p) prev[j][p] = prev[j - 1][p];
    if (kForward) prev_y[j] = prev_y[j - 1];
  }
  for (int p = 0; p < W; ++p) prev[0][p] = s[p];
  if (kForward) prev_y[0] = yc;
}

// ---------------------------------------------------------------------------------------------

// The assembly step of a band that is already assembled.
struct NoAssembly {
  void operator()(std::int64_t) const {}
};

// Factors the band A (rows w doubles apart) of width W = min(w, n) into L (columns W doubles
// apart) and, when kForward, solves L*y = b in the same sweep; assemble(c), called before
// column c is formed, may write row c of A and b(c). The interior columns, those with W-1
// columns before them and W places, keep the previous columns in registers. Returns 0, or
// KV_NOT_POSITIVE_DEFINITE at the first pivot that is not strictly positive.
template <int W, bool kForward, class Assemble = NoAssembly>
KERVEL_KERNEL int Factor(std::int64_t w, std::int64_t n, double* L, const double* A,
                         const double* b, double* y, Assemble assemble = {}) {
  std::int64_t c = 0;
  const std::int64_t head = n < W - 1 ? n : W - 1;
  for (; c < head; ++c) {
    assemble(c);
    if (!EdgeColumn<W>(w, n, c, L, A)) return KV_NOT_POSITIVE_DEFINITE;
    if (kForward) y[c] = EdgeForward<W>(c, L, b, y);
  }
  if (n - c >= W) {
    double prev[W - 1][W];  // prev[j-1][p] = L(c-j+p, c-j), the columns before c
    double prev_y[W - 1];   // prev_y[j-1] = y(c-j)
    for (int j = 1; j < W; ++j) {
      for (int p = 0; p < W; ++p) prev[j - 1][p] = L[(c - j) * W + p];
      if (kForward) prev_y[j - 1] = y[c - j];
    }
    for (; c + W <= n; ++c) {
      assemble(c);
      double s[W];
      for (int p = 0; p < W; ++p) s[p] = A[c * w + p];
      InteriorUpdate<W>(s, prev);
      if (!(s[0] > 0.0)) return KV_NOT_POSITIVE_DEFINITE;
      const double root = std::sqrt(s[0]);
      InteriorFinish<W>(s, root);
      for (int p = 0; p < W; ++p) L[c * W + p] = s[p];
      double yc = 0.0;
      if (kForward) {
        yc = b[c];
        InteriorForward<W>(yc, prev, prev_y, root);
        y[c] = yc;
      }
      InteriorShift<W, kForward>(prev, prev_y, s, yc);
    }
  }
  for (; c < n; ++c) {
    assemble(c);
    if (!EdgeColumn<W>(w, n, c, L, A)) return KV_NOT_POSITIVE_DEFINITE;
    if (kForward) y[c] = EdgeForward<W>(c, L, b, y);
  }
  return 0;
}

// Solves L^T*x = y with the factor of Factor: x(i) = (y(i) - L(i+1,i) x(i+1) - ...
// - L(i+K,i) x(i+K)) / L(i,i), K = min(n-1-i, W-1), nearest first.
template <int W>
KERVEL_KERNEL void BackSub(std::int64_t n, double* x, const double* y, const double* L) {
  std::int64_t i = n - 1;
  for (; i >= 0 && n - 1 - i < W - 1; --i) {
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    double t = y[i];
    for (std::int64_t k = 1; k <= n - 1 - i; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
  if (i < 0) return;
  double next[W - 1];  // next[k-1] = x(i+k)
  for (int k = 1; k < W; ++k) next[k - 1] = x[i + k];
  for (; i >= 0; --i) {
    const double* col = L + i * W;
    double t = y[i];
    for (int k = 1; k < W; ++k) t -= col[k] * next[k - 1];
    const double xi = t / col[0];
    x[i] = xi;
    for (int k = W - 2; k >= 1; --k) next[k] = next[k - 1];
    next[0] = xi;
  }
}

// BandSolvInPlace for a narrow band (2 <= w <= min(n, kBandNarrowest)) whose rows are
// assembled during the sweep: assemble(c) writes row c of A and b(c) just before column c is
// formed from them, so that each row is written once, as the factor's column, while the
// factorisation's chain of dependent operations leaves the processor idle. Like
// BandSolvInPlace it makes no heap request, and every double is that of BandSolvInPlace on the
// assembled band. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
template <class Assemble>
int SolveAssembledInPlace(std::int64_t w, std::int64_t n, double* x, double* b, double* A,
                          Assemble assemble) {
  int status;
  switch (w) {
    case 2:
      status = Factor<2, true>(w, n, A, A, b, b, assemble);
      break;
    case 3:
      status = Factor<3, true>(w, n, A, A, b, b, assemble);
      break;
    case 4:
      status = Factor<4, true>(w, n, A, A, b, b, assemble);
      break;
    default:
      status = Factor<5, true>(w, n, A, A, b, b, assemble);
  }
  if (status != 0) return status;
  BandBackSub(w, n, x, b, A);
  return 0;
}

}  // namespace band_narrow
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
