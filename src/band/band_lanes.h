// Several narrow bands solved side by side: kN independent systems of the same order n and width
// kW, one in each lane of a vector. The factorisation of one narrow band is a chain of dependent
// operations (a square root and a division on every column) that leaves the processor idle;
// independent systems in the lanes of one vector share the chain's latency. Every lane performs
// exactly the operations of band_narrow.h's Factor and BackSubst on its own system, in the same
// order: lanes never combine, so each system's doubles are those it gets when solved alone. The
// routines are forced inline into their callers, which choose kN for their instruction set (2 in
// a 128-bit register, 4 in a 256-bit one).
//
// Each lane keeps its own storage: lane k's factor columns are stored into L[k] (columns of kW
// doubles, as band.h lays them out) and its forward substitution into y[k]. Lanes may share
// storage when they solve the same system: every lane's stores are then the same doubles, and
// each place is read before any lane stores over it.
#ifndef KERVEL_BAND_BAND_LANES_H
#define KERVEL_BAND_BAND_LANES_H

#include <cstdint>

#include "band/band_narrow.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_lanes {

// One double of each of kN systems, and a mask of kN lanes.
template <int kN>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef long long Mask __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef long long Mask __attribute__((vector_size(32)));
};

// Vectors pass by reference: no calling convention ever carries one.

// Sets r to element i of each lane's array.
template <int kN, class V>
KERVEL_KERNEL void Gather(V& r, const double* const* a, std::int64_t i) {
  if constexpr (kN == 2)
    r = V{a[0][i], a[1][i]};
  else
    r = V{a[0][i], a[1][i], a[2][i], a[3][i]};
}

// Stores each lane of v at element i of that lane's array.
template <int kN, class V>
KERVEL_KERNEL void Scatter(double* const* a, std::int64_t i, const V& v) {
  for (int k = 0; k < kN; ++k) a[k][i] = v[k];
}

// Factors kN bands of width kW (kW <= n - kW + 1) in place and solves L*y = b in the same sweep.
// assemble(c, row, b) gives row c of every lane's band, row[p] = A(c, c+p), and b(c) just before
// column c is formed from them; column c goes to L[k][c*kW + p] and y(c) to y[k][c]. The first
// and last kW-1 columns, which the band clips, are formed lane by lane by the single system's
// edge routines; the others in the lanes, each lane's earlier columns held in registers. Every
// place starts from A(c, c+p) and subtracts L(c+p, c-j)*L(c, c-j) for j = 1, 2, ..., the
// nearest column first; L(c,c) = sqrt(pivot), L(c+p, c) = sum / L(c,c); y(c) = (b(c) -
// L(c,c-1) y(c-1) - ...) / L(c,c). Returns a mask with bit k set when lane k met a pivot that is
// not strictly positive (zero, negative or NaN): that lane's later columns are meaningless, the
// other lanes' unaffected.
template <int kN, int kW, class Assemble>
KERVEL_KERNEL unsigned Factor(std::int64_t n, double* const* L, double* const* y,
                              Assemble assemble) {
  typedef typename LaneTypes<kN>::Lanes Lanes;
  typedef typename LaneTypes<kN>::Mask Mask;
  unsigned failed = 0;
  // Kept out of line: the few clipped columns must not crowd the registers of the others.
  auto edge = [&](std::int64_t c) __attribute__((noinline)) {
    Lanes row[kW], b;
    assemble(c, row, b);
    for (int k = 0; k < kN; ++k) {
      double* col = L[k] + c * kW;
      for (int p = 0; p < kW; ++p) col[p] = row[p][k];
      y[k][c] = b[k];
      if (!band_narrow::EdgeColumn<kW>(kW, n, c, L[k], L[k])) failed |= 1u << k;
      y[k][c] = band_narrow::EdgeForward<kW>(c, L[k], y[k], y[k]);
    }
  };
  std::int64_t c = 0;
  for (; c < kW - 1; ++c) edge(c);

  Lanes prev[kW - 1][kW] = {};  // prev[j-1][p] = L(c-j+p, c-j), the columns before c
  Lanes prev_y[kW - 1] = {};    // prev_y[j-1] = y(c-j)
  for (int j = 1; j < kW; ++j) {
    for (int p = 0; p < kW; ++p) Gather<kN>(prev[j - 1][p], L, (c - j) * kW + p);
    Gather<kN>(prev_y[j - 1], y, c - j);
  }
  Mask bad = {};
  for (; c + kW <= n; ++c) {
    Lanes s[kW], t;
    assemble(c, s, t);
    for (int j = 1; j < kW; ++j) {
      const Lanes f = prev[j - 1][j];  // L(c, c-j)
      for (int p = 0; p + j < kW; ++p) s[p] -= prev[j - 1][j + p] * f;
    }
    bad |= ~(s[0] > 0.0);  // all ones in the lanes whose pivot fails, NaN included
    Lanes root;
    if constexpr (kN == 2)
      root = Lanes{__builtin_sqrt(s[0][0]), __builtin_sqrt(s[0][1])};
    else
      root = Lanes{__builtin_sqrt(s[0][0]), __builtin_sqrt(s[0][1]), __builtin_sqrt(s[0][2]),
                   __builtin_sqrt(s[0][3])};
    s[0] = root;
    for (int p = 1; p < kW; ++p) s[p] = s[p] / root;
    for (int j = 1; j < kW; ++j) t -= prev[j - 1][j] * prev_y[j - 1];
    const Lanes yc = t / root;
    for (int p = 0; p < kW; ++p) Scatter<kN>(L, c * kW + p, s[p]);
    Scatter<kN>(y, c, yc);
    for (int j = kW - 2; j >= 1; --j) {
      for (int p = 0; p < kW; ++p) prev[j][p] = prev[j - 1][p];
      prev_y[j] = prev_y[j - 1];
    }
    for (int p = 0; p < kW; ++p) prev[0][p] = s[p];
    prev_y[0] = yc;
  }
  for (int k = 0; k < kN; ++k)
    if (bad[k] != 0) failed |= 1u << k;

  for (; c < n; ++c) edge(c);
  return failed;
}

// Solves L^T*x = y in every lane with the factors of Factor: x(i) = (y(i) - L(i+1,i) x(i+1) -
// ... - L(i+K,i) x(i+K)) / L(i,i), K = min(n-1-i, kW-1), nearest first; x(i) goes to x[k][i],
// which may be y[k][i] itself. The last kW-1 rows read the values of x after them back; the
// others hold them in registers.
template <int kN, int kW>
KERVEL_KERNEL void BackSubst(std::int64_t n, double* const* x, const double* const* y,
                             const double* const* L) {
  typedef typename LaneTypes<kN>::Lanes Lanes;
  std::int64_t i = n - 1;
  for (; i > n - kW; --i) {
    Lanes t = {}, place = {}, after = {}, pivot = {};
    Gather<kN>(t, y, i);
    for (std::int64_t k = 1; k <= n - 1 - i; ++k) {
      Gather<kN>(place, L, i * kW + k);
      Gather<kN>(after, x, i + k);
      t -= place * after;
    }
    Gather<kN>(pivot, L, i * kW);
    Scatter<kN>(x, i, t / pivot);
  }
  Lanes next[kW - 1] = {};  // next[k-1] = x(i+k)
  for (int k = 1; k < kW; ++k) Gather<kN>(next[k - 1], x, i + k);
  for (; i >= 0; --i) {
    Lanes t = {}, place = {}, pivot = {};
    Gather<kN>(t, y, i);
    for (int k = 1; k < kW; ++k) {
      Gather<kN>(place, L, i * kW + k);
      t -= place * next[k - 1];
    }
    Gather<kN>(pivot, L, i * kW);
    const Lanes xi = t / pivot;
    Scatter<kN>(x, i, xi);
    for (int k = kW - 2; k >= 1; --k) next[k] = next[k - 1];
    next[0] = xi;
  }
}

}  // namespace band_lanes
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
