// Dense linear systems: LU factorisation with implicit (scaled) partial pivoting and the
// matching substitution, used by the exported SolvEq.
//
// An n x n matrix is stored row by row: element (i, j) at index i*n + j. Indices are formed in
// 64 bits so that i*n + j cannot wrap for any 32-bit order.
#ifndef KERVEL_DENSE_DENSE_H
#define KERVEL_DENSE_DENSE_H

#include <cstdint>

namespace kervel {

constexpr double kDenseSingular = -1.0;         // a row with no entry of magnitude above zero
constexpr double kDenseBadTrans = -9.0;         // SolvEq: trans is neither 0 nor 1
constexpr double kDenseNoMemoryPivots = -11.0;  // SolvEq: storage for the pivot list
constexpr double kDenseNoMemoryWork = -12.0;    // SolvEq: storage for the work copy
constexpr double kDenseNoMemoryCopy = -13.0;    // transposed copy, or LUDecomp's scale factors

// The value that takes the place of a pivot that is exactly zero (either sign).
constexpr double kZeroPivot = 1e-20;

// Factors the n x n matrix a in place as L*U of its row-exchanged form, column by column with
// pivots chosen by scale(i)*|a(i,j)|, scale(i) = 1/(largest |entry| of row i as passed in).
// On return a holds U on and above the diagonal and the multipliers of L (unit diagonal not
// stored) below it; piv[j] is the row exchanged with row j at step j (j itself for none).
// A pivot that is exactly zero becomes kZeroPivot without report. When every merit of a column
// is NaN the last row, n-1, is taken, as for a column whose candidates are all zero.
// Returns 0.0; -1.0 when some row has no entry of magnitude above zero; -13.0 when the n scale
// factors cannot be obtained. On a negative result a is unchanged and piv unwritten.
double LUDecomp(double* a, std::int32_t n, std::int32_t* piv);

// Solves L*U x = P b for one right-hand side with the factors and exchanges of a successful
// LUDecomp: b holds n doubles, the right-hand side on entry and the solution on return.
// Reads a and piv, writes only b.
void LUBackSub(const double* a, std::int32_t n, const std::int32_t* piv, double* b);

}  // namespace kervel

#endif
