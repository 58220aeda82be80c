// The dense LU factorisation and substitution written plainly from their definitions, column by
// column in Crout's order: the reference that the fast routines must match in every bit.
#ifndef KERVEL_TESTS_LITERAL_LU_H
#define KERVEL_TESTS_LITERAL_LU_H

#include <cstdint>
#include <vector>

namespace kvtest {

// Factors the n x n matrix a (row by row) in place with implicit partial pivoting and writes the
// exchanges into piv. Returns 0.0, or -1.0 for a row without an entry of magnitude above zero (a
// and piv then untouched). A column whose merits are all NaN takes its last row.
double LiteralLUDecomp(std::vector<double>& a, int n, std::vector<std::int32_t>& piv);

// Forward substitution applying the exchanges, skipping the rows before the first nonzero value,
// then back substitution with true division: b becomes the solution.
void LiteralLUBackSub(const std::vector<double>& a, int n, const std::vector<std::int32_t>& piv,
                      std::vector<double>& b);

}  // namespace kvtest

#endif
