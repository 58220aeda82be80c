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
void LiteralBandBackSub(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L,
                        double* y);

// The selected inversion of band/band_selinv.h written plainly: overwrites the factor L of
// BandChol (held by columns, W = min(w, n) places each: place p of column c holds L(c+p, c))
// with the entries of Z = (L L^T)^-1 inside the band, held the same way, and writes them by rows
// into R (place W-1-p of row c: Z(c, c-p)). Column j, from the last to the first, with
// d = L(j,j) and u(k) = L(j+k, j): t(l) = Z(j+l, j+1) u(1) + Z(j+l, j+2) u(2) + ... added one
// at a time from 0, Z(j+l, j) = -t(l) / d, and Z(j,j) = (1/d - s) / d, where s is the dot
// product of u(1..) and Z(j+1.., j) in the library's fixed grouping: sixteen running sums s0..s15
// over the whole chunks of sixteen, the next whole chunks of four into s0..s3, then
// f_q = (s_q + s_q+4) + (s_q+8 + s_q+12) and (f0 + f1) + (f2 + f3), then the rest one at a time.
void LiteralBandSelInv(std::int64_t w, std::int64_t n, double* L, double* R);

}  // namespace kvtest

#endif
