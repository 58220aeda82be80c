// The selected inversion of band_selinv.h, compiled once per code path by the entry functions of
// band_selinv.cpp (and forced inline into them). The vectors run across the independent places
// l of one column of Z: every place takes its products in the same order on every path, and the
// one sum that combines places, the diagonal's dot product, has a grouping fixed by the indices
// alone (vectors of four on every path).
#ifndef KERVEL_BAND_BAND_SELINV_KERNEL_H
#define KERVEL_BAND_BAND_SELINV_KERNEL_H

#include <cstdint>

#include "platform/cpu.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_selinv {

// The dot product sum_{p=0}^{len-1} a[p] b[p] in a fixed grouping: sixteen lanes (four vectors)
// over the whole chunks of sixteen, ascending; then vectors of four into the first; the lanes
// added as the vector (v0 + v1) + (v2 + v3) and then ((s0 + s1) + (s2 + s3)); then the rest one
// by one.
KERVEL_KERNEL double Dot(std::int64_t len, const double* a, const double* b) {
  typedef Vec<4>::At V4;
  V4 v0 = {0.0, 0.0, 0.0, 0.0}, v1 = v0, v2 = v0, v3 = v0;
  std::int64_t p = 0;
  for (; p + 16 <= len; p += 16) {
    v0 = v0 + KERVEL_CVEC_AT(V4, a + p) * KERVEL_CVEC_AT(V4, b + p);
    v1 = v1 + KERVEL_CVEC_AT(V4, a + p + 4) * KERVEL_CVEC_AT(V4, b + p + 4);
    v2 = v2 + KERVEL_CVEC_AT(V4, a + p + 8) * KERVEL_CVEC_AT(V4, b + p + 8);
    v3 = v3 + KERVEL_CVEC_AT(V4, a + p + 12) * KERVEL_CVEC_AT(V4, b + p + 12);
  }
  for (; p + 4 <= len; p += 4) v0 = v0 + KERVEL_CVEC_AT(V4, a + p) * KERVEL_CVEC_AT(V4, b + p);
  const V4 v = (v0 + v1) + (v2 + v3);
  double s = (v[0] + v[1]) + (v[2] + v[3]);
  for (; p < len; ++p) s = s + a[p] * b[p];
  return s;
}

// Places l0..l1-1 of t take (((t + q0 u0) + q1 u1) + q2 u2) + q3 u3, place l reading q0[l] ..
// q3[l]: vectors of kL places, then (for kL = 8) one of four, then one place at a time.
template <int kL>
KERVEL_KERNEL void AddFour(std::int64_t l0, std::int64_t l1, double* t, const double* q0,
                           const double* q1, const double* q2, const double* q3, double u0,
                           double u1, double u2, double u3) {
  typedef typename Vec<kL>::At V;
  typedef Vec<4>::At V4;
  std::int64_t l = l0;
  for (; l + kL <= l1; l += kL)
    KERVEL_VEC_AT(V, t + l) = (((KERVEL_CVEC_AT(V, t + l) + KERVEL_CVEC_AT(V, q0 + l) * u0) +
                                KERVEL_CVEC_AT(V, q1 + l) * u1) +
                               KERVEL_CVEC_AT(V, q2 + l) * u2) +
                              KERVEL_CVEC_AT(V, q3 + l) * u3;
  if (kL > 4 && l + 4 <= l1) {
    KERVEL_VEC_AT(V4, t + l) = (((KERVEL_CVEC_AT(V4, t + l) + KERVEL_CVEC_AT(V4, q0 + l) * u0) +
                                 KERVEL_CVEC_AT(V4, q1 + l) * u1) +
                                KERVEL_CVEC_AT(V4, q2 + l) * u2) +
                               KERVEL_CVEC_AT(V4, q3 + l) * u3;
    l += 4;
  }
  for (; l < l1; ++l) t[l] = (((t[l] + q0[l] * u0) + q1[l] * u1) + q2[l] * u2) + q3[l] * u3;
}

// Column j of Z from its factor column (copied to u) and the columns j+1.. of Z already formed,
// which are also held by rows in R: place W-1-p of row c holds Z(c, c-p). Place l of the column
// gathers t(l) = sum_k Z(j+l, j+k) u(k), the terms added in order of increasing k, four k per
// pass over the places: Z(j+l, j+k) is read down column j+k for k <= l and along row j+k for
// k > l. Then Z(j+l, j) = -t(l) / L(j,j), Z(j,j) = (1/L(j,j) - Dot(u, Z(., j))) / L(j,j), and the
// column is copied into its rows of R.
template <int kL>
KERVEL_KERNEL void SelInvColumn(std::int64_t W, std::int64_t n, std::int64_t j, double* Z,
                                double* R, double* u) {
  const std::int64_t m = W < n - j ? W : n - j;
  double* t = Z + j * W;  // t[l] for l = 1..m-1, in the places of column j
  const double d = t[0];
  for (std::int64_t l = 1; l < m; ++l) {
    u[l] = t[l];
    t[l] = 0.0;
  }
  // cq[l] = Z(j+l, j+k+q) for l >= k+q; rq[l] = Z(j+k+q, j+l) for l < k+q.
  auto col = [&](std::int64_t k) { return Z + (j + k) * W - k; };
  auto row = [&](std::int64_t k) { return R + (j + k) * W + (W - 1 - k); };
  std::int64_t k = 1;
  for (; k + 3 < m; k += 4) {
    const double *c0 = col(k), *c1 = col(k + 1), *c2 = col(k + 2), *c3 = col(k + 3);
    const double *r0 = row(k), *r1 = row(k + 1), *r2 = row(k + 2), *r3 = row(k + 3);
    const double u0 = u[k], u1 = u[k + 1], u2 = u[k + 2], u3 = u[k + 3];
    AddFour<kL>(1, k, t, r0, r1, r2, r3, u0, u1, u2, u3);
    t[k] = (((t[k] + c0[k] * u0) + r1[k] * u1) + r2[k] * u2) + r3[k] * u3;
    t[k + 1] = (((t[k + 1] + c0[k + 1] * u0) + c1[k + 1] * u1) + r2[k + 1] * u2) + r3[k + 1] * u3;
    t[k + 2] = (((t[k + 2] + c0[k + 2] * u0) + c1[k + 2] * u1) + c2[k + 2] * u2) + r3[k + 2] * u3;
    AddFour<kL>(k + 3, m, t, c0, c1, c2, c3, u0, u1, u2, u3);
  }
  for (; k < m; ++k) {
    const double* c0 = col(k);
    const double* r0 = row(k);
    const double u0 = u[k];
    for (std::int64_t l = 1; l < k; ++l) t[l] = t[l] + r0[l] * u0;
    for (std::int64_t l = k; l < m; ++l) t[l] = t[l] + c0[l] * u0;
  }
  for (std::int64_t l = 1; l < m; ++l) t[l] = -t[l] / d;
  t[0] = (1.0 / d - Dot(m - 1, u + 1, t + 1)) / d;
  for (std::int64_t l = 0; l < m; ++l) R[(j + l) * W + (W - 1 - l)] = t[l];
}

// BandSelInv (band_selinv.h) with vectors of kL places: the columns from the last to the first.
template <int kL>
KERVEL_KERNEL void SelInv(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  const std::int64_t W = w < n ? w : n;
  for (std::int64_t j = n - 1; j >= 0; --j) SelInvColumn<kL>(W, n, j, L, R, u);
}

}  // namespace band_selinv
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
