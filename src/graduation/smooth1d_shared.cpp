#include <cstddef>
#include <cstdint>
#include <cstring>

#include "band/band_lanes_rhs.h"
#include "band/band_narrow.h"
#include "graduation/batch1d.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// The vectors of kN lanes carried through each step of a substitution of band width w: enough
// independent chains of subtractions and divisions to keep the divider busy (up to sixteen
// right-hand sides for the narrowest bands, eight for the others), few enough for the registers
// (each vector holds its last w-1 values): four or two vectors, fewer of eight lanes.
constexpr int Groups(int kN, int w) {
  const int most = w <= 3 ? 4 : 2;
  const int fill = (w <= 3 ? 16 : 8) / kN;
  return fill < most ? fill : most;
}

// The longest vectors held turned on the stack through their substitution and statistics:
// three blocks of 16 KiB (128 rows of sixteen doubles).
constexpr std::int64_t kTurnedRows = 128;

// The most right-hand sides substituted at once.
constexpr int kMaxMembers = 16;

// The problems of one substitution, lane by lane (s = g*kN + k for lane k of vector g); a lane
// without a problem of its own repeats the first one (reading its inputs and writing its grad
// with the same doubles).
struct Members {
  const double* raw[kMaxMembers];
  const double* stdval[kMaxMembers];
  double* grad[kMaxMembers];
  double* stat[kMaxMembers];
};

// Forms the shared factor in the band A: each row, the penalty's block row with the fit weights
// on its diagonal as Smooth1D assembles it, is written in the sweep just before it becomes a
// column of the factor. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int FactorShared(std::int64_t n, int order, double h, double rate, double l, const double* weight,
                 const double* stdwt, double* A) {
  const int w = order + 1;
  double block[kPenaltyBlockSize];
  const int m = PenBlock(order, n, h, rate, block);
  auto assemble = [&](std::int64_t i) {
    const double* from = block + PenBandSource(order, m, n, i) * w;
    double* row = A + i * w;
    for (int k = 0; k < w; ++k) row[k] = from[k];
    if (l == 0.0)
      row[0] = row[0] + weight[i];
    else
      row[0] = ((1.0 - l) * weight[i] + l * stdwt[i]) + row[0];
  };
  switch (w) {
    case 2:
      return band_narrow::Factor<2, false>(w, n, A, A, nullptr, nullptr, assemble);
    case 3:
      return band_narrow::Factor<3, false>(w, n, A, A, nullptr, nullptr, assemble);
    case 4:
      return band_narrow::Factor<4, false>(w, n, A, A, nullptr, nullptr, assemble);
    default:
      return band_narrow::Factor<5, false>(w, n, A, A, nullptr, nullptr, assemble);
  }
}

// SubstituteLanes for vectors of at most kTurnedRows values, which stay turned on the stack from
// the right-hand side to the statistics. The back substitution forms each row's terms of the
// fit and smoothness sums as soon as the row's x is known, in Smooth1DMeasure's operations
// (e = x - raw, e*e*w; d from +0.0 plus c(k) x(i+k) in order of k, d*d), and the sums then add
// them in order of increasing i, each from +0.0; the standard-table sum (l != 0) is formed in
// that pass as Smooth1DMeasure forms it. x goes to each member's grad at the end.
template <int kN, int W, class Rhs>
inline __attribute__((always_inline)) void TurnedLanes(std::int64_t n, double h, double rate,
                                                       double l, const double* L,
                                                       const double* weight, const double* stdwt,
                                                       const Members& m, unsigned store, Rhs rhs) {
  constexpr int kG = Groups(kN, W);
  constexpr int order = W - 1;
  typedef typename Vec<kN>::Lanes V;
  double coef[5];
  ModCoef(order, rate, coef);
  alignas(kN * 8) V turned[kTurnedRows][kG];    // b, y, then x
  alignas(kN * 8) V observed[kTurnedRows][kG];  // raw, then the terms of the fit
  alignas(kN * 8) V smooth[kTurnedRows][kG];    // the terms of the smoothness
  auto rhs_kept = [&](std::int64_t c0, int rows, V(*tile)[kG]) __attribute__((always_inline)) {
    band_lanes::LoadTile<kN, kG>(observed + c0, m.raw, c0, rows);
    for (int r = 0; r < rows; ++r)
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) tile[r][g] = observed[c0 + r][g];
    rhs(c0, rows, tile, false);
  };
  auto terms = [&](std::int64_t i, const V* x, const V(*after)[kG]) __attribute__((always_inline)) {
    V w = {};
    band_lanes::Broadcast<kN>(w, weight[i]);
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) {
      const V e = x[g] - observed[i][g];
      observed[i][g] = e * e * w;
    }
    if (i + order < n) {
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) {
        V d = {};
        d += coef[0] * x[g];
#pragma GCC unroll 8
        for (int k = 1; k <= order; ++k) d += coef[k] * after[k - 1][g];
        smooth[i][g] = d * d;
      }
    }
  };
  band_lanes::SolveSharedTurned<kN, kG, W>(n, L, turned, rhs_kept, terms);
  V fit[kG] = {}, smoothness[kG] = {}, standard[kG] = {};
  for (std::int64_t i = 0; i < n; ++i) {
#pragma GCC unroll 8
    for (int g = 0; g < kG; ++g) fit[g] = observed[i][g] + fit[g];
    if (i + order < n) {
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) smoothness[g] += smooth[i][g];
    }
  }
  if (l != 0.0) {
    alignas(kN * 8) V sv[band_lanes::kTileRows][kG];
    for (std::int64_t c0 = 0; c0 < n; c0 += band_lanes::kTileRows) {
      const int rows =
          n - c0 < band_lanes::kTileRows ? static_cast<int>(n - c0) : band_lanes::kTileRows;
      band_lanes::LoadTile<kN, kG>(sv, m.stdval, c0, rows);
      for (int r = 0; r < rows; ++r) {
        V s = {};
        band_lanes::Broadcast<kN>(s, stdwt[c0 + r]);
#pragma GCC unroll 8
        for (int g = 0; g < kG; ++g) {
          const V t = turned[c0 + r][g] - sv[r][g];
          standard[g] = t * t * s + standard[g];
        }
      }
    }
  }
  for (int g = 0; g < kG; ++g)
    for (int k = 0; k < kN; ++k) {
      if ((store >> (g * kN + k) & 1u) == 0) continue;
      double* out = m.stat[g * kN + k];
      out[1] = fit[g][k];
      out[2] = smoothness[g][k];
      out[3] = 0.0;
      out[4] = standard[g][k];
      out[0] = ((1.0 - l) * out[1] + h * out[2]) + l * out[4];
    }
  for (std::int64_t c0 = 0; c0 < n; c0 += band_lanes::kTileRows)
    band_lanes::StoreTile<kN, kG>(
        m.grad, c0, turned + c0,
        n - c0 < band_lanes::kTileRows ? static_cast<int>(n - c0) : band_lanes::kTileRows);
}

// Substitutes the right-hand sides of kG*kN members with the shared factor L of width W and
// measures them: b(i) as Smooth1D assembles it (the observations times the weights, blended with
// the standard table when l != 0), then y and x, and the statistics of MeasureTurned, stored for
// the members whose bit is set in store; x goes to each member's grad. Each tile of rows is
// turned in from the members' arrays; up to kTurnedRows rows stay turned on the stack from the
// right-hand side to the statistics, longer vectors keep y and x in grad between the passes.
template <int kN, int W>
inline __attribute__((always_inline)) void SubstituteLanes(std::int64_t n, double h, double rate,
                                                           double l, const double* L,
                                                           const double* weight,
                                                           const double* stdwt, const Members& m,
                                                           unsigned store) {
  constexpr int kG = Groups(kN, W);
  typedef typename Vec<kN>::Lanes V;
  // b of the tile's rows from c0 on, into tile; the observations turned in first unless the
  // tile holds them already.
  auto rhs = [&](std::int64_t c0, int rows, V(*tile)[kG], bool load)
      __attribute__((always_inline)) {
    alignas(kN * 8) V sv[band_lanes::kTileRows][kG];
    if (load) band_lanes::LoadTile<kN, kG>(tile, m.raw, c0, rows);
    if (l != 0.0) band_lanes::LoadTile<kN, kG>(sv, m.stdval, c0, rows);
    for (int r = 0; r < rows; ++r) {
      V wt = {};
      band_lanes::Broadcast<kN>(wt, weight[c0 + r]);
      if (l == 0.0) {
#pragma GCC unroll 8
        for (int g = 0; g < kG; ++g) tile[r][g] = tile[r][g] * wt;
      } else {
        V s = {};
        band_lanes::Broadcast<kN>(s, stdwt[c0 + r]);
#pragma GCC unroll 8
        for (int g = 0; g < kG; ++g)
          tile[r][g] = (1.0 - l) * (tile[r][g] * wt) + l * (sv[r][g] * s);
      }
    }
  };
  const double* const one_weight[1] = {weight};
  const double* const one_stdwt[1] = {stdwt};
  if (n <= kTurnedRows) {
    TurnedLanes<kN, W>(n, h, rate, l, L, weight, stdwt, m, store, rhs);
    return;
  }
  band_lanes::SolveShared<kN, kG, W>(
      n, L, m.grad, [&](std::int64_t c0, int rows, V(*tile)[kG]) __attribute__((always_inline)) {
        rhs(c0, rows, tile, true);
      });
  MeasureTurned<kN, kG, W, true>(n, h, rate, l, m.raw, one_weight, one_stdwt, m.stdval, m.grad,
                                 static_cast<const V(*)[kG]>(nullptr),
                                 static_cast<const V(*)[kG]>(nullptr), m.stat, store);
}

// SubstituteLanes for the band width w = order + 1.
template <int kN>
inline __attribute__((always_inline)) void SubstituteOfWidth(std::int64_t n, int order, double h,
                                                             double rate, double l, const double* L,
                                                             const double* weight,
                                                             const double* stdwt, const Members& m,
                                                             unsigned store) {
  switch (order + 1) {
    case 2:
      return SubstituteLanes<kN, 2>(n, h, rate, l, L, weight, stdwt, m, store);
    case 3:
      return SubstituteLanes<kN, 3>(n, h, rate, l, L, weight, stdwt, m, store);
    case 4:
      return SubstituteLanes<kN, 4>(n, h, rate, l, L, weight, stdwt, m, store);
    default:
      return SubstituteLanes<kN, 5>(n, h, rate, l, L, weight, stdwt, m, store);
  }
}

// Two right-hand sides to a 128-bit register, the baseline of the target.
void SubstituteBase(std::int64_t n, int order, double h, double rate, double l, const double* L,
                    const double* weight, const double* stdwt, const Members& m, unsigned store) {
  SubstituteOfWidth<2>(n, order, h, rate, l, L, weight, stdwt, m, store);
}

#if defined(KERVEL_HAVE_AVX2)
// Four right-hand sides to a 256-bit AVX2 register; never fused multiply-adds.
KERVEL_TARGET_AVX2 void SubstituteAvx2(std::int64_t n, int order, double h, double rate, double l,
                                       const double* L, const double* weight, const double* stdwt,
                                       const Members& m, unsigned store) {
  SubstituteOfWidth<4>(n, order, h, rate, l, L, weight, stdwt, m, store);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
// Eight right-hand sides to a 512-bit AVX-512 register; never fused multiply-adds.
KERVEL_TARGET_AVX512 void SubstituteAvx512(std::int64_t n, int order, double h, double rate,
                                           double l, const double* L, const double* weight,
                                           const double* stdwt, const Members& m, unsigned store) {
  SubstituteOfWidth<8>(n, order, h, rate, l, L, weight, stdwt, m, store);
}
#endif

// The members of one substitution on the path, as BuiltVecPath runs it.
void SubstituteOn(VecPath path, std::int64_t n, int order, double h, double rate, double l,
                  const double* L, const double* weight, const double* stdwt, const Members& m,
                  unsigned store) {
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512)
    return SubstituteAvx512(n, order, h, rate, l, L, weight, stdwt, m, store);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2)
    return SubstituteAvx2(n, order, h, rate, l, L, weight, stdwt, m, store);
#endif
  SubstituteBase(n, order, h, rate, l, L, weight, stdwt, m, store);
}

}  // namespace

// Compares the weight slices (unless one row serves all) and, when l != 0 (a NaN l included),
// the standard weights of each problem with the first's, byte for byte.
std::int64_t SameMatrixRun(std::int64_t count, std::int32_t n, double l, const double* weight,
                           std::int64_t weight_stride, const double* stdwt) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  std::int64_t run = count > 0 ? 1 : 0;
  if (weight_stride == 0 && l == 0.0) return count;
  for (; run < count; ++run) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(run) * n;
    if (weight_stride != 0 && std::memcmp(weight, weight + at, bytes) != 0) break;
    if (l != 0.0 && std::memcmp(stdwt, stdwt + at, bytes) != 0) break;
  }
  return run;
}

// The checks read only the weights, the shared arguments and the shape, so the first problem's
// result is every problem's. Then, problem by problem: a right-hand side that adds two NaNs goes
// to Smooth1D (see GraduateGroup); the others request the band and the right-hand side, as
// Smooth1D does, the first to obtain both forms the factor in its band (a refusal of its
// right-hand side hands the task to the next), and the rest give theirs back untouched. Every
// problem after a failed factorisation fails with it, as its single call would; the others are
// substituted side by side, y and x in their own grad, which is written only then. Returns the
// number of nonzero statuses.
int Smooth1DShared(VecPath path, std::int64_t count, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* raw, const double* weight, double* grad,
                   double* stat, const double* stdwt, const double* stdval, std::int32_t* status) {
  const int checked = Smooth1DCheck(n, order, h, l, weight);
  if (checked != 0) {
    for (std::int64_t k = 0; k < count; ++k) status[k] = checked;
    return static_cast<int>(count);
  }
  const int w = order + 1;
  const int lanes = VecLanes(path);
  const int capacity = lanes * Groups(lanes, w);
  Scratch<double> factor;
  int factored = -1;  // not yet; then 0 or KV_NOT_POSITIVE_DEFINITE
  Members m = {};
  std::int64_t member[kMaxMembers];
  int members = 0;
  int failed = 0;
  // Substitutes the members gathered so far, then measures again any whose statistics came out
  // NaN with the single call's own routine (see GraduateGroup).
  auto substitute = [&] {
    unsigned store = 0;
    for (int s = 0; s < capacity; ++s) {
      const std::int64_t k = member[s < members ? s : 0];
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * n;
      m.raw[s] = raw + at;
      m.stdval[s] = stdval != nullptr ? stdval + at : nullptr;
      m.grad[s] = grad + at;
      m.stat[s] = stat + 5 * k;
      if (s < members) store |= 1u << s;
    }
    SubstituteOn(path, n, order, h, rate, l, factor.get(), weight, stdwt, m, store);
    for (int s = 0; s < members; ++s) {
      if (!AnyNaN(m.stat[s])) continue;
      Smooth1DMeasure(n, order, h, rate, l, m.raw[s], weight, m.grad[s], stdwt, m.stdval[s],
                      m.stat[s]);
    }
    members = 0;
  };
  for (std::int64_t k = 0; k < count; ++k) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) * n;
    const double* r = raw + at;
    const double* sv = stdval != nullptr ? stdval + at : nullptr;
    if (l != 0.0 && RhsAddsTwoNaNs(n, l, r, weight, stdwt, sv)) {
      status[k] = Smooth1D(n, order, h, rate, l, r, weight, grad + at, stat + 5 * k, stdwt, sv);
      if (status[k] != 0) ++failed;
      continue;
    }
    Scratch<double> own_band, rhs;
    Scratch<double>& band = factored < 0 ? factor : own_band;
    int s = 0;
    if (!band.Obtain(n, w, false)) s = KV_NO_MEMORY_BAND;
    if (s == 0 && !rhs.Obtain(n, 1, false)) s = KV_NO_MEMORY_RHS;
    if (s == 0 && factored < 0) {
      factor.WillWriteAll();
      factored = FactorShared(n, order, h, rate, l, weight, stdwt, factor.get());
    }
    if (s == 0) s = factored;
    if (factored < 0) factor.reset();
    status[k] = s;
    if (s != 0) {
      ++failed;
      continue;
    }
    member[members++] = k;
    if (members == capacity) substitute();
  }
  if (members > 0) substitute();
  return failed;
}

}  // namespace kervel
