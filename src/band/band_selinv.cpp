#include "band/band_selinv.h"

namespace kervel {
namespace {

// Four doubles at any 8-byte boundary; on a target without 256-bit registers the compiler splits
// each operation into halves, which gives the same doubles.
typedef double SV4 __attribute__((vector_size(32), aligned(8), may_alias));
#define KERVEL_SV4(p) (*reinterpret_cast<SV4*>(p))
#define KERVEL_CSV4(p) (*reinterpret_cast<const SV4*>(p))

// The dot product sum_{p=0}^{len-1} a[p] b[p] in a fixed grouping: sixteen lanes (four vectors)
// over the whole chunks of sixteen, ascending; then vectors of four into the first; the lanes
// added as the vector (v0 + v1) + (v2 + v3) and then ((s0 + s1) + (s2 + s3)); then the rest one
// by one.
inline __attribute__((always_inline)) double Dot(std::int64_t len, const double* a,
                                                 const double* b) {
  SV4 v0 = {0.0, 0.0, 0.0, 0.0}, v1 = v0, v2 = v0, v3 = v0;
  std::int64_t p = 0;
  for (; p + 16 <= len; p += 16) {
    v0 = v0 + KERVEL_CSV4(a + p) * KERVEL_CSV4(b + p);
    v1 = v1 + KERVEL_CSV4(a + p + 4) * KERVEL_CSV4(b + p + 4);
    v2 = v2 + KERVEL_CSV4(a + p + 8) * KERVEL_CSV4(b + p + 8);
    v3 = v3 + KERVEL_CSV4(a + p + 12) * KERVEL_CSV4(b + p + 12);
  }
  for (; p + 4 <= len; p += 4) v0 = v0 + KERVEL_CSV4(a + p) * KERVEL_CSV4(b + p);
  const SV4 v = (v0 + v1) + (v2 + v3);
  double s = (v[0] + v[1]) + (v[2] + v[3]);
  for (; p < len; ++p) s = s + a[p] * b[p];
  return s;
}

// Column j of Z from its factor column (copied to u) and the columns j+1.. of Z already formed,
// which are also held by rows in R: place W-1-p of row c holds Z(c, c-p). Place l of the column
// gathers t(l) = sum_k Z(j+l, j+k) u(k), the terms added in order of increasing k, four k per
// pass over the places: Z(j+l, j+k) is read down column j+k for k <= l and along row j+k for
// k > l. Then Z(j+l, j) = -t(l) / L(j,j), Z(j,j) = (1/L(j,j) - Dot(u, Z(., j))) / L(j,j), and the
// column is copied into its rows of R.
inline __attribute__((always_inline)) void SelInvColumn(std::int64_t W, std::int64_t n,
                                                        std::int64_t j, double* Z, double* R,
                                                        double* u) {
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
    std::int64_t l = 1;
    for (; l + 4 <= k; l += 4)
      KERVEL_SV4(t + l) =
          (((KERVEL_CSV4(t + l) + KERVEL_CSV4(r0 + l) * u0) + KERVEL_CSV4(r1 + l) * u1) +
           KERVEL_CSV4(r2 + l) * u2) +
          KERVEL_CSV4(r3 + l) * u3;
    for (; l < k; ++l) t[l] = (((t[l] + r0[l] * u0) + r1[l] * u1) + r2[l] * u2) + r3[l] * u3;
    t[k] = (((t[k] + c0[k] * u0) + r1[k] * u1) + r2[k] * u2) + r3[k] * u3;
    t[k + 1] = (((t[k + 1] + c0[k + 1] * u0) + c1[k + 1] * u1) + r2[k + 1] * u2) + r3[k + 1] * u3;
    t[k + 2] = (((t[k + 2] + c0[k + 2] * u0) + c1[k + 2] * u1) + c2[k + 2] * u2) + r3[k + 2] * u3;
    l = k + 3;
    for (; l + 4 <= m; l += 4)
      KERVEL_SV4(t + l) =
          (((KERVEL_CSV4(t + l) + KERVEL_CSV4(c0 + l) * u0) + KERVEL_CSV4(c1 + l) * u1) +
           KERVEL_CSV4(c2 + l) * u2) +
          KERVEL_CSV4(c3 + l) * u3;
    for (; l < m; ++l) t[l] = (((t[l] + c0[l] * u0) + c1[l] * u1) + c2[l] * u2) + c3[l] * u3;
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

inline __attribute__((always_inline)) void SelInv(std::int64_t w, std::int64_t n, double* L,
                                                  double* R, double* u) {
  const std::int64_t W = w < n ? w : n;
  for (std::int64_t j = n - 1; j >= 0; --j) SelInvColumn(W, n, j, L, R, u);
}

void SelInvBase(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  SelInv(w, n, L, R, u);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void SelInvAvx2(std::int64_t w, std::int64_t n, double* L,
                                                double* R, double* u) {
  SelInv(w, n, L, R, u);
}
#endif

}  // namespace

// Runs on the given path; a path the build cannot offer falls back to the baseline.
void BandSelInvOn(VecPath path, std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) return SelInvAvx2(w, n, L, R, u);
#endif
  (void)path;
  SelInvBase(w, n, L, R, u);
}

void BandSelInv(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  BandSelInvOn(BestVecPath(), w, n, L, R, u);
}

}  // namespace kervel
