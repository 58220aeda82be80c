// Several narrow bands solved side by side: kN independent systems of the same order n and
// band width W, one in each lane of a vector. The factorisation of one narrow band is a chain of
// dependent operations (a square root and a division on every column) that leaves the processor
// idle; independent systems in the lanes of one vector share the chain's latency. Every lane
// performs exactly the operations of band_narrow.h's Factor and BackSub on its own system, in the
// same order: lanes never combine, so each system's doubles are those it gets when solved alone.
// The factorisation forms its interior columns with band_narrow.h's own routines, written once
// for a double and for lanes, and its clipped columns lane by lane with the single system's.
// The routines are forced inline into their callers, which choose kN for their instruction set (2
// in a 128-bit register, 4 in a 256-bit one, 8 in a 512-bit one: VecLanes of platform/cpu.h).
// Every routine is written once for any kN: a lane's operations do not depend on how many lanes
// run beside it.
//
// Each lane keeps its own storage: lane k's factor columns are stored into L[k] (columns of W
// doubles, as band.h lays them out) and its forward substitution into y[k]. Lanes may share
// storage when they solve the same system: every lane's stores are then the same doubles, and
// each place is read before any lane stores over it.
#ifndef KERVEL_BAND_BAND_LANES_H
#define KERVEL_BAND_BAND_LANES_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "band/band_narrow.h"
#include "platform/cpu.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_lanes {

// One double of each of kN systems is a Vec<kN>::Lanes, a mask of kN lanes a Vec<kN>::Mask
// (platform/cpu.h). Vectors pass by reference: no calling convention ever carries one.

// Sets r to element i of each lane's array, lane by lane (the lanes I).
template <class V, std::size_t... I>
KERVEL_KERNEL void GatherLanes(V& r, const double* const* a, std::int64_t i,
                               std::index_sequence<I...>) {
  r = V{a[I][i]...};
}
template <int kN, class V>
KERVEL_KERNEL void Gather(V& r, const double* const* a, std::int64_t i) {
  GatherLanes(r, a, i, std::make_index_sequence<kN>());
}

// Sets every lane of r to x itself (no arithmetic: the sign of a zero and the bits of a NaN are
// kept).
template <class V, std::size_t... I>
KERVEL_KERNEL void BroadcastLanes(V& r, double x, std::index_sequence<I...>) {
  r = V{((void)I, x)...};
}
template <int kN, class V>
KERVEL_KERNEL void Broadcast(V& r, double x) {
  BroadcastLanes(r, x, std::make_index_sequence<kN>());
}

// Sets r to the square root of each lane of x, lane by lane.
template <class V, std::size_t... I>
KERVEL_KERNEL void SqrtLanes(V& r, const V& x, std::index_sequence<I...>) {
  r = V{__builtin_sqrt(x[I])...};
}

// Stores each lane of v at element i of that lane's array.
template <int kN, class V>
KERVEL_KERNEL void Scatter(double* const* a, std::int64_t i, const V& v) {
  for (int k = 0; k < kN; ++k) a[k][i] = v[k];
}

// Factors kN bands of width W (W <= n - W + 1) in place and solves L*y = b in the same sweep.
// assemble(c, row, b) gives row c of every lane's band, row[p] = A(c, c+p), and b(c) just before
// column c is formed from them; column c goes to L[k][c*W + p] and y(c) to y[k][c]. The first
// and last W-1 columns, which the band clips, are formed lane by lane by the single system's
// edge routines; the others in the lanes, each lane's earlier columns held in registers. Every
// place starts from A(c, c+p) and subtracts L(c+p, c-j)*L(c, c-j) for j = 1, 2, ..., the
// nearest column first; L(c,c) = sqrt(pivot), L(c+p, c) = sum / L(c,c); y(c) = (b(c) -
// L(c,c-1) y(c-1) - ...) / L(c,c). Returns a mask with bit k set when lane k met a pivot that is
// not strictly positive (zero, negative or NaN): that lane's later columns are meaningless, the
// other lanes' unaffected.
template <int kN, int W, class Assemble>
KERVEL_KERNEL unsigned Factor(std::int64_t n, double* const* L, double* const* y,
                              Assemble assemble) {
  typedef typename Vec<kN>::Lanes Lanes;
  typedef typename Vec<kN>::Mask Mask;
  unsigned failed = 0;
  // Kept out of line: the few clipped columns must not crowd the registers of the others.
  auto edge = [&](std::int64_t c) __attribute__((noinline)) {
    Lanes row[W], b;
    assemble(c, row, b);
    for (int k = 0; k < kN; ++k) {
      double* col = L[k] + c * W;
      for (int p = 0; p < W; ++p) col[p] = row[p][k];
      y[k][c] = b[k];
      if (!band_narrow::EdgeColumn<W>(W, n, c, L[k], L[k])) failed |= 1u << k;
      y[k][c] = band_narrow::EdgeForward<W>(c, L[k], y[k], y[k]);
    }
  };
  std::int64_t c = 0;
  for (; c < W - 1; ++c) edge(c);

  Lanes prev[W - 1][W] = {};  // prev[j-1][p] = L(c-j+p, c-j), the columns before c
  Lanes prev_y[W - 1] = {};   // prev_y[j-1] = y(c-j)
  for (int j = 1; j < W; ++j) {
    for (int p = 0; p < W; ++p) Gather<kN>(prev[j - 1][p], L, (c - j) * W + p);
    Gather<kN>(prev_y[j - 1], y, c - j);
  }
  Mask bad = {};
  for (; c + W <= n; ++c) {
    Lanes s[W], t;
    assemble(c, s, t);
    band_narrow::InteriorUpdate<W>(s, prev);
    bad |= ~(s[0] > 0.0);  // all ones in the lanes whose pivot fails, NaN included
    Lanes root;
    SqrtLanes(root, s[0], std::make_index_sequence<kN>());
    band_narrow::InteriorFinish<W>(s, root);
    band_narrow::InteriorForward<W>(t, prev, prev_y, root);
    for (int p = 0; p < W; ++p) Scatter<kN>(L, c * W + p, s[p]);
    Scatter<kN>(y, c, t);
    band_narrow::InteriorShift<W, true>(prev, prev_y, s, t);
  }
  for (int k = 0; k < kN; ++k)
    if (bad[k] != 0) failed |= 1u << k;

  for (; c < n; ++c) edge(c);
  return failed;
}

// Solves L^T*x = y in every lane with the factors of Factor: x(i) = (y(i) - L(i+1,i) x(i+1) -
// ... - L(i+K,i) x(i+K)) / L(i,i), K = min(n-1-i, W-1), nearest first; x(i) goes to x[k][i],
// which may be y[k][i] itself. The last W-1 rows read the values of x after them back; the
// others hold them in registers.
template <int kN, int W>
KERVEL_KERNEL void BackSub(std::int64_t n, double* const* x, const double* const* y,
                           const double* const* L) {
  typedef typename Vec<kN>::Lanes Lanes;
  std::int64_t i = n - 1;
  for (; i > n - W; --i) {
    Lanes t = {}, place = {}, after = {}, pivot = {};
    Gather<kN>(t, y, i);
    for (std::int64_t k = 1; k <= n - 1 - i; ++k) {
      Gather<kN>(place, L, i * W + k);
      Gather<kN>(after, x, i + k);
      t -= place * after;
    }
    Gather<kN>(pivot, L, i * W);
    Scatter<kN>(x, i, t / pivot);
  }
  Lanes next[W - 1] = {};  // next[k-1] = x(i+k)
  for (int k = 1; k < W; ++k) Gather<kN>(next[k - 1], x, i + k);
  for (; i >= 0; --i) {
    Lanes t = {}, place = {}, pivot = {};
    Gather<kN>(t, y, i);
    for (int k = 1; k < W; ++k) {
      Gather<kN>(place, L, i * W + k);
      t -= place * next[k - 1];
    }
    Gather<kN>(pivot, L, i * W);
    const Lanes xi = t / pivot;
    Scatter<kN>(x, i, xi);
    for (int k = W - 2; k >= 1; --k) next[k] = next[k - 1];
    next[0] = xi;
  }
}

}  // namespace band_lanes
}  // namespace kervel

#undef KERVEL_KERNEL

#endif
