// Banded Cholesky solver for symmetric positive-definite band matrices.
//
// Every routine stores the same doubles on every code path and for every address of every
// block, the factor's included, down to blocks that are only 8-byte aligned: an address may
// choose how fast a value is computed, never which value. Tiles, vectors and masks are laid
// over the places of a column, never over its addresses.
//
// Storage. A symmetric matrix of order n whose nonzero entries lie within w-1 places of the
// diagonal (band width w, counting the diagonal) is passed as the rows of its upper band, A,
// w doubles a row: place p of row i, at index i*w + p, holds A(i, i+p). Its factor
// A = L*L^T is held as the columns of the lower band, L, W = min(w, n) doubles a column (the
// band width clipped at the matrix; every routine calls it W): place p of column c, at index
// c*W + p, holds L(c+p, c). Row c of A and column c
// of L thus hold the same entries of the matrix, A(c+p, c) = A(c, c+p) and L(c+p, c). For n = 5
// and w = 3:
//
//        A, upper band              A, rows of 3 doubles
//     a00 a01 a02  .   .          row 0:  a00 a01 a02
//         a11 a12 a13  .          row 1:  a11 a12 a13
//             a22 a23 a24         row 2:  a22 a23 a24
//                 a33 a34         row 3:  a33 a34  *
//                     a44         row 4:  a44  *   *
//
//        L, lower band              L, columns of 3 doubles
//     l00                         column 0:  l00 l10 l20
//     l10 l11                     column 1:  l11 l21 l31
//     l20 l21 l22                 column 2:  l22 l32 l42
//      .  l31 l32 l33             column 3:  l33 l43  *
//      .   .  l42 l43 l44         column 4:  l44  *   *
//
// The places marked * lie past the end of the matrix (i + p >= n): they are never read and L's
// are never written, so neither array needs clearing.
//
// Order of operations. Every entry is the double of the row-by-row definition: the pivot
// d = A(r,r) - L(r,r-1)^2 - L(r,r-2)^2 - ..., L(r,r) = sqrt(d), and each entry below it
// L(r+p,r) = (A(r,r+p) - L(r+p,r-1) L(r,r-1) - L(r+p,r-2) L(r,r-2) - ...) / L(r,r): each sum
// starts from the entry of A and subtracts its products one at a time, in order of increasing
// distance from the diagonal; the substitutions likewise. Every code path, and every address of
// every array, gives the same doubles. Counts are 64-bit: the two-dimensional graduation
// solves row*col equations, which can exceed the 32-bit range.
//
// The widths 2 to kBandNarrowest (platform/cpu.h) take the narrow path (band_narrow.h, which also
// offers the in-place solve of a band whose rows are assembled in the solver's sweep); the diagonal
// and the wider bands the wide path (band_wide.h).
#ifndef KERVEL_BAND_BAND_H
#define KERVEL_BAND_BAND_H

#include <cstdint>

#include "kervel.h"
#include "platform/cpu.h"

namespace kervel {

// Factors the band A (n rows of w places) as L*L^T into L (n*w doubles, held as
// n columns of min(w, n) places), without solving, on the path that BandVecPath chooses for its
// width (platform/cpu.h). Returns 0, or KV_NOT_POSITIVE_DEFINITE at the first pivot that is not
// strictly positive (zero, negative or NaN); the columns from that one on are then incomplete.
int BandChol(std::int64_t w, std::int64_t n, double* L, const double* A);

// BandChol on the code path given, which must be one that this processor runs.
int BandCholOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A);

// Solves A*x = b for the band A, which is only read, with working storage of its own: the
// factor (n*w doubles), then y (n doubles), obtained in that order; a diagonal band
// (min(w, n) = 1) is factored before y is requested. Should y not be available, the
// factorisation alone decides between the two failures. Returns 0 with x written,
// KV_NO_MEMORY_SOLVER when storage cannot be obtained, or KV_NOT_POSITIVE_DEFINITE; x is
// unchanged on any nonzero result.
int BandSolv(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A);

// BandSolv on the code path given, which must be one that this processor runs.
int BandSolvOn(VecPath path, std::int64_t w, std::int64_t n, double* x, const double* b,
               const double* A);

// BandSolv for a band and right-hand side that the caller gives up: A is factored in place (row
// c of A becomes column c of L, which needs w <= n; a wider band is solved as BandSolv
// does) and b is overwritten with y, so that it makes no heap request. The same doubles as
// BandSolv in x, and in A and b those of L and y as far as the factorisation and substitution
// got. Returns 0 or KV_NOT_POSITIVE_DEFINITE (a wider band as BandSolv); x is unchanged on any
// nonzero result.
int BandSolvInPlace(std::int64_t w, std::int64_t n, double* x, double* b, double* A);

// BandSolvInPlace on the code path given, which must be one that this processor runs.
int BandSolvInPlaceOn(VecPath path, std::int64_t w, std::int64_t n, double* x, double* b,
                      double* A);

// The sweep of BandChol, with the forward substitution L*y = b formed in the same sweep into
// y (n doubles) when y is not null. L may be A itself when w <= n, and y may be b.
// Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandFactor(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
               double* y);

// BandFactor on the code path given, which must be one that this processor runs.
int BandFactorOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A,
                 const double* b, double* y);

// The narrowest band (W = min(w, n)) that a team of threads factors or inverts: below it a
// column's work is too little to share (a band 200 wide factors no faster on four threads than
// on one, a band 300 wide about twice as fast).
constexpr std::int64_t kTeamWidth = 256;

// The places of a column for each member of a team: a band 256 wide takes at most four.
constexpr std::int64_t kTeamPlaces = 64;

// The size of the team that shares a band of column width W when `threads` are allowed: 1 (the
// calling thread alone) for threads <= 1 or W < kTeamWidth, else threads, but at most one
// member for every kTeamPlaces places.
int BandTeamSize(int threads, std::int64_t W);

// BandFactor with the places of each column shared among a team of BandTeamSize threads, which
// meet once a column: the same doubles in L and y as BandFactor, and the same result, whatever
// the number of threads. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandFactorTeam(int threads, std::int64_t w, std::int64_t n, double* L, const double* A,
                   const double* b, double* y);

// BandSolvInPlace with its factorisation shared among a team of threads as BandFactorTeam
// shares it: the same doubles and result whatever the number of threads. Returns 0 or
// KV_NOT_POSITIVE_DEFINITE (a wider band as BandSolv).
int BandSolvInPlaceTeam(int threads, std::int64_t w, std::int64_t n, double* x, double* b,
                        double* A);

// BandFactorTeam on the code path given, which must be one that this processor runs, by a team
// of exactly `members` threads whatever the band's width (fewer only when the system refuses a
// thread; 1 or less: the calling thread alone).
int BandFactorTeamOn(VecPath path, int members, std::int64_t w, std::int64_t n, double* L,
                     const double* A, const double* b, double* y);

// Solves L^T*x = y with the factor L of BandChol.
void BandBackSub(std::int64_t w, std::int64_t n, double* x, const double* y, const double* L);

}  // namespace kervel

#endif
