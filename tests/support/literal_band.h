// The banded Cholesky solver written plainly from its definition, row by row: the reference
// that the fast solver must match in every bit.
#ifndef KERVEL_TESTS_LITERAL_BAND_H
#define KERVEL_TESTS_LITERAL_BAND_H

#include <cstdint>

namespace kvtest {

// Factors the band A (n rows of w places, place k of row i holding A(i,i+k)) into L, held row by
// row looking back from the diagonal: place k of row i holds L(i,i-k). Returns 0, or -21 at the
// first pivot that is not strictly positive, with *failed_row set to that row (rows before it
// are complete).
int LiteralBandChol(std::int64_t w, std::int64_t n, double* L, const double* A,
                    std::int64_t* failed_row);

// Forward substitution L y = b, then back substitution L^T x = y, with the factor of
// LiteralBandChol; y is n doubles of the caller's.
void LiteralBandSubst(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L,
                      double* y);

}  // namespace kvtest

#endif
