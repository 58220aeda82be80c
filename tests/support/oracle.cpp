/*
 * Builds penalised least-squares problems as full matrices and solves them by elimination, to give
 * reference values for fits over a line or a table. Each graduation forms its difference
 * operators, turns them into penalties with Gram, adds the data weights to the diagonal and passes
 * the system to DenseSolve. The statistics are then measured from the solution with the operators
 * themselves, not with the penalty matrices. Inputs are doubles, while matrices and sums are long
 * double.
 */
#include "oracle.h"

#include <cmath>
#include <utility>

namespace kvtest {

std::vector<long double> DenseSolve(int n, Dense A, std::vector<long double> b) {
  for (int k = 0; k < n; ++k) {
    // The largest remaining entry of column k becomes the pivot, which keeps every factor f at
    // magnitude 1 or less. The matrix must be nonsingular, since the pivot is divided by without a
    // test.
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(A[i * n + k]) > std::fabs(A[p * n + k])) p = i;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(A[k * n + j], A[p * n + j]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const long double f = A[i * n + k] / A[k * n + k];
      for (int j = k; j < n; ++j) A[i * n + j] -= f * A[k * n + j];
      b[i] -= f * b[k];
    }
  }
  std::vector<long double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    long double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= A[i * n + j] * x[j];
    x[i] = s / A[i * n + i];
  }
  return x;
}

Dense DiffMatrix(int order, int n, double rate) {
  // (-1)^(order-k) C(order,k) for the operator and order-1 for the rate term, aligned at the same
  // start.
  auto binom = [](int a, int k) {
    // After step i, c holds C(a, i+1), so each division comes out whole: C(4,2) runs 1, 4, 6.
    long double c = 1;
    for (int i = 0; i < k; ++i) c = c * (a - i) / (i + 1);
    return c;
  };
  Dense D(static_cast<size_t>(n - order) * n, 0.0L);
  for (int x = 0; x < n - order; ++x)
    for (int k = 0; k <= order; ++k) {
      // For order 2 and rate 0.5 the row is 1.5, -2.5, 1: the plain 1, -2, 1 less 0.5 times -1, 1.
      // The last coefficient is 1 at any rate, because the rate term stops at order-1.
      long double c = ((order - k) % 2 ? -1 : 1) * binom(order, k);
      if (k <= order - 1) c -= rate * (((order - 1 - k) % 2 ? -1 : 1) * binom(order - 1, k));
      D[x * n + x + k] = c;
    }
  return D;
}

Dense Gram(int m, int n, const Dense& D) {
  Dense G(static_cast<size_t>(n) * n, 0.0L);
  // Adds the outer product of each row of D with itself. The zero test skips the columns outside
  // the few that a difference row fills.
  for (int t = 0; t < m; ++t)
    for (int a = 0; a < n; ++a)
      if (D[t * n + a] != 0)
        for (int b = 0; b < n; ++b) G[a * n + b] += D[t * n + a] * D[t * n + b];
  return G;
}

Graduation1D Graduate1D(int n, int order, double h, double rate, double l,
                        const std::vector<double>& raw, const std::vector<double>& weight,
                        const std::vector<double>& stdwt, const std::vector<double>& stdv) {
  const Dense D = DiffMatrix(order, n, rate);
  Dense A = Gram(n - order, n, D);
  for (auto& v : A) v *= h;
  std::vector<long double> b(n);
  for (int i = 0; i < n; ++i) {
    // With l = 0 the standard's arrays are not read, here or in the statistics, so they may then
    // be empty.
    const long double sw = l != 0 ? stdwt[i] : 0.0L, sv = l != 0 ? stdv[i] : 0.0L;
    // Half the gradient of the criterion set to zero gives this system: the weights join the
    // penalty on the diagonal, and the weighted data form the right side.
    A[i * n + i] += (1.0L - l) * weight[i] + l * sw;
    b[i] = (1.0L - l) * weight[i] * raw[i] + l * sw * sv;
  }
  Graduation1D out;
  out.grad = DenseSolve(n, A, b);
  long double fit = 0, smooth = 0, fitstd = 0;
  for (int i = 0; i < n; ++i) {
    fit += weight[i] * (out.grad[i] - raw[i]) * (out.grad[i] - raw[i]);
    if (l != 0) fitstd += stdwt[i] * (out.grad[i] - stdv[i]) * (out.grad[i] - stdv[i]);
  }
  for (int x = 0; x < n - order; ++x) {
    long double d = 0;
    for (int j = 0; j < n; ++j) d += D[x * n + j] * out.grad[j];
    smooth += d * d;
  }
  out.stat[0] = (1.0L - l) * fit + h * smooth + l * fitstd;
  out.stat[1] = fit;
  out.stat[2] = smooth;
  out.stat[3] = 0;
  out.stat[4] = fitstd;
  return out;
}

Graduation2D Graduate2D(int row, int col, int horder, int vorder, double h, double v, double hrate,
                        double vrate, double l, const std::vector<double>& raw,
                        const std::vector<double>& weight, const std::vector<double>& stdwt,
                        const std::vector<double>& stdv) {
  const int n = row * col;
  const Dense Dh = DiffMatrix(horder, col, hrate), Dv = DiffMatrix(vorder, row, vrate);
  const Dense Ph = Gram(col - horder, col, Dh), Pv = Gram(row - vorder, row, Dv);
  // Unknown (r, c) is number r*col + c: the horizontal penalty couples (r, c) with (r, c'), the
  // vertical one (r, c) with (r', c).
  Dense A(static_cast<size_t>(n) * n, 0.0L);
  for (int r = 0; r < row; ++r)
    for (int c = 0; c < col; ++c) {
      // In a table of 3 columns, cell (1, 2) is unknown 5; its horizontal partners are 3 to 5 and
      // its vertical ones 2, 5, 8 and so on.
      const int i = r * col + c;
      for (int c2 = 0; c2 < col; ++c2) A[i * n + r * col + c2] += h * Ph[c * col + c2];
      for (int r2 = 0; r2 < row; ++r2) A[i * n + r2 * col + c] += v * Pv[r * row + r2];
    }
  std::vector<long double> b(n);
  for (int i = 0; i < n; ++i) {
    const long double sw = l != 0 ? stdwt[i] : 0.0L, sv = l != 0 ? stdv[i] : 0.0L;
    A[i * n + i] += (1.0L - l) * weight[i] + l * sw;
    b[i] = (1.0L - l) * weight[i] * raw[i] + l * sw * sv;
  }
  Graduation2D out;
  out.grad = DenseSolve(n, A, b);
  const std::vector<long double>& g = out.grad;
  long double fit = 0, fitstd = 0, sh = 0, sv = 0;
  for (int i = 0; i < n; ++i) {
    fit += weight[i] * (g[i] - raw[i]) * (g[i] - raw[i]);
    if (l != 0) fitstd += stdwt[i] * (g[i] - stdv[i]) * (g[i] - stdv[i]);
  }
  for (int r = 0; r < row; ++r)
    for (int x = 0; x < col - horder; ++x) {
      long double d = 0;
      for (int c = 0; c < col; ++c) d += Dh[x * col + c] * g[r * col + c];
      sh += d * d;
    }
  for (int c = 0; c < col; ++c)
    for (int x = 0; x < row - vorder; ++x) {
      long double d = 0;
      for (int r = 0; r < row; ++r) d += Dv[x * row + r] * g[r * col + c];
      sv += d * d;
    }
  out.stat[0] = fit + h * sh + v * sv + l * fitstd;
  out.stat[1] = fit;
  out.stat[2] = sh;
  out.stat[3] = sv;
  out.stat[4] = fitstd;
  return out;
}

// The floor keeps the quotient finite when b is zero or tiny: a = 0.001, b = 0 and floor = 1 give
// 0.001.
double RelDiff(long double a, long double b, long double floor) {
  const long double scale = std::fabs(b) > floor ? std::fabs(b) : floor;
  return static_cast<double>(std::fabs(a - b) / scale);
}

}  // namespace kvtest
