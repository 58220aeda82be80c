// The difference penalty h*D^T*D of Whittaker-Henderson graduation and its smoothness measure.
//
// D is the (n-z) x n matrix of the difference operator of order z, optionally modified by a
// rate r: the order-z difference minus r times the order-(z-1) difference. Whatever n is, the
// band of h*D^T*D has only 2z+1 distinct rows; they are computed once as a penalty block (2z+1
// rows of z+1 doubles) and then spread over a band of any length.
#ifndef KERVEL_GRADUATION_PENALTY_H
#define KERVEL_GRADUATION_PENALTY_H

#include <cstdint>

namespace kervel {

constexpr int kMaxOrder = 4;
// Doubles of the largest penalty block: 2*4 + 1 rows of 4 + 1 places.
constexpr int kPenaltyBlockSize = (2 * kMaxOrder + 1) * (kMaxOrder + 1);

// Writes the signed binomial coefficients c(k) = (-1)^(z-k) * C(z,k), k = 0..4, of the plain
// difference operator of order z (0..4) into c. Writes nothing for any other z.
void DiffCoef(int z, double* c);

// Writes the five coefficients of the operator of order z (1..4) modified by rate into c:
// c(k) = a(k) - rate*b(k), a and b the plain rows of z and z-1; c = a when rate is zero.
void ModCoef(int z, double rate, double* c);

// Writes the penalty block of order z (1..4), scaled by h, for the operator modified by rate:
// place k of row a holds h*P(a,a+k) with P = D^T*D of the (z+1) x (2z+1) corner of D, and 0
// where a+k > 2z. Returns the number of block rows, min(2z+1, n).
int PenBlock(int z, std::int64_t n, double h, double rate, double* block);

// The block row that band row i of PenBand takes: row i at the top edge (i < z), row z for the
// interior rows, rows z+1..2z for the last z rows; for n = m (n <= 2z+1) row i itself.
inline std::int64_t PenBandSource(int z, int m, std::int64_t n, std::int64_t i) {
  if (m == n || i < z) return i;
  if (i <= n - z - 1) return z;
  return i - (n - 2 * z - 1);
}

// Assigns the first w places of band rows 0..n-1 (rows `stride` doubles apart) from the m rows
// of the block (rows w doubles apart): the top rows, then the interior row repeated, then the
// bottom rows. The other places of each band row are left as they were.
void PenBand(int z, int m, int w, std::int64_t n, std::int64_t stride, const double* block,
             double* band);

// Returns one term of the smoothness measure, (sum over k = 0..z of c(k)*u(k))^2, the products
// added in order of increasing k.
inline double SmoothTerm(int z, const double* c, const double* u) {
  double d = 0.0;
  for (int k = 0; k <= z; ++k) d += c[k] * u[k];
  return d * d;
}

// Returns the smoothness measure sum over i = 0..n-z-1 of (sum over k of c(k)*u(i+k))^2 of the
// n contiguous values u for the operator of order z modified by rate; 0 when n <= z.
double SmoothMeas(int z, std::int64_t n, double rate, const double* u);

}  // namespace kervel

#endif
