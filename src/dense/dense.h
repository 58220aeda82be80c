// Dense linear systems: LU factorisation with implicit (scaled) partial pivoting, the matching
// substitution, and the solve with its residual behind the exported SolvEq. The failures are
// SolvEq's KV_SOLVEQ_ codes of kervel.h, whole numbers held as doubles: LUDecomp returns them as
// integers, LUSolv as the doubles that SolvEq returns.
//
// An n x n matrix is stored row by row: element (i, j) at index i*n + j. Indices are formed in
// 64 bits so that i*n + j cannot wrap for any 32-bit order.
#ifndef KERVEL_DENSE_DENSE_H
#define KERVEL_DENSE_DENSE_H

#include <cstdint>

#include "kervel.h"
#include "platform/cpu.h"

namespace kervel {

// The value that takes the place of a pivot that is exactly zero (either sign).
constexpr double kZeroPivot = 1e-20;

// Factors the n x n matrix a in place as L*U of its row-exchanged form, column by column with
// pivots chosen by scale(i)*|a(i,j)|, scale(i) = 1/(largest |entry| of row i as passed in).
// On return a holds U on and above the diagonal and the multipliers of L (unit diagonal not
// stored) below it; piv[j] is the row exchanged with row j at step j (j itself for none).
// A pivot that is exactly zero becomes kZeroPivot without report. When every merit of a column
// is NaN the last row, n-1, is taken, as for a column whose candidates are all zero.
// Returns 0; -1 (KV_SOLVEQ_SINGULAR) when some row has no entry of magnitude above zero; -13
// (KV_SOLVEQ_NO_MEMORY_COPY) when the n scale factors cannot be obtained. On a negative result a
// is unchanged and piv unwritten.
int LUDecomp(double* a, std::int32_t n, std::int32_t* piv);

// LUDecomp on the code path given (every path stores the same doubles), which must be one that
// this processor runs.
int LUDecompOn(VecPath path, double* a, std::int32_t n, std::int32_t* piv);

// LUDecomp of a copy: the n x n matrix sys is copied into a, row by row as the scale factors are
// formed, and a is factored; sys is only read. The scale factors are requested before anything
// is copied. Returns as LUDecomp; on a negative result the contents of a are unspecified.
int LUDecompCopy(const double* sys, double* a, std::int32_t n, std::int32_t* piv);

// Solves L*U x = P b for one right-hand side with the factors and exchanges of a successful
// LUDecomp: b holds n doubles, the right-hand side on entry and the solution on return.
// Reads a and piv, writes only b.
void LUBackSub(const double* a, std::int32_t n, const std::int32_t* piv, double* b);

// The largest |sum_j sys(i,j)*x[j] - b[i]| over the rows i of the n x n matrix sys, each sum
// starting from 0.0 and adding the products in ascending j; a residual replaces the largest only
// when strictly greater. Returns it, or NaN when some residual is NaN.
double Residual(std::int32_t n, const double* sys, const double* x, const double* b);

// Residual on the code path given (every path gives the same result), which must be one that
// this processor runs.
double ResidualOn(VecPath path, std::int32_t n, const double* sys, const double* x,
                  const double* b);

// Solves a*x = b (trans 0) or a^T*x = b (trans 1) for the n x n matrix a on private copies, a and
// b only read. Requests the pivot list (n indices), the work copy (n*n doubles), with trans 1
// the transposed copy (n*n), then LUDecomp's scale factors, and examines trans only after the
// first two. Returns the largest |(A x)[i] - b[i]| against the unfactored matrix A, NaN when
// some residual is NaN, or the first that applies of KV_SOLVEQ_NO_MEMORY_PIVOTS (also n < 0),
// KV_SOLVEQ_NO_MEMORY_WORK, KV_SOLVEQ_BAD_TRANS, KV_SOLVEQ_NO_MEMORY_COPY,
// KV_SOLVEQ_NULL_ARRAY (n > 0 and a, b or x null: before anything is read) and
// KV_SOLVEQ_SINGULAR; x holds the copy of b after LUDecomp's failures and is untouched after
// the others.
double LUSolv(std::int32_t n, const double* a, const double* b, double* x, std::int32_t trans);

}  // namespace kervel

#endif
