// The wide-band path: the diagonal band and bands wider than kBandNarrowest, among them the
// bands of the two-dimensional graduation (width col*vorder + 1). The routines are forced inline
// so that each code path's entry function in band_chol.cpp compiles them for its own
// instruction set.
//
// Column c of L is formed from row c of A (band.h draws both) by subtracting the products of the
// columns before it, c-1, c-2, ..., the nearest first, exactly as band.h orders each sum. L may
// be A itself: each place of row c is read before the same place of column c is stored, and no
// later column reads row c. The vectors run across independent places of one column; no sum is ever
// split or regrouped. Tiles and vectors start at places fixed by the column alone, never by an
// address: an address may choose how fast a value is computed, never which value.
#ifndef KERVEL_BAND_BAND_WIDE_H
#define KERVEL_BAND_BAND_WIDE_H

#include <cmath>
#include <cstdint>

#include "kervel.h"
#include "platform/cpu.h"
#include "platform/team.h"

#define KERVEL_KERNEL inline __attribute__((always_inline))

namespace kervel {
namespace band_wide {

// The columns formed one at a time take vectors of four places on every path (platform/cpu.h);
// the tiles of the groups, vectors of kL.
typedef Vec<4>::At V4;
#define KERVEL_V4(p) KERVEL_VEC_AT(V4, p)
#define KERVEL_CV4(p) KERVEL_CVEC_AT(V4, p)

// ---------------------------------------------------------------------------------------------
// One column at a time

// Subtracts from places lo..hi-1 of column c, held in part (part[i] is place lo+i), the
// products of the columns before it, nearest first: place p takes L(c+p, c-j)*L(c, c-j) for
// j = 1, 2, ... while p + j < W. With kChains it also subtracts, in the same order, the pivot's
// products L(c, c-j)^2 from *pivot and, when y is not null, the forward substitution's
// L(c, c-j)*y(c-j) from *forward: two chains of dependent subtractions that run beside the
// places' work instead of after it.
template <bool kChains = false>
KERVEL_KERNEL void ColumnUpdate(std::int64_t W, std::int64_t c, std::int64_t lo, std::int64_t hi,
                                double* part, const double* L, double* pivot = nullptr,
                                double* forward = nullptr, const double* y = nullptr) {
  const std::int64_t before = c < W - 1 ? c : W - 1;
  std::int64_t j = 1;
  // Four previous columns at a time: place p takes the products j, j+1, j+2, j+3 in that
  // order, each only while it lies inside the band.
  for (; j + 3 <= before; j += 4) {
    const double* p0 = L + (c - j) * W + j;  // p0[p] = L(c+p, c-j); p0[0] = L(c, c-j)
    const double* p1 = L + (c - j - 1) * W + j + 1;
    const double* p2 = L + (c - j - 2) * W + j + 2;
    const double* p3 = L + (c - j - 3) * W + j + 3;
    const double f0 = p0[0], f1 = p1[0], f2 = p2[0], f3 = p3[0];
    if (kChains) {
      double d = *pivot;
      d -= f0 * f0;
      d -= f1 * f1;
      d -= f2 * f2;
      d -= f3 * f3;
      *pivot = d;
      if (y != nullptr) {
        double t = *forward;
        t -= f0 * y[c - j];
        t -= f1 * y[c - j - 1];
        t -= f2 * y[c - j - 2];
        t -= f3 * y[c - j - 3];
        *forward = t;
      }
    }
    p0 += lo;  // from here on p0[i] = L(c+lo+i, c-j), and so on
    p1 += lo;
    p2 += lo;
    p3 += lo;
    std::int64_t all = W - j - 3;  // places with all four products
    if (all > hi) all = hi;
    all -= lo;
    std::int64_t i = 0;
    for (; i + 8 <= all; i += 8) {
      V4 u = KERVEL_CV4(part + i), v = KERVEL_CV4(part + i + 4);
      u = u - KERVEL_CV4(p0 + i) * f0;
      v = v - KERVEL_CV4(p0 + i + 4) * f0;
      u = u - KERVEL_CV4(p1 + i) * f1;
      v = v - KERVEL_CV4(p1 + i + 4) * f1;
      u = u - KERVEL_CV4(p2 + i) * f2;
      v = v - KERVEL_CV4(p2 + i + 4) * f2;
      u = u - KERVEL_CV4(p3 + i) * f3;
      v = v - KERVEL_CV4(p3 + i + 4) * f3;
      KERVEL_V4(part + i) = u;
      KERVEL_V4(part + i + 4) = v;
    }
    for (; i + 4 <= all; i += 4) {
      V4 u = KERVEL_CV4(part + i);
      u = u - KERVEL_CV4(p0 + i) * f0;
      u = u - KERVEL_CV4(p1 + i) * f1;
      u = u - KERVEL_CV4(p2 + i) * f2;
      u = u - KERVEL_CV4(p3 + i) * f3;
      KERVEL_V4(part + i) = u;
    }
    for (; i < all; ++i) {
      double t = part[i];
      t -= p0[i] * f0;
      t -= p1[i] * f1;
      t -= p2[i] * f2;
      t -= p3[i] * f3;
      part[i] = t;
    }
    std::int64_t end = W - j;  // places with at least the first product
    if (end > hi) end = hi;
    end -= lo;
    for (; i < end; ++i) {
      double t = part[i];
      t -= p0[i] * f0;
      if (lo + i + j + 1 <= W - 1) t -= p1[i] * f1;
      if (lo + i + j + 2 <= W - 1) t -= p2[i] * f2;
      part[i] = t;
    }
  }
  for (; j <= before; ++j) {
    const double* p0 = L + (c - j) * W + j;
    const double f0 = p0[0];
    if (kChains) {
      *pivot -= f0 * f0;
      if (y != nullptr) *forward -= f0 * y[c - j];
    }
    p0 += lo;
    std::int64_t end = W - j;
    if (end > hi) end = hi;
    end -= lo;
    std::int64_t i = 0;
    for (; i + 4 <= end; i += 4)
      KERVEL_V4(part + i) = KERVEL_CV4(part + i) - KERVEL_CV4(p0 + i) * f0;
    for (; i < end; ++i) part[i] -= p0[i] * f0;
  }
}

// Finishes a column after its update: the pivot col[0] must be strictly positive (zero,
// negative and NaN fail); L(c,c) = sqrt(pivot) and L(c+p, c) = col[p] / L(c,c), a true division
// by the stored root. Returns false at a pivot that fails.
KERVEL_KERNEL bool ColumnFinish(std::int64_t places, double* col) {
  const double d = col[0];
  if (!(d > 0.0)) return false;
  const double root = std::sqrt(d);
  col[0] = root;
  std::int64_t p = 1;
  for (; p + 4 <= places; p += 4) KERVEL_V4(col + p) = KERVEL_CV4(col + p) / root;
  for (; p < places; ++p) col[p] = col[p] / root;
  return true;
}

// Row c of the forward substitution: y(c) = (b(c) - L(c,c-1) y(c-1) - L(c,c-2) y(c-2) - ...)
// / L(c,c), L(c, c-j) being place j of column c-j, nearest first.
KERVEL_KERNEL double ForwardRow(std::int64_t W, std::int64_t c, const double* L, const double* b,
                                const double* y) {
  const std::int64_t before = c < W - 1 ? c : W - 1;
  double t = b[c];
  for (std::int64_t j = 1; j <= before; ++j) t -= L[(c - j) * W + j] * y[c - j];
  return t / L[c * W];
}

// Forms columns c0..c1-1 of the factor of A, each followed, when y is not null, by its row of
// the forward substitution L*y = b. Returns 0, or KV_NOT_POSITIVE_DEFINITE at the first
// column whose pivot is not strictly positive.
KERVEL_KERNEL int FactorColumns(std::int64_t w, std::int64_t n, std::int64_t W, std::int64_t c0,
                                std::int64_t c1, double* L, const double* A, const double* b,
                                double* y) {
  for (std::int64_t c = c0; c < c1; ++c) {
    const std::int64_t places = n - c < W ? n - c : W;
    double* col = L + c * W;
    const double* row = A + c * w;
    if (col != row)  // not factoring in place
      for (std::int64_t p = 0; p < places; ++p) col[p] = row[p];
    ColumnUpdate(W, c, 0, places, col, L);
    if (!ColumnFinish(places, col)) return KV_NOT_POSITIVE_DEFINITE;
    if (y != nullptr) y[c] = ForwardRow(W, c, L, b, y);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// A team of threads: each column's places shared out among the members

// The places of a column that a member forms at a time, in a block of its own.
constexpr std::int64_t kTeamChunk = 256;

// The first place of member `index` of a team of `size` (index = size gives W): the places are
// split so that each member subtracts about as many products, place p taking W-1-p of them in an
// interior column. Member 0 always holds place 0, the pivot.
KERVEL_KERNEL std::int64_t TeamFirstPlace(std::int64_t W, int index, int size) {
  if (index <= 0) return 0;
  if (index >= size) return W;
  const double share = static_cast<double>(index) / size;
  std::int64_t p = static_cast<std::int64_t>(W * (1.0 - std::sqrt(1.0 - share)));
  p -= p % 4;
  return p < 1 ? 1 : p;
}

// The part of member `index` (of `size`) in factoring A into L and, when y is not null, solving
// L*y = b in the same sweep: in every column, its share of the places (TeamFirstPlace), each
// formed from the row of A in a block of the member's own by the update and the division of
// FactorColumns, and stored once. Every member forms the pivot beside its update, from the
// diagonal entry it read before the team's last meeting, so that every member stops at the same
// failing column; member 0 stores the root and forms y(c) the same way. The members meet once a
// column, after which every place of it is final. Returns 0, or KV_NOT_POSITIVE_DEFINITE at the
// first pivot that is not strictly positive (that column and the later ones are then incomplete).
KERVEL_KERNEL int FactorTeamPart(std::int64_t w, std::int64_t n, double* L, const double* A,
                                 const double* b, double* y, TeamBarrier* meet, int index,
                                 int size) {
  const std::int64_t W = w < n ? w : n;
  const std::int64_t first = TeamFirstPlace(W, index, size);
  const std::int64_t end = TeamFirstPlace(W, index + 1, size);
  std::int32_t seen = 0;
  double diag = A[0];
  TeamWait(meet, size, &seen);
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int64_t places = n - c < W ? n - c : W;
    const std::int64_t lo = first < places ? first : places;
    const std::int64_t hi = end < places ? end : places;
    double* col = L + c * W;
    const double* row = A + c * w;
    // Every member forms the pivot (and member 0 the forward substitution's sum) beside the
    // update of its first block of places; each forms its places in a block of its own and
    // stores them once, so that no two members write one cache line over and over.
    double d = diag, forward = index == 0 && y != nullptr ? b[c] : 0.0, root = 0.0;
    const double* const ys = index == 0 ? y : nullptr;
    std::int64_t p0 = lo > 1 ? lo : 1;
    do {
      const std::int64_t p1 = p0 + kTeamChunk < hi ? p0 + kTeamChunk : hi > p0 ? hi : p0;
      alignas(64) double part[kTeamChunk];
      for (std::int64_t p = p0; p < p1; ++p) part[p - p0] = row[p];
      if (root == 0.0) {
        ColumnUpdate<true>(W, c, p0, p1, part, L, &d, &forward, ys);
        if (!(d > 0.0)) return KV_NOT_POSITIVE_DEFINITE;
        root = std::sqrt(d);
      } else {
        ColumnUpdate(W, c, p0, p1, part, L);
      }
      std::int64_t i = 0;
      for (; i + 4 <= p1 - p0; i += 4) KERVEL_V4(part + i) = KERVEL_CV4(part + i) / root;
      for (; i < p1 - p0; ++i) part[i] = part[i] / root;
      for (std::int64_t p = p0; p < p1; ++p) col[p] = part[p - p0];
      p0 = p1;
    } while (p0 < hi);
    if (lo == 0) col[0] = root;
    if (ys != nullptr) y[c] = forward / root;
    if (c + 1 < n) diag = A[(c + 1) * w];  // row c+1 is not yet column c+1
    TeamWait(meet, size, &seen);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Tiles: vectors of kL places of one column (4 on the baseline and AVX2, 8 on AVX-512)

// Lane masks: the first kL places of row k keep the first k of kL lanes (k <= kL <= 8).
alignas(64) constexpr long long kKeepLanes[9][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},        {-1, 0, 0, 0, 0, 0, 0, 0},
    {-1, -1, 0, 0, 0, 0, 0, 0},      {-1, -1, -1, 0, 0, 0, 0, 0},
    {-1, -1, -1, -1, 0, 0, 0, 0},    {-1, -1, -1, -1, -1, 0, 0, 0},
    {-1, -1, -1, -1, -1, -1, 0, 0},  {-1, -1, -1, -1, -1, -1, -1, 0},
    {-1, -1, -1, -1, -1, -1, -1, -1}};

// acc -= prev*f in the lanes i <= lim; the other lanes subtract +0, which leaves every value as
// it was, an infinity and -0 included (a NaN stays a NaN). With no lane kept nothing is done.
template <int kL>
KERVEL_KERNEL void MaskedUpdate(typename Vec<kL>::At& acc, const double* prev, double f,
                                std::int64_t lim) {
  typedef typename Vec<kL>::At V;
  typedef typename Vec<kL>::AtMask M;
  if (lim >= kL - 1) {
    acc = acc - KERVEL_CVEC_AT(V, prev) * f;
  } else if (lim >= 0) {
    const V prod = KERVEL_CVEC_AT(V, prev) * f;
    acc = acc - (V)((M)prod & KERVEL_CVEC_AT(M, kKeepLanes[lim + 1]));
  }
}

// Stores the places first..last of a column that a tile of TV vectors of kL lanes holds (lane i
// is place `first_lane` + i), each divided by root, except place 0, which receives root itself.
template <int kL, int TV>
KERVEL_KERNEL void StoreTile(const typename Vec<kL>::At* acc, std::int64_t first_lane,
                             std::int64_t last, double root, double* col) {
  typedef typename Vec<kL>::At V;
  if (first_lane >= 1 && first_lane + kL * TV - 1 <= last) {  // every lane a place below the root
    for (int v = 0; v < TV; ++v) KERVEL_VEC_AT(V, col + first_lane + kL * v) = acc[v] / root;
    return;
  }
  if (first_lane > last || first_lane + kL * TV - 1 < 0) return;
  double t[kL * TV];
  for (int v = 0; v < TV; ++v) KERVEL_VEC_AT(V, t + kL * v) = acc[v] / root;
  for (int i = 0; i < kL * TV; ++i) {
    const std::int64_t place = first_lane + i;
    if (place < 0 || place > last) continue;
    col[place] = place == 0 ? root : t[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Several columns at a time

// A group gathers the multipliers of at most kGathered - 1 earlier columns; those of the
// columns beyond are read where the factor holds them.
constexpr std::int64_t kGathered = 512;

// Subtracts from the tiles of columns c+kLo .. c+kHi of a group of K their products with one
// earlier column: prev[o] is the place of that column at window offset o, f[k] its multiplier
// for column c+k. Column c+k's tile takes the offsets (K-1-k)T .. (K-k)T-1 (T = kL*TV), its
// vector v the offsets kL*u .. kL*u+kL-1, u = (K-1-k)TV + v. The vectors u < kEdge lie inside
// the band, those beyond it outside; vector kEdge (if any) has its lanes 0..keep-1 inside,
// 1 <= keep <= kL.
template <int kL, int K, int TV, int kLo, int kHi, int kEdge>
KERVEL_KERNEL void GroupProducts(typename Vec<kL>::At (&acc)[K][TV], const double* prev,
                                 const double* f, std::int64_t keep) {
  typedef typename Vec<kL>::At V;
  typedef typename Vec<kL>::AtMask M;
  constexpr std::int64_t T = kL * TV;
  for (int k = kLo; k <= kHi; ++k) {
    const double fk = f[k];
    const double* window = prev + (K - 1 - k) * T;
    for (int v = 0; v < TV; ++v) {
      const int u = (K - 1 - k) * TV + v;
      if (u < kEdge) {
        acc[k][v] = acc[k][v] - KERVEL_CVEC_AT(V, window + kL * v) * fk;
      } else if (u == kEdge) {
        const V prod = KERVEL_CVEC_AT(V, window + kL * v) * fk;
        acc[k][v] = acc[k][v] - (V)((M)prod & KERVEL_CVEC_AT(M, kKeepLanes[keep]));
      }
    }
  }
}

// The earlier columns j .. jend of step s whose windows reach past the band (GroupStep),
// nearest first: window offset o is inside while o <= last - s - j, so that vector kEdge is cut
// for the columns last-s-kL*kEdge-kL+1 <= j <= last-s-kL*kEdge, then vector kEdge-1, and so on
// down to the first vector of column c+kHi. Returns the next column j.
template <int kL, int K, int TV, int kLo, int kHi, int kEdge>
KERVEL_KERNEL std::int64_t GroupEdge(typename Vec<kL>::At (&acc)[K][TV], std::int64_t W,
                                     std::int64_t c, std::int64_t s, std::int64_t j,
                                     std::int64_t jend, const double* L, const double* FK,
                                     std::int64_t gathered, bool forward, double& t,
                                     const double* y) {
  const std::int64_t last = W - 1;
  std::int64_t jlast = last - s - kL * kEdge;
  if (jlast > jend) jlast = jend;
  for (; j <= jlast; ++j) {
    const double* head = L + (c - j) * W + j;  // head[k] = L(c+k, c-j)
    const double* f = j <= gathered ? FK + j * K : head;
    GroupProducts<kL, K, TV, kLo, kHi, kEdge>(acc, head + s, f, last - s - j - kL * kEdge + 1);
    if (forward && j <= last - kHi) t -= f[kHi] * y[c - j];
  }
  if constexpr (kEdge > (K - 1 - kHi) * TV)
    return GroupEdge<kL, K, TV, kLo, kHi, kEdge - 1>(acc, W, c, s, j, jend, L, FK, gathered,
                                                     forward, t, y);
  return j;
}

// Step s of GroupColumns for the columns c+kLo .. c+kHi (the others have no place left in the
// band, or have not joined yet): column c+k forms the T = kL*TV places base .. base+T-1 of its
// tile, base = s + (K-1-k)T - k, from A, the columns of the group before it and the earlier
// columns c-j, nearest first. With kPivot the tile of column c+kHi holds its pivot (lane kHi,
// place 0), which sets roots[kHi] = L(c+kHi, c+kHi), and with y not null the sum of y(c+kHi) is
// formed beside it. The lanes of places below 0 or past the band compute values that are never
// stored, from places that lie inside the arrays. With kAhead, each earlier column's window is
// asked for kAhead columns before it is read. Returns false at a pivot that is not strictly
// positive.
template <int kL, int K, int TV, int kAhead, int kLo, int kHi, bool kPivot>
KERVEL_KERNEL bool GroupStep(std::int64_t w, std::int64_t W, std::int64_t c, std::int64_t s,
                             double* L, const double* A, const double* FK, std::int64_t gathered,
                             const double* b, double* y, double* roots) {
  typedef typename Vec<kL>::At V;
  static_assert(K <= kL, "the pivot of column c+kHi is lane kHi of its first vector");
  constexpr std::int64_t T = kL * TV;
  // j <= jfull <= W-T in the first loop, so that column c-j-kAhead >= c-W+1 >= 0.
  static_assert(kAhead < T, "the windows asked for lie inside the factor");
  const std::int64_t last = W - 1;
  alignas(kL * 8) V acc[K][TV];  // the type itself is only 8-byte aligned
  // Each tile from A, then its products with the columns of the group before it, nearest
  // first: the places it reads there were stored by the steps before.
  for (int k = kLo; k <= kHi; ++k) {
    const std::int64_t base = s + (K - 1 - k) * T - k;
    const double* row = A + (c + k) * w + base;
    for (int v = 0; v < TV; ++v) acc[k][v] = KERVEL_CVEC_AT(V, row + kL * v);
    for (int i = k - 1; i >= 0; --i) {
      const double* col = L + (c + i) * W;  // col[k-i] = L(c+k, c+i)
      const double f = col[k - i];
      for (int v = 0; v < TV; ++v)
        MaskedUpdate<kL>(acc[k][v], col + base + k - i + kL * v, f, last - (base + k - i) - kL * v);
    }
  }
  const bool forward = kPivot && y != nullptr;
  double t = 0.0;
  if (forward) {
    t = b[c + kHi];
    for (int i = kHi - 1; i >= 0; --i) t -= L[(c + i) * W + kHi - i] * y[c + i];
  }
  // The earlier columns c-j, nearest first: those whose window lies wholly inside the band, then
  // those whose window reaches past it (jfull < j <= jend). y(c+kHi) takes j <= last-kHi.
  std::int64_t jend = last - s - (K - 1 - kHi) * T;
  if (jend > last) jend = last;
  std::int64_t jfull = last - s - (K - kLo) * T + 1;
  if (jfull > jend) jfull = jend;
  std::int64_t j = 1;
  constexpr int kAll = K * TV;
  for (const std::int64_t j1 = jfull < gathered ? jfull : gathered; j <= j1; ++j) {
    const double* prev = L + (c - j) * W + j + s;
    if (kAhead) {  // the window of column c-j-kAhead, which may have to come from far
      const double* ahead = prev - kAhead * (W - 1);  // (c-j-kAhead)*W + j+kAhead + s
      for (int o = 0; o < K * T; o += 8) __builtin_prefetch(ahead + o);  // a line of 8 doubles
      __builtin_prefetch(ahead + K * T - 1);
    }
    GroupProducts<kL, K, TV, kLo, kHi, kAll>(acc, prev, FK + j * K, 0);
    if (forward) t -= FK[j * K + kHi] * y[c - j];
  }
  for (; j <= jfull; ++j) {
    const double* head = L + (c - j) * W + j;  // head[k] = L(c+k, c-j)
    GroupProducts<kL, K, TV, kLo, kHi, kAll>(acc, head + s, head, 0);
    if (forward) t -= head[kHi] * y[c - j];
  }
  GroupEdge<kL, K, TV, kLo, kHi, (K - kLo) * TV - 1>(acc, W, c, s, j, jend, L, FK, gathered,
                                                     forward, t, y);
  for (int k = kLo; k <= kHi; ++k) {
    if (kPivot && k == kHi) {
      double lanes[kL];
      KERVEL_VEC_AT(V, lanes) = acc[k][0];
      const double d = lanes[kHi];
      if (!(d > 0.0)) return false;
      roots[k] = std::sqrt(d);
      if (forward) y[c + k] = t / roots[k];
    }
    StoreTile<kL, TV>(acc[k], s + (K - 1 - k) * T - k, last, roots[k], L + (c + k) * W);
  }
  return true;
}

// The first steps of GroupColumns, from s: column c+k joins with its pivot, then each later
// column, one step each. Returns false at a pivot that is not strictly positive.
template <int kL, int K, int TV, int kAhead, int k>
KERVEL_KERNEL bool GroupJoin(std::int64_t w, std::int64_t W, std::int64_t c, std::int64_t s,
                             double* L, const double* A, const double* FK, std::int64_t gathered,
                             const double* b, double* y, double* roots) {
  if (!GroupStep<kL, K, TV, kAhead, 0, k, true>(w, W, c, s, L, A, FK, gathered, b, y, roots))
    return false;
  if constexpr (k + 1 < K)
    return GroupJoin<kL, K, TV, kAhead, k + 1>(w, W, c, s + kL * TV, L, A, FK, gathered, b, y,
                                               roots);
  return true;
}

// The steps of GroupColumns from s on while column c+kLo has places left, then those of the
// later columns, each dropped after its last place.
template <int kL, int K, int TV, int kAhead, int kLo>
KERVEL_KERNEL void GroupRun(std::int64_t w, std::int64_t W, std::int64_t c, std::int64_t s,
                            double* L, const double* A, const double* FK, std::int64_t gathered,
                            const double* b, double* y, double* roots) {
  constexpr std::int64_t T = kL * TV;
  for (; s + (K - 1 - kLo) * T - kLo <= W - 1; s += T)
    GroupStep<kL, K, TV, kAhead, kLo, K - 1, false>(w, W, c, s, L, A, FK, gathered, b, y, roots);
  if constexpr (kLo + 1 < K)
    GroupRun<kL, K, TV, kAhead, kLo + 1>(w, W, c, s, L, A, FK, gathered, b, y, roots);
}

// Forms the interior columns c .. c+K-1 together (c >= W-1, c+K-1+W <= n), so that each
// place of an earlier column read for column c is read again for c+1, ..., c+K-1 while it is in
// a near cache, and K*TV sums are in flight at every step. With T = kL*TV places a tile, step s
// reads places j+s .. j+s+KT-1 of every earlier column c-j, nearest first, a window of T of them
// for each column of the group:
//
//     column c-j, places  j+s ... j+s+T-1 | j+s+T ... j+s+2T-1 | ... | j+s+(K-1)T ... j+s+KT-1
//     column c+K-1        s-K+1 ... s+T-K |                    |     |
//     column c+K-2                        | s+T-K+2 ... s+2T-K+1 |   |
//     column c                            |                    |     | s+(K-1)T ... s+KT-1
//
// Column c+k thus lags column c+k-1 by one tile: it takes its products with the columns of the
// group before it, from places that earlier steps made final, before those of c-1, c-2, ...,
// and step s+T reads for column c+k+1 the places that step s read for c+k. At s = -(K-1)T
// column c alone forms its places 0..T-1 and its pivot; each of the next K-1 steps brings in
// the next column with its pivot; the last steps drop the columns that have no place left. With
// y (not null) it also forms y(c) .. y(c+K-1) of the forward substitution L*y = b, each sum
// nearest first. The tiles only choose which places are formed together: every place takes the
// same products in the same order whatever kL, K and TV are. Returns false at a pivot that is
// not strictly positive, the first in column order.
template <int kL, int K, int TV, int kAhead>
KERVEL_KERNEL bool GroupColumns(std::int64_t w, std::int64_t W, std::int64_t c, double* L,
                                const double* A, const double* b, double* y) {
  constexpr std::int64_t T = kL * TV;
  const std::int64_t last = W - 1;
  // FK[j*K + k] = L(c+k, c-j) for 1 <= j <= gathered; 0 where place j+k lies past the band.
  double FK[kGathered * K];
  const std::int64_t gathered = last < kGathered - 1 ? last : kGathered - 1;
  for (std::int64_t j = 1; j <= gathered; ++j) {
    const double* head = L + (c - j) * W + j;
    for (int k = 0; k < K; ++k) FK[j * K + k] = j + k <= last ? head[k] : 0.0;
  }
  double roots[K] = {};
  const std::int64_t s = -(K - 1) * T;
  if (!GroupJoin<kL, K, TV, kAhead, 0>(w, W, c, s, L, A, FK, gathered, b, y, roots)) return false;
  GroupRun<kL, K, TV, kAhead, 0>(w, W, c, s + K * T, L, A, FK, gathered, b, y, roots);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The sweep

// Bands at least this wide form their interior columns in groups (when kGroups): two at a time,
// in tiles of two vectors.
constexpr std::int64_t kPairWidth = 48;

// Bands at least this wide form them four at a time, with the windows of the earlier columns
// asked for kFourAhead columns ahead: the places that a column reads, about W^2/2 doubles,
// no longer stay in a 512 KiB second-level cache from one group to the next, and the more
// columns formed from each place read, the fewer come from the far caches.
constexpr std::int64_t kFourWidth = 320;
constexpr int kFourAhead = 4;

// Factors the band A into L and, when y is not null, solves L*y = b in the same sweep. With
// kGroups and a width W of at least kPairWidth: the first W-1 columns one at a time, the
// interior columns in groups of four (from kFourWidth) and then of two, in tiles of two vectors
// of kL places, the rest one at a time; otherwise every column alone. Returns 0, or
// KV_NOT_POSITIVE_DEFINITE at the first pivot that is not strictly positive.
template <bool kGroups, int kL>
KERVEL_KERNEL int Factor(std::int64_t w, std::int64_t n, double* L, const double* A,
                         const double* b, double* y) {
  const std::int64_t W = w < n ? w : n;
  if (!kGroups || W < kPairWidth) return FactorColumns(w, n, W, 0, n, L, A, b, y);
  std::int64_t c = W - 1 < n ? W - 1 : n;
  if (FactorColumns(w, n, W, 0, c, L, A, b, y) != 0) return KV_NOT_POSITIVE_DEFINITE;
  if (W >= kFourWidth)
    for (; c + 3 + W <= n; c += 4)
      if (!GroupColumns<kL, 4, 2, kFourAhead>(w, W, c, L, A, b, y)) return KV_NOT_POSITIVE_DEFINITE;
  for (; c + 1 + W <= n; c += 2)
    if (!GroupColumns<kL, 2, 2, 0>(w, W, c, L, A, b, y)) return KV_NOT_POSITIVE_DEFINITE;
  return FactorColumns(w, n, W, c, n, L, A, b, y);
}

// Solves L^T*x = y: x(i) = (y(i) - L(i+1,i) x(i+1) - ... - L(i+K,i) x(i+K)) / L(i,i),
// K = min(n-1-i, W-1), nearest first. A chain of dependent subtractions: scalar.
KERVEL_KERNEL void BackSub(std::int64_t W, std::int64_t n, double* x, const double* y,
                           const double* L) {
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t after = n - 1 - i < W - 1 ? n - 1 - i : W - 1;
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    double t = y[i];
    for (std::int64_t k = 1; k <= after; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
}

}  // namespace band_wide
}  // namespace kervel

#undef KERVEL_KERNEL
#undef KERVEL_V4
#undef KERVEL_CV4

#endif
