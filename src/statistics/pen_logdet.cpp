#include <cmath>

#include "band/band.h"
#include "band/band_selinv.h"
#include "graduation/penalty.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {

// D D^T is the (n-z) x (n-z) band of width z+1 with the entries sum_k c(k) c(k+s) at distance
// s, whatever the row: D has the same coefficients c on every row. Its Cholesky factor gives the
// determinant, which is the product of the nonzero eigenvalues of the penalty D^T D.
int PenLogDet(int z, std::int64_t n, double rate, double* band, double* ldp) {
  double c[5];
  ModCoef(z, rate, c);
  const std::int64_t m = n - z, w = z + 1;
  double a[kMaxOrder + 1] = {};
  for (int d = 0; d <= z && d <= kMaxOrder; ++d) {
    double t = 0.0;
    for (int k = 0; k + d <= z; ++k) t += c[k] * c[k + d];
    a[d] = t;
  }
  double* B = band;
  double* L = band + m * w;
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t d = 0; d < w; ++d) B[i * w + d] = i + d < m ? a[d] : 0.0;
  if (BandChol(w, m, L, B) != 0) return kBandNotPositiveDefinite;
  *ldp = BandLogDet(w, m, L);
  return 0;
}

// Cyclic one-sided Jacobi (Hestenes) on the rows of D: each pair of rows p < q is rotated so
// that the two become orthogonal, the norms and the inner product recomputed at every pair, until
// a sweep finds every pair orthogonal to within 1e-15 of the product of its norms (at most 60
// sweeps). The rotations keep D D^T similar, and the squared norms of the final rows are its
// eigenvalues, each to high relative accuracy even when D D^T is badly conditioned.
void PenEigen(int z, std::int64_t n, double rate, double* rows, double* eig) {
  double c[5];
  ModCoef(z, rate, c);
  const std::int64_t m = n - z;
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t k = j - i;
      rows[i * n + j] = k >= 0 && k <= z ? c[k] : 0.0;
    }
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (std::int64_t p = 0; p + 1 < m; ++p)
      for (std::int64_t q = p + 1; q < m; ++q) {
        double* rp = rows + p * n;
        double* rq = rows + q * n;
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
          alpha += rp[j] * rp[j];
          beta += rq[j] * rq[j];
          gamma += rp[j] * rq[j];
        }
        if (!(std::fabs(gamma) > 1e-15 * std::sqrt(alpha * beta))) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double az = std::fabs(zeta);
        const double t =
            (zeta >= 0.0 ? 1.0 : -1.0) / (az > 1e150 ? az + az : az + std::sqrt(1.0 + zeta * zeta));
        const double cs = 1.0 / std::sqrt(1.0 + t * t);
        const double sn = cs * t;
        for (std::int64_t j = 0; j < n; ++j) {
          const double a = rp[j], b = rq[j];
          rp[j] = cs * a - sn * b;
          rq[j] = sn * a + cs * b;
        }
      }
    if (!rotated) break;
  }
  for (std::int64_t i = 0; i < m; ++i) {
    const double* r = rows + i * n;
    double t = 0.0;
    for (std::int64_t j = 0; j < n; ++j) t += r[j] * r[j];
    eig[i] = t;
  }
}

// One dimension: (n - z) log h + log det D D^T. Two dimensions: the eigenvalues of h Ph + v Pv
// are h a + v b over the eigenvalues a of Ph and b of Pv, horder and vorder of them zero; the
// sum of the logarithms of the nonzero ones is taken as the pairs of nonzero a and b (each row
// of pairs in order), then vorder times the nonzero h a, then horder times the nonzero v b.
double PenPseudoLogDet(const StatShape& s, const StatWork& ws, double h, double v) {
  const std::int64_t mh = s.col - s.horder;
  if (s.vorder == 0) return static_cast<double>(mh) * Ln(h) + ws.ldp;
  const std::int64_t mv = s.row - s.vorder;
  double pairs = 0.0;
  for (std::int64_t b = 0; b < mv; ++b) {
    const double vb = v * ws.ev[b];
    double t = 0.0;
    for (std::int64_t a = 0; a < mh; ++a) t = t + Ln(h * ws.eh[a] + vb);
    pairs = pairs + t;
  }
  double lh = 0.0;
  for (std::int64_t a = 0; a < mh; ++a) lh = lh + Ln(h * ws.eh[a]);
  double lv = 0.0;
  for (std::int64_t b = 0; b < mv; ++b) lv = lv + Ln(v * ws.ev[b]);
  return (pairs + static_cast<double>(s.vorder) * lh) + static_cast<double>(s.horder) * lv;
}

}  // namespace kervel
