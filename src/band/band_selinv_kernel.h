// The selected inversion of band_selinv.h, compiled once per code path by the entry functions of
// band_selinv.cpp (and forced inline into them). The vectors run across the independent places
// l of one column of Z: every place takes its products in the same order on every path, and the
// one sum that combines places, the diagonal's dot product, has a grouping fixed by the indices
// alone (vectors of four on every path).
#ifndef KERVEL_BAND_BAND_SELINV_KERNEL_H
#define KERVEL_BAND_BAND_SELINV_KERNEL_H

#include <cstdint>

#include "platform/cpu.h"
#include "platform/team.h"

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

// Places lo..hi-1 (1 <= lo <= hi <= m, m = min(W, n-j)) of column j of Z, from the factor
// column held in u (its places 1..m-1; d = L(j,j)) and the columns j+1.. of Z already formed,
// which are also held by rows in R: place W-1-p of row c holds Z(c, c-p). Place l gathers
// t(l) = sum_k Z(j+l, j+k) u(k) in part[l-lo], which must hold 0, the terms added in order of
// increasing k, four k per pass over the places: Z(j+l, j+k) is read down column j+k for k <= l
// and along row j+k for k > l. Then Z(j+l, j) = -t(l) / d, stored in part, in column j and in its
// row of R (part may be the places of column j themselves). Places take the same products in the
// same order whatever lo and hi are.
template <int kL>
KERVEL_KERNEL void SelInvPlaces(std::int64_t W, std::int64_t j, std::int64_t m, std::int64_t lo,
                                std::int64_t hi, double d, double* Z, double* R, const double* u,
                                double* part) {
  // cq[l] = Z(j+l, j+k+q) for l >= k+q; rq[l] = Z(j+k+q, j+l) for l < k+q; from here on, shifted
  // by lo, so that cq[i] is place lo+i.
  auto col = [&](std::int64_t k) { return Z + (j + k) * W - k + lo; };
  auto row = [&](std::int64_t k) { return R + (j + k) * W + (W - 1 - k) + lo; };
  auto in = [&](std::int64_t l) { return lo <= l && l < hi; };
  double* t = part;  // t[i] = t(lo + i)
  const std::int64_t e = hi - lo;
  std::int64_t k = 1;
  for (; k + 3 < m; k += 4) {
    const double *c0 = col(k), *c1 = col(k + 1), *c2 = col(k + 2), *c3 = col(k + 3);
    const double *r0 = row(k), *r1 = row(k + 1), *r2 = row(k + 2), *r3 = row(k + 3);
    const double u0 = u[k], u1 = u[k + 1], u2 = u[k + 2], u3 = u[k + 3];
    AddFour<kL>(0, (k < hi ? k : hi) - lo, t, r0, r1, r2, r3, u0, u1, u2, u3);
    if (in(k)) {
      const std::int64_t i = k - lo;
      t[i] = (((t[i] + c0[i] * u0) + r1[i] * u1) + r2[i] * u2) + r3[i] * u3;
    }
    if (in(k + 1)) {
      const std::int64_t i = k + 1 - lo;
      t[i] = (((t[i] + c0[i] * u0) + c1[i] * u1) + r2[i] * u2) + r3[i] * u3;
    }
    if (in(k + 2)) {
      const std::int64_t i = k + 2 - lo;
      t[i] = (((t[i] + c0[i] * u0) + c1[i] * u1) + c2[i] * u2) + r3[i] * u3;
    }
    AddFour<kL>((k + 3 > lo ? k + 3 : lo) - lo, e, t, c0, c1, c2, c3, u0, u1, u2, u3);
  }
  for (; k < m; ++k) {
    const double* c0 = col(k);
    const double* r0 = row(k);
    const double u0 = u[k];
    for (std::int64_t i = 0; i < k - lo && i < e; ++i) t[i] = t[i] + r0[i] * u0;
    for (std::int64_t i = k > lo ? k - lo : 0; i < e; ++i) t[i] = t[i] + c0[i] * u0;
  }
  double* z = Z + j * W;
  for (std::int64_t l = lo; l < hi; ++l) {
    const double value = -t[l - lo] / d;
    z[l] = value;
    R[(j + l) * W + (W - 1 - l)] = value;
  }
}

// The diagonal of column j of Z once its other places are final: Z(j,j) = (1/d - Dot(u, Z(., j)))
// / d over places 1..m-1, stored in column j and row j of R.
KERVEL_KERNEL void SelInvDiagonal(std::int64_t W, std::int64_t j, std::int64_t m, double d,
                                  double* Z, double* R, const double* u) {
  double* t = Z + j * W;
  t[0] = (1.0 / d - Dot(m - 1, u + 1, t + 1)) / d;
  R[j * W + (W - 1)] = t[0];
}

// Column j of Z from its factor column (copied to u) and the columns j+1.. (SelInvPlaces), then
// its diagonal.
template <int kL>
KERVEL_KERNEL void SelInvColumn(std::int64_t W, std::int64_t n, std::int64_t j, double* Z,
                                double* R, double* u) {
  const std::int64_t m = W < n - j ? W : n - j;
  double* t = Z + j * W;
  const double d = t[0];
  for (std::int64_t l = 1; l < m; ++l) {
    u[l] = t[l];
    t[l] = 0.0;
  }
  SelInvPlaces<kL>(W, j, m, 1, m, d, Z, R, u, t + 1);
  SelInvDiagonal(W, j, m, d, Z, R, u);
}

// The places of a column that a member sums at a time, in a block of its own.
constexpr std::int64_t kTeamChunk = 256;

// The part of member `index` (of a team of `size`) in BandSelInv: in every column, from the last
// to the first, it copies the factor's places 1..m-1 into its own u (W doubles), and once every
// member has copied, forms an equal share of the places; member 0 then forms the diagonal. The
// members meet twice a column. Every place takes the operations of SelInvColumn.
template <int kL>
KERVEL_KERNEL void SelInvTeamPart(std::int64_t w, std::int64_t n, double* Z, double* R, double* u,
                                  TeamBarrier* meet, int index, int size) {
  const std::int64_t W = w < n ? w : n;
  std::int32_t seen = 0;
  for (std::int64_t j = n - 1; j >= 0; --j) {
    const std::int64_t m = W < n - j ? W : n - j;
    const double* t = Z + j * W;
    const double d = t[0];
    const std::int64_t lo = 1 + (m - 1) * index / size;
    const std::int64_t hi = 1 + (m - 1) * (index + 1) / size;
    for (std::int64_t l = 1; l < m; ++l) u[l] = t[l];
    TeamWait(meet, size, &seen);
    // Each member sums in a block of its own and stores its places once, so that no two members
    // write one cache line over and over.
    for (std::int64_t l0 = lo; l0 < hi; l0 += kTeamChunk) {
      const std::int64_t l1 = l0 + kTeamChunk < hi ? l0 + kTeamChunk : hi;
      alignas(64) double part[kTeamChunk];
      for (std::int64_t i = 0; i < l1 - l0; ++i) part[i] = 0.0;
      SelInvPlaces<kL>(W, j, m, l0, l1, d, Z, R, u, part);
    }
    TeamWait(meet, size, &seen);
    if (index == 0) SelInvDiagonal(W, j, m, d, Z, R, u);
  }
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
