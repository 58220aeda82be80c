#include <cstdint>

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

  return Residual(n, sys, x, b);
}

}  // namespace

// The requests come first and trans is examined only after them. Returns the residual or a
// KV_SOLVEQ_ code (see dense.h).
double LUSolv(std::int32_t n, const double* a, const double* b, double* x, std::int32_t trans) {
  Scratch<std::int32_t> piv(n, false);
  if (!piv) return KV_SOLVEQ_NO_MEMORY_PIVOTS;
  Scratch<double> work(n, n, false);
  if (!work) return KV_SOLVEQ_NO_MEMORY_WORK;

  // A null array is refused where it would first be read or written, after the requests that
  // come before any reading.
  const bool missing = n > 0 && (a == nullptr || b == nullptr || x == nullptr);
  if (trans == 0) return missing ? KV_SOLVEQ_NULL_ARRAY : FactorSolveCheck(n, a, b, x, piv, work);
  if (trans != 1) return KV_SOLVEQ_BAD_TRANS;

  Scratch<double> at(n, n, false);
  if (!at) return KV_SOLVEQ_NO_MEMORY_COPY;
  if (missing) return KV_SOLVEQ_NULL_ARRAY;
  const std::int64_t m = n;
  double* t = at.get();
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < m; ++j) t[i * m + j] = a[j * m + i];
  return FactorSolveCheck(n, t, b, x, piv, work);
}

}  // namespace kervel
