// Banded Cholesky solver for symmetric positive-definite band matrices.
//
// Every routine stores the same doubles on every code path and for every address of every
// block, the factor's included, down to blocks that are only 8-byte aligned: an address may
// choose how fast a value is computed, never which value. Tiles, vectors and masks are laid
// over the places of a column, never over its addresses.
//
// A BandMatrix of n rows and band width w (counting the diagonal) stores row i as
// A(i,i), A(i,i+1), ..., A(i,i+w-1): place k of row i at index i*w + k. Places past the end of
// the matrix (i + k >= n) are never read. Counts are 64-bit: the two-dimensional graduation
// solves row*col equations, which can exceed the 32-bit range.
#ifndef KERVEL_BAND_BAND_H
#define KERVEL_BAND_BAND_H

#include <cstdint>

#include "platform/cpu.h"

namespace kervel {

constexpr int kBandNoMemory = -4;              // working storage of the solver exhausted
constexpr int kBandNotPositiveDefinite = -21;  // a pivot that is not positive

// Factors the band matrix A (n rows of w places) as L*L^T into the storage L of n*w doubles,
// held by columns: with W = min(w, n), place l of column c, at index c*W + l, holds L(c+l, c)
// for l < min(W, n-c). Every entry is the double of the row-by-row definition: each sum starts
// from the entry of A and subtracts its products in order of increasing distance from the
// diagonal. Returns 0, or -21 at the first pivot that is not strictly positive (zero, negative
// or NaN); L is then incomplete.
int BandChol(std::int64_t w, std::int64_t n, double* L, const double* A);

// BandChol on the code path given (every path stores the same doubles). The path must be one
// that this processor runs.
int BandCholOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A);

// BandCholOn with the forward substitution L*y = b formed in the same sweep into y (n doubles):
// the same doubles as BandChol and then the first pass of BandSubst. Returns 0 or -21.
int BandCholForwardOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A,
                      const double* b, double* y);

// The second pass of BandSubst alone: solves L^T*x = y with the factor L of BandChol.
void BandBackSubst(std::int64_t w, std::int64_t n, double* x, const double* y, const double* L);

// Solves L*y = b, then L^T*x = y, with the factor L of BandChol. Returns 0, or -4 when the
// storage for y cannot be obtained (x then unchanged).
int BandSubst(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L);

// Solves A*x = b for the band matrix A, which is only read. Returns 0 with x written, -4 when
// working storage cannot be obtained, or -21 when A is not positive definite; x is unchanged on
// any nonzero result.
int BandSolv(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A);

// BandSolv on the code path given, which must be one that this processor runs.
int BandSolvOn(VecPath path, std::int64_t w, std::int64_t n, double* x, const double* b,
               const double* A);

// The widest band (min(w, n)) that BandSolvNarrow takes.
constexpr std::int64_t kBandNarrowest = 5;

// Solves A*x = b for a band with 2 <= min(w, n) <= kBandNarrowest, factoring into L (n*w
// doubles) and substituting forward into y (n doubles) in one sweep; the same doubles as
// BandChol and BandSubst. Returns 0 with x written, or -21 with x unchanged.
int BandSolvNarrow(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A,
                   double* L, double* y);

}  // namespace kervel

#endif
