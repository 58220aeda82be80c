// The narrow-band path: bands of width 2 to kBandNarrowest (5), the bands of the one-dimensional
// graduation. Their sums are chains of a few dependent scalar operations, so vectors gain
// nothing: one sweep over the columns forms each column of the factor and, when asked, the same
// row of the forward substitution, holding the last width-1 columns of L and values of y in
// registers; the back substitution holds the last width-1 values of x. Every sum is that of
// band.h, term for term. The routines are forced inline into band_chol.cpp and
// band_back_subst.cpp.
#ifndef KERVEL_BAND_BAND_NARROW_H
#define KERVEL_BAND_BAND_NARROW_H

#include <cmath>
#include <cstdint>

#include "band/band.h"
#include "kervel.h"
#include "platform/scratch.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_narrow {

// Forms column c of the factor where the band is clipped: c < kW-1 (fewer than kW-1 columns
// before it) or c + kW > n (fewer than kW places). Each place p < min(kW, n-c) starts from
// A(c, c+p) and subtracts L(c+p, c-j)*L(c, c-j) for j = 1, 2, ... while p + j < kW; then
// L(c,c) = sqrt(pivot) and L(c+p, c) = sum / L(c,c). Returns false at a pivot that is not
// strictly positive (zero, negative or NaN).
template <int kW>
KERVEL_KERNEL bool EdgeColumn(std::int64_t a_stride, std::int64_t n, std::int64_t c, double* L,
                              const double* A) {
  const std::int64_t places = n - c < kW ? n - c : kW;
  const std::int64_t before = c < kW - 1 ? c : kW - 1;
  double* col = L + c * kW;
  const double* row = A + c * a_stride;
  if (col != row)  // not factoring in place
    for (std::int64_t p = 0; p < places; ++p) col[p] = row[p];
  for (std::int64_t j = 1; j <= before; ++j) {
    const double* prev = L + (c - j) * kW;  // prev[j + p] = L(c+p, c-j)
    const double f = prev[j];
    for (std::int64_t p = 0; p < places && p + j < kW; ++p) col[p] -= prev[j + p] * f;
  }
  if (!(col[0] > 0.0)) return false;
  const double root = std::sqrt(col[0]);
  col[0] = root;
  for (std::int64_t p = 1; p < places; ++p) col[p] = col[p] / root;
  return true;
}

// Row c of the forward substitution: y(c) = (b(c) - L(c,c-1) y(c-1) - L(c,c-2) y(c-2) - ...)
// / L(c,c), over the columns of the band before c, nearest first.
template <int kW>
KERVEL_KERNEL double EdgeForward(std::int64_t c, const double* L, const double* b,
                                 const double* y) {
  const std::int64_t before = c < kW - 1 ? c : kW - 1;
  double t = b[c];
  for (std::int64_t j = 1; j <= before; ++j) t -= L[(c - j) * kW + j] * y[c - j];
  return t / L[c * kW];
}

// The assembly step of a band that is already assembled.
struct NoAssembly {
  void operator()(std::int64_t) const {}
};

// Factors the band A (rows a_stride doubles apart) of width kW into L (columns kW doubles
// apart) and, when kForward, solves L*y = b in the same sweep; assemble(c), called before
// column c is formed, may write row c of A and b(c). The interior columns, those with kW-1
// columns before them and kW places, keep the previous columns in registers. Returns 0, or
// KV_NOT_POSITIVE_DEFINITE at the first pivot that is not strictly positive.
template <int kW, bool kForward, class Assemble = NoAssembly>
KERVEL_KERNEL int Factor(std::int64_t a_stride, std::int64_t n, double* L, const double* A,
                         const double* b, double* y, Assemble assemble = {}) {
  std::int64_t c = 0;
  const std::int64_t head = n < kW - 1 ? n : kW - 1;
  for (; c < head; ++c) {
    assemble(c);
    if (!EdgeColumn<kW>(a_stride, n, c, L, A)) return KV_NOT_POSITIVE_DEFINITE;
    if (kForward) y[c] = EdgeForward<kW>(c, L, b, y);
  }
  if (n - c >= kW) {
    double prev[kW - 1][kW];  // prev[j-1][p] = L(c-j+p, c-j), the columns before c
    double prev_y[kW - 1];    // prev_y[j-1] = y(c-j)
    for (int j = 1; j < kW; ++j) {
      for (int p = 0; p < kW; ++p) prev[j - 1][p] = L[(c - j) * kW + p];
      if (kForward) prev_y[j - 1] = y[c - j];
    }
    for (; c + kW <= n; ++c) {
      assemble(c);
      double s[kW];
      for (int p = 0; p < kW; ++p) s[p] = A[c * a_stride + p];
      for (int j = 1; j < kW; ++j) {
        const double f = prev[j - 1][j];  // L(c, c-j)
        for (int p = 0; p + j < kW; ++p) s[p] -= prev[j - 1][j + p] * f;
      }
      if (!(s[0] > 0.0)) return KV_NOT_POSITIVE_DEFINITE;
      const double root = std::sqrt(s[0]);
      s[0] = root;
      for (int p = 1; p < kW; ++p) s[p] = s[p] / root;
      for (int p = 0; p < kW; ++p) L[c * kW + p] = s[p];
      double yc = 0.0;
      if (kForward) {
        double t = b[c];
        for (int j = 1; j < kW; ++j) t -= prev[j - 1][j] * prev_y[j - 1];
        yc = t / root;
        y[c] = yc;
      }
      for (int j = kW - 2; j >= 1; --j) {
        for (int p = 0; p < kW; ++p) prev[j][p] = prev[j - 1][p];
        if (kForward) prev_y[j] = prev_y[j - 1];
      }
      for (int p = 0; p < kW; ++p) prev[0][p] = s[p];
      if (kForward) prev_y[0] = yc;
    }
  }
  for (; c < n; ++c) {
    assemble(c);
    if (!EdgeColumn<kW>(a_stride, n, c, L, A)) return KV_NOT_POSITIVE_DEFINITE;
    if (kForward) y[c] = EdgeForward<kW>(c, L, b, y);
  }
  return 0;
}

// Solves L^T*x = y with the factor of Factor: x(i) = (y(i) - L(i+1,i) x(i+1) - ...
// - L(i+K,i) x(i+K)) / L(i,i), K = min(n-1-i, kW-1), nearest first.
template <int kW>
KERVEL_KERNEL void BackSubst(std::int64_t n, double* x, const double* y, const double* L) {
  std::int64_t i = n - 1;
  for (; i >= 0 && n - 1 - i < kW - 1; --i) {
    const double* col = L + i * kW;  // col[k] = L(i+k, i)
    double t = y[i];
    for (std::int64_t k = 1; k <= n - 1 - i; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
  if (i < 0) return;
  double next[kW - 1];  // next[k-1] = x(i+k)
  for (int k = 1; k < kW; ++k) next[k - 1] = x[i + k];
  for (; i >= 0; --i) {
    const double* col = L + i * kW;
    double t = y[i];
    for (int k = 1; k < kW; ++k) t -= col[k] * next[k - 1];
    const double xi = t / col[0];
    x[i] = xi;
    for (int k = kW - 2; k >= 1; --k) next[k] = next[k - 1];
    next[0] = xi;
  }
}

// BandSolvInPlace for a narrow band (2 <= a_stride <= min(n, kBandNarrowest)) whose rows are
// assembled during the sweep: assemble(c) writes row c of A and b(c) just before column c is
// formed from them, so that each row is written once, as the factor's column, while the
// factorisation's chain of dependent operations leaves the processor idle. The requests, their
// order and statuses, and every double are those of BandSolvInPlace on the assembled band.
template <class Assemble>
int SolveAssembledInPlace(std::int64_t a_stride, std::int64_t n, double* x, double* b, double* A,
                          Assemble assemble) {
  // The solver's blocks, requested as BandSolv requests them and given back at once: the factor
  // is formed in A and y in b.
  bool forward;
  {
    Scratch<double> L_block(n, a_stride, false);
    if (!L_block) return KV_NO_MEMORY_SOLVER;
    Scratch<double> y_block(n, false);
    forward = static_cast<bool>(y_block);
  }
  int status;
  switch (a_stride) {
    case 2:
      status = forward ? Factor<2, true>(a_stride, n, A, A, b, b, assemble)
                       : Factor<2, false>(a_stride, n, A, A, b, b, assemble);
      break;
    case 3:
      status = forward ? Factor<3, true>(a_stride, n, A, A, b, b, assemble)
                       : Factor<3, false>(a_stride, n, A, A, b, b, assemble);
      break;
    case 4:
      status = forward ? Factor<4, true>(a_stride, n, A, A, b, b, assemble)
                       : Factor<4, false>(a_stride, n, A, A, b, b, assemble);
      break;
    default:
      status = forward ? Factor<5, true>(a_stride, n, A, A, b, b, assemble)
                       : Factor<5, false>(a_stride, n, A, A, b, b, assemble);
  }
  if (status != 0) return status;
  if (!forward) return KV_NO_MEMORY_SOLVER;
  BandBackSubst(a_stride, n, x, b, A);
  return 0;
}

}  // namespace band_narrow
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
