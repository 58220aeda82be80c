#include "graduation/graduation.h"
#include "graduation/penalty.h"

namespace kervel {

namespace {

// The sums for the order kZ, known when compiled so that each term's products are unrolled.
template <int kZ>
void Sums(std::int32_t n, double l, const double* coef, const double* raw, const double* weight,
          const double* grad, const double* stdwt, const double* stdval, double* stat) {
  double fit = 0.0, smooth = 0.0, standard = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double e = grad[i] - raw[i];
    fit = e * e * weight[i] + fit;
    if (i + kZ < n) smooth += SmoothTerm(kZ, coef, grad + i);
    if (l != 0.0) {
      const double s = grad[i] - stdval[i];
      standard = s * s * stdwt[i] + standard;
    }
  }
  stat[1] = fit;
  stat[2] = smooth;
  stat[3] = 0.0;
  stat[4] = standard;
}

}  // namespace

// The three sums of the statistics in one pass, each in its own order of increasing i and held
// in a register: three independent chains of additions side by side; then the criterion
// stat[0] = ((1-l) F + h S) + l T.
void Smooth1DMeasure(std::int32_t n, std::int32_t order, double h, double rate, double l,
                     const double* raw, const double* weight, const double* grad,
                     const double* stdwt, const double* stdval, double* stat) {
  double coef[5];
  ModCoef(order, rate, coef);
  switch (order) {
    case 1:
      Sums<1>(n, l, coef, raw, weight, grad, stdwt, stdval, stat);
      break;
    case 2:
      Sums<2>(n, l, coef, raw, weight, grad, stdwt, stdval, stat);
      break;
    case 3:
      Sums<3>(n, l, coef, raw, weight, grad, stdwt, stdval, stat);
      break;
    default:
      Sums<4>(n, l, coef, raw, weight, grad, stdwt, stdval, stat);
  }
  stat[0] = ((1.0 - l) * stat[1] + h * stat[2]) + l * stat[4];
}

}  // namespace kervel
