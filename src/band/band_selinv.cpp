#include "band/band_selinv.h"

#include "statistics/stat_math.h"

namespace kervel {
namespace {

// Four doubles at any 8-byte boundary; on a target without 256-bit registers the compiler splits
// each operation into halves, which gives the same doubles.
typedef double SV4 __attribute__((vector_size(32), aligned(8), may_alias));
#define KERVEL_SV4(p) (*reinterpret_cast<SV4*>(p))
#define KERVEL_CSV4(p) (*reinterpret_cast<const SV4*>(p))

// Column j of Z from its factor column (copied to u) and the columns j+1.. of Z already formed.
// Place l of the column first gathers t(l) = sum_k Z(j+l, j+k) u(k): for k = 1, 2, ... in turn,
// the places l >= k take Z(j+l, j+k) u(k) (column j+k, read down), then place k takes the sum of
// Z(j+k+p, j+k) u(k+p) over p >= 1, formed in four lanes p = 1+4q+i (ascending q), added as
// ((lane 0 + lane 1) + (lane 2 + lane 3)) and then the remaining places one by one.
inline __attribute__((always_inline)) void SelInvColumn(std::int64_t W, std::int64_t n,
                                                        std::int64_t j, double* Z, double* u) {
  const std::int64_t m = W < n - j ? W : n - j;
  double* zj = Z + j * W;
  const double d = zj[0];
  for (std::int64_t l = 1; l < m; ++l) {
    u[l] = zj[l];
    zj[l] = 0.0;
  }
  for (std::int64_t k = 1; k < m; ++k) {
    const double* zc = Z + (j + k) * W;  // zc[p] = Z(j+k+p, j+k)
    const double uk = u[k];
    const std::int64_t M = m - 1 - k;  // places p = 1..M below the diagonal of column j+k
    double* t = zj + k;                // t[p] = t(k+p)
    std::int64_t p = 0;
    for (; p + 4 <= M + 1; p += 4)
      KERVEL_SV4(t + p) = KERVEL_CSV4(t + p) + KERVEL_CSV4(zc + p) * uk;
    for (; p <= M; ++p) t[p] = t[p] + zc[p] * uk;
    SV4 acc = {0.0, 0.0, 0.0, 0.0};
    const double* uu = u + k;  // uu[p] = u(k+p)
    p = 1;
    for (; p + 4 <= M + 1; p += 4) acc = acc + KERVEL_CSV4(zc + p) * KERVEL_CSV4(uu + p);
    double s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; p <= M; ++p) s = s + zc[p] * uu[p];
    t[0] = t[0] + s;
  }
  double s = 0.0;
  for (std::int64_t l = 1; l < m; ++l) {
    zj[l] = -zj[l] / d;
    s = s + u[l] * zj[l];
  }
  zj[0] = (1.0 / d - s) / d;
}

inline __attribute__((always_inline)) void SelInv(std::int64_t w, std::int64_t n, double* L,
                                                  double* u) {
  const std::int64_t W = w < n ? w : n;
  for (std::int64_t j = n - 1; j >= 0; --j) SelInvColumn(W, n, j, L, u);
}

void SelInvBase(std::int64_t w, std::int64_t n, double* L, double* u) {
  SelInv(w, n, L, u);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void SelInvAvx2(std::int64_t w, std::int64_t n, double* L,
                                                double* u) {
  SelInv(w, n, L, u);
}
#endif

}  // namespace

double BandLogDet(std::int64_t w, std::int64_t n, const double* L) {
  const std::int64_t W = w < n ? w : n;
  double s = 0.0;
  for (std::int64_t c = 0; c < n; ++c) s = s + Ln(L[c * W]);
  return 2.0 * s;
}

// Runs on the given path; a path the build cannot offer falls back to the baseline.
void BandSelInvOn(VecPath path, std::int64_t w, std::int64_t n, double* L, double* u) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) return SelInvAvx2(w, n, L, u);
#endif
  (void)path;
  SelInvBase(w, n, L, u);
}

void BandSelInv(std::int64_t w, std::int64_t n, double* L, double* u) {
  BandSelInvOn(BestVecPath(), w, n, L, u);
}

}  // namespace kervel
