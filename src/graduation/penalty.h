// The difference penalty h*D^T*D of Whittaker-Henderson graduation and its smoothness measure.
//
// D is the (n-order) x n matrix of the difference operator of the given order, optionally
// modified by a rate r: the difference of that order minus r times the difference of order-1.
// Whatever n is, the band of h*D^T*D has only 2*order+1 distinct rows; they are computed once as
// a penalty block (2*order+1 rows of order+1 doubles) and then spread over a band of any length.
#ifndef KERVEL_GRADUATION_PENALTY_H
#define KERVEL_GRADUATION_PENALTY_H

#include <cstdint>

namespace kervel {

constexpr int kMaxOrder = 4;
// Doubles of the largest penalty block: 2*4 + 1 rows of 4 + 1 places.
constexpr int kPenaltyBlockSize = (2 * kMaxOrder + 1) * (kMaxOrder + 1);

// Writes the signed binomial coefficients c(k) = (-1)^(order-k) * C(order,k), k = 0..4, of the
// plain difference operator of the order (0..4) into c. Writes nothing for any other order.
void DiffCoef(int order, double* c);

// Writes the five coefficients of the operator of the order (1..4) modified by rate into c:
// c(k) = a(k) - rate*b(k), a and b the plain rows of order and order-1; c = a when rate is zero.
void ModCoef(int order, double rate, double* c);

// Writes the penalty block of the order (1..4), scaled by h, for the operator modified by rate:
// place k of row a holds h*P(a,a+k) with P = D^T*D of the (order+1) x (2*order+1) corner of D,
// and 0 where a+k > 2*order. Returns the number of block rows, min(2*order+1, n).
int PenBlock(int order, std::int64_t n, double h, double rate, double* block);

// The block row that band row i of PenBand takes: row i at the top edge (i < order), row order
// for the interior rows, rows order+1..2*order for the last order rows; for n = m
// (n <= 2*order+1) row i itself.
inline std::int64_t PenBandSource(int order, int m, std::int64_t n, std::int64_t i) {
  if (m == n || i < order) return i;
  if (i <= n - order - 1) return order;
  return i - (n - 2 * order - 1);
}

// Assigns the first `places` places of band rows 0..n-1 (rows w doubles apart, w the band's
// width) from the m rows of the block (rows `places` doubles apart): the top rows, then the
// interior row repeated, then the bottom rows. The other places of each band row are left as they
// were.
void PenBand(int order, int m, int places, std::int64_t n, std::int64_t w, const double* block,
             double* band);

// The penalty of a table of row x col values stored row by row: order horder, factor h and rate
// hrate along each row (horizontal), vorder, v and vrate down each column (vertical). A vector is
// the table of one row with vorder 0, which has no vertical penalty.
struct TablePenalty {
  std::int64_t row, col;
  int horder, vorder;
  double h, v, hrate, vrate;
};

// Adds the band of h (I (x) Dh^T Dh) + v (Dv^T Dv (x) I) for the table p, and then the weights
// on its diagonal (none when weight is null), into A: row*col rows of w places (at least
// col*vorder + 1, and horder + 1), every place zero on entry. The horizontal penalty of every
// table row takes places 0..horder; the vertical band of one column, formed in V (row*(vorder + 1)
// doubles, unused for a vector), is added to the diagonal and spread at the places k*col; then
// A(j,j) + weight[j]. The order of operations of every graduation with l = 0 and of its
// statistics.
void PenTableBand(const TablePenalty& p, const double* weight, std::int64_t w, double* V,
                  double* A);

// Returns one term of the smoothness measure, (sum over k = 0..order of c(k)*u(k))^2, the
// products added in order of increasing k.
inline double SmoothTerm(int order, const double* c, const double* u) {
  double d = 0.0;
  for (int k = 0; k <= order; ++k) d += c[k] * u[k];
  return d * d;
}

// Returns the smoothness measure sum over i = 0..n-order-1 of (sum over k of c(k)*u(i+k))^2 of
// the n contiguous values u for the operator of the order modified by rate; 0 when n <= order.
double SmoothMeas(int order, std::int64_t n, double rate, const double* u);

}  // namespace kervel

#endif
