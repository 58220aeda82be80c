#include <cmath>
#include <cstdint>
#include <limits>

#include "dense/dense.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// Copies the system matrix sys into the work copy and b into x, factors, substitutes into x,
// releases the work copy and the pivot list, and measures the solution against sys. Returns the
// largest |sum_j sys(i,j)*x[j] - b[i]|, NaN when any of them is NaN, or the negative status of
// LUDecomp (x then holds the copy of b).
double FactorSolveCheck(std::int32_t n, const double* sys, const double* b, double* x,
                        Scratch<std::int32_t>& piv, Scratch<double>& work) {
  const std::int64_t m = n;
  double* w = work.get();
  for (std::int64_t i = 0; i < m; ++i) x[i] = b[i];

  // The copy of sys into the work copy is made within LUDecompCopy, in the same pass that reads
  // each row for its scale factor, after the request for the scale factors.
  const int status = LUDecompCopy(sys, w, n, piv.get());
  if (status != 0) return status;
  LUBackSub(w, n, piv.get(), x);
  work.reset();
  piv.reset();

  double res = 0.0;
  bool nan = false;
  auto take = [&](double s, std::int64_t i) {
    const double r = std::fabs(s - b[i]);
    if (r > res)
      res = r;
    else if (r != r)
      nan = true;
  };
  // Each row's sum runs over j in ascending order, one chain of additions; four rows at a time
  // keep four independent chains in flight.
  std::int64_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const double* r0 = sys + i * m;
    const double *r1 = r0 + m, *r2 = r1 + m, *r3 = r2 + m;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::int64_t j = 0; j < m; ++j) {
      const double xj = x[j];
      s0 += r0[j] * xj;
      s1 += r1[j] * xj;
      s2 += r2[j] * xj;
      s3 += r3[j] * xj;
    }
    take(s0, i);
    take(s1, i + 1);
    take(s2, i + 2);
    take(s3, i + 3);
  }
  for (; i < m; ++i) {
    const double* row = sys + i * m;
    double s = 0.0;
    for (std::int64_t j = 0; j < m; ++j) s += row[j] * x[j];
    take(s, i);
  }
  // A NaN residual means the solution does not satisfy the system at all; passing over it
  // would report a perfect fit.
  return nan ? std::numeric_limits<double>::quiet_NaN() : res;
}

}  // namespace

// The requests come first and trans is examined only after them. Returns the residual or a
// KV_SOLVEQ_ code (see dense.h).
double SolveDense(std::int32_t n, const double* a, const double* b, double* x, std::int32_t trans) {
  Scratch<std::int32_t> piv(n, false);
  if (!piv) return KV_SOLVEQ_NO_MEMORY_PIVOTS;
  Scratch<double> work(n, n, false);
  if (!work) return KV_SOLVEQ_NO_MEMORY_WORK;

  if (trans == 0) return FactorSolveCheck(n, a, b, x, piv, work);
  if (trans != 1) return KV_SOLVEQ_BAD_TRANS;

  Scratch<double> at(n, n, false);
  if (!at) return KV_SOLVEQ_NO_MEMORY_COPY;
  const std::int64_t m = n;
  double* t = at.get();
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < m; ++j) t[i * m + j] = a[j * m + i];
  return FactorSolveCheck(n, t, b, x, piv, work);
}

}  // namespace kervel
