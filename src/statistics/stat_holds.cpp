#include <cmath>

#include "kervel.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

// The share of m by which edf may pass m through rounding, and below which m - edf counts as no
// residual at all.
constexpr double kInterpolation = 1e-9;

// True when x is neither infinite nor NaN.
bool Finite(double x) {
  return x >= -1.7976931348623157e308 && x <= 1.7976931348623157e308;
}

}  // namespace

int StatPiecesHold(const StatShape& s, const StatData& d, const StatPieces& p, const double* c,
                   double dispersion, bool inverse) {
  const double m = d.m;
  if (inverse) {
    // q <= edf <= m: the penalty's null space is reproduced exactly, so edf below q is precision
    // lost in the inverse.
    const double q = s.q;
    if (!(p.edf <= m + kInterpolation * m) || !(p.edf >= q - kInterpolation * m) || !(p.edf >= 0.0))
      return KV_ILL_CONDITIONED;
    if (!(m - p.edf > kInterpolation * m)) return KV_NO_DISPERSION;
  }
  if (d.family == kGaussian && d.disp == 0.0 && !(p.fit > 0.0)) return KV_NO_DISPERSION;
  if (!Finite(p.fit) || !(p.fit >= 0.0)) return KV_ILL_CONDITIONED;
  if (!Finite(p.logdet_a) || !Finite(p.logdet_pen) || !Finite(c[0])) return KV_ILL_CONDITIONED;
  if (inverse) {
    for (int k = 1; k < 4; ++k)
      if (!Finite(c[k])) return KV_ILL_CONDITIONED;
    if (!(dispersion > 0.0) || !Finite(dispersion)) return KV_ILL_CONDITIONED;
  }
  return KV_OK;
}

double StatStandardError(double dispersion, double dinv) {
  const double product = dispersion * dinv;
  if (product >= 2.2250738585072014e-308 && product <= 1.7976931348623157e308)
    return std::sqrt(product);
  return std::sqrt(dispersion) * std::sqrt(dinv);
}

int StatValuesHold(const StatShape& s, const StatWork& ws, double dispersion) {
  for (std::int64_t j = 0; j < s.n; ++j) {
    const double z = ws.L[j * s.w];
    if (!Finite(ws.x[j]) || !(z > 0.0) || !Finite(z)) return KV_ILL_CONDITIONED;
    const double se = StatStandardError(dispersion, z);
    if (!(se > 0.0) || !Finite(se)) return KV_ILL_CONDITIONED;
  }
  return KV_OK;
}

}  // namespace kervel
