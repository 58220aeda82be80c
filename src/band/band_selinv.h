// Selected inversion of a symmetric positive-definite band matrix from its band Cholesky factor.
#ifndef KERVEL_BAND_BAND_SELINV_H
#define KERVEL_BAND_BAND_SELINV_H

#include <cstdint>

#include "platform/cpu.h"

namespace kervel {

// Overwrites the factor L of BandChol (held by columns, W = min(w, n) places each) with the
// entries of Z = A^-1 = (L L^T)^-1 inside the band, held the same way: place l of column c then
// holds Z(c+l, c). The columns are formed from the last to the first by the recurrences
//   Z(i,j) = -(1/L(j,j)) sum_{k>j} L(k,j) Z(k,i)         for j < i < j + W,
//   Z(j,j) = (1/L(j,j)) (1/L(j,j) - sum_{k>j} L(k,j) Z(k,j)),
// which only read entries of Z inside the band. R (n*W doubles) receives the same entries held
// by rows (place W-1-p of row c: Z(c, c-p)); u is scratch of W doubles. O(n W^2) operations.
void BandSelInv(std::int64_t w, std::int64_t n, double* L, double* R, double* u);

// BandSelInv on the code path given (every path stores the same doubles); the path must be one
// that this processor runs.
void BandSelInvOn(VecPath path, std::int64_t w, std::int64_t n, double* L, double* R, double* u);

// BandSelInv with the places of each column shared among a team of threads, as many as
// BandTeamSize (band.h) allows: the same doubles in L and R whatever the number of threads.
void BandSelInvTeam(int threads, std::int64_t w, std::int64_t n, double* L, double* R, double* u);

// BandSelInvTeam on the code path given, which must be one that this processor runs, by a team
// of exactly `members` threads whatever the band's width (1 or less: the calling thread alone).
void BandSelInvTeamOn(VecPath path, int members, std::int64_t w, std::int64_t n, double* L,
                      double* R, double* u);

}  // namespace kervel

#endif
