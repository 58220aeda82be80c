// Independent references for the tests: dense matrices built plainly from their definitions and
// solved by Gaussian elimination in extended precision.
#ifndef KERVEL_TESTS_ORACLE_H
#define KERVEL_TESTS_ORACLE_H

#include <cstdint>
#include <vector>

namespace kvtest {

using Dense = std::vector<long double>;  // n x n, row by row

// Solves A x = b by Gaussian elimination with partial pivoting in long double.
std::vector<long double> DenseSolve(int n, Dense A, std::vector<long double> b);

// The (n-order) x n matrix of the difference operator of order modified by rate, built from the
// binomial coefficients: row x holds c(0..order) in columns x..x+order.
Dense DiffMatrix(int order, int n, double rate);

// D^T D of an (m x n) matrix D.
Dense Gram(int m, int n, const Dense& D);

// The minimiser of (1-l) sum w (g-raw)^2 + h |D g|^2 + l sum sw (g-std)^2 and its statistics,
// all in long double: stat = {criterion, fit, smoothness, 0, fit to the standard}.
struct Graduation1D {
  std::vector<long double> grad;
  long double stat[5];
};
Graduation1D Graduate1D(int n, int order, double h, double rate, double l,
                        const std::vector<double>& raw, const std::vector<double>& weight,
                        const std::vector<double>& stdwt, const std::vector<double>& stdv);

// The minimiser of (1-l) F + h Sh + v Sv + l T over a row x col table stored row by row, from
// the dense matrix h (I (x) Dh^T Dh) + v (Dv^T Dv (x) I) + diag((1-l) weight + l stdwt) built
// element by element, all in long double: stat = {F + h Sh + v Sv + l T, F, Sh, Sv, T}.
struct Graduation2D {
  std::vector<long double> grad;
  long double stat[5];
};
Graduation2D Graduate2D(int row, int col, int horder, int vorder, double h, double v, double hrate,
                        double vrate, double l, const std::vector<double>& raw,
                        const std::vector<double>& weight, const std::vector<double>& stdwt,
                        const std::vector<double>& stdv);

// Relative difference |a - b| / max(|b|, floor).
double RelDiff(long double a, long double b, long double floor = 1e-300L);

}  // namespace kvtest

#endif
