#include "literal_lu.h"

#include <cmath>

namespace kvtest {

// Scale factors 1/max|a(i,j)|; then for each column j: the upper part a(i,j), i < j, then the
// lower part with the pivot search (merit >= best, NaN passed over), the whole-row exchange and
// the scale factor of row j given to row p, the zero pivot replaced by 1e-20, and the
// multipliers formed with the reciprocal. Every sum in ascending order of the inner index.
double LiteralLUDecomp(std::vector<double>& a, int n, std::vector<std::int32_t>& piv) {
  auto A = [&a, n](int i, int j) -> double& {
    return a[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
  };
  std::vector<double> scale(n);
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j)
      if (std::fabs(A(i, j)) > big) big = std::fabs(A(i, j));
    if (big == 0.0) return -1.0;
    scale[i] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double s = A(i, j);
      for (int k = 0; k < i; ++k) s = s - A(i, k) * A(k, j);
      A(i, j) = s;
    }
    double best = 0.0;
    int p = n - 1;
    for (int i = j; i < n; ++i) {
      double s = A(i, j);
      for (int k = 0; k < j; ++k) s = s - A(i, k) * A(k, j);
      A(i, j) = s;
      const double merit = scale[i] * std::fabs(s);
      if (merit >= best) {
        best = merit;
        p = i;
      }
    }
    if (p != j) {
      for (int k = 0; k < n; ++k) {
        const double t = A(p, k);
        A(p, k) = A(j, k);
        A(j, k) = t;
      }
      scale[p] = scale[j];
    }
    piv[j] = p;
    if (A(j, j) == 0.0) A(j, j) = 1e-20;
    if (j < n - 1) {
      const double r = 1.0 / A(j, j);
      for (int i = j + 1; i < n; ++i) A(i, j) = A(i, j) * r;
    }
  }
  return 0.0;
}

void LiteralLUBackSub(const std::vector<double>& a, int n, const std::vector<std::int32_t>& piv,
                      std::vector<double>& b) {
  auto A = [&a, n](int i, int j) {
    return a[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
  };
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const int p = piv[i];
    double t = b[p];
    b[p] = b[i];
    if (first >= 0) {
      for (int k = first; k < i; ++k) t = t - A(i, k) * b[k];
    } else if (t != 0.0) {
      first = i;
    }
    b[i] = t;
  }
  for (int i = n - 1; i >= 0; --i) {
    double t = b[i];
    for (int k = i + 1; k < n; ++k) t = t - A(i, k) * b[k];
    b[i] = t / A(i, i);
  }
}

}  // namespace kvtest
