#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "band/band_lanes.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// The most systems solved side by side (in the lanes of a 256-bit register).
constexpr int kMaxLanes = 4;

// The slices of the problems of one group, lane by lane; a lane without a problem of its own
// repeats one that has one (reading its inputs and writing its blocks with the same doubles).
struct LaneSlices {
  const double* raw[kMaxLanes];
  const double* weight[kMaxLanes];
  const double* stdwt[kMaxLanes];
  const double* stdval[kMaxLanes];
  double* band[kMaxLanes];  // the factor's columns
  double* rhs[kMaxLanes];   // b, then y
  double* grad[kMaxLanes];  // where x goes; the lane's rhs when its values are not wanted
  double* stat[kMaxLanes];
};

// Sets every lane of r to x itself (no arithmetic: the sign of a zero and the bits of a NaN
// are kept).
template <int kN, class V>
inline __attribute__((always_inline)) void Broadcast(V& r, double x) {
  if constexpr (kN == 2)
    r = V{x, x};
  else
    r = V{x, x, x, x};
}

// The statistics of Smooth1DMeasure in every lane, x[k] holding lane k's graduated values: the
// fit, smoothness and standard-table sums, each in its own order of increasing i and from the
// same +0.0, each difference from +0.0 too, and the criterion: Smooth1DMeasure's operations
// term for term, so its doubles wherever they hold no NaN (GraduateGroup measures a lane that
// holds one again). Writes them to the stat of the lanes whose bit is set in store.
template <int kN, int kW>
inline __attribute__((always_inline)) void MeasureLanes(std::int64_t n, double h, double rate,
                                                        double l, const LaneSlices& s,
                                                        double* const* x, unsigned store) {
  typedef typename band_lanes::LaneTypes<kN>::Lanes Lanes;
  using band_lanes::Gather;
  constexpr int order = kW - 1;
  double coef[5];
  ModCoef(order, rate, coef);
  Lanes fit = {}, smooth = {}, standard = {};
  Lanes u[kW] = {};  // u[k] = x(i+k)
  for (int k = 0; k < order; ++k) Gather<kN>(u[k], x, k);
  for (std::int64_t i = 0; i < n; ++i) {
    Lanes raw = {}, weight = {};
    Gather<kN>(raw, s.raw, i);
    Gather<kN>(weight, s.weight, i);
    const Lanes e = u[0] - raw;
    fit = e * e * weight + fit;
    if (i + order < n) {
      Gather<kN>(u[order], x, i + order);
      Lanes d = {};
      for (int k = 0; k <= order; ++k) d += coef[k] * u[k];
      smooth += d * d;
    }
    if (l != 0.0) {
      Lanes sv = {}, sw = {};
      Gather<kN>(sv, s.stdval, i);
      Gather<kN>(sw, s.stdwt, i);
      const Lanes t = u[0] - sv;
      standard = t * t * sw + standard;
    }
    for (int k = 0; k < order; ++k) u[k] = u[k + 1];
  }
  for (int k = 0; k < kN; ++k) {
    if ((store >> k & 1u) == 0) continue;
    double* stat = s.stat[k];
    stat[1] = fit[k];
    stat[2] = smooth[k];
    stat[3] = 0.0;
    stat[4] = standard[k];
    stat[0] = ((1.0 - l) * stat[1] + h * stat[2]) + l * stat[4];
  }
}

// Assembles, factors and substitutes the systems of kN lanes, each exactly as Smooth1D assembles
// and solves its own (row i of the band is the penalty's block row with the fit weights on its
// diagonal, b(i) the weighted observations). wanted has bit k set for the lanes whose x is
// wanted in grad and their statistics in stat; a lane whose factorisation fails writes none.
// Returns the mask of the lanes
// whose factorisation failed.
template <int kN, int kW>
inline __attribute__((always_inline)) unsigned SolveLanes(std::int64_t n, int order, double h,
                                                          double rate, double l,
                                                          const double* block, int m,
                                                          const LaneSlices& s, unsigned wanted) {
  typedef typename band_lanes::LaneTypes<kN>::Lanes Lanes;
  using band_lanes::Gather;
  auto assemble = [&](std::int64_t i, Lanes * row, Lanes & b) __attribute__((always_inline)) {
    const double* from = block + PenBandSource(order, m, n, i) * kW;
    // Copied, as Smooth1D copies the block row: 0.0 + from[k] would turn a -0.0 (h times a
    // negative entry that rounds to zero) into +0.0.
    for (int k = 0; k < kW; ++k) {
      Lanes place = {};  // cleared as the gathers' are, against a false uninitialised warning
      Broadcast<kN>(place, from[k]);
      row[k] = place;
    }
    Lanes wt = {}, raw = {};
    Gather<kN>(wt, s.weight, i);
    Gather<kN>(raw, s.raw, i);
    if (l == 0.0) {
      row[0] = row[0] + wt;
      b = raw * wt;
    } else {
      Lanes sw = {}, sv = {};
      Gather<kN>(sw, s.stdwt, i);
      Gather<kN>(sv, s.stdval, i);
      row[0] = ((1.0 - l) * wt + l * sw) + row[0];
      b = (1.0 - l) * (raw * wt) + l * (sv * sw);
    }
  };
  const unsigned failed = band_lanes::Factor<kN, kW>(n, s.band, s.rhs, assemble);
  double* x[kN];
  for (int k = 0; k < kN; ++k)
    x[k] = (wanted >> k & 1u) != 0 && (failed >> k & 1u) == 0 ? s.grad[k] : s.rhs[k];
  band_lanes::BackSubst<kN, kW>(n, x, s.rhs, s.band);
  MeasureLanes<kN, kW>(n, h, rate, l, s, x, wanted & ~failed);
  return failed;
}

// SolveLanes for the band width w = order + 1.
template <int kN>
inline __attribute__((always_inline)) unsigned SolveLanesOfWidth(std::int64_t n, int order,
                                                                 double h, double rate, double l,
                                                                 const double* block, int m,
                                                                 const LaneSlices& s,
                                                                 unsigned wanted) {
  switch (order + 1) {
    case 2:
      return SolveLanes<kN, 2>(n, order, h, rate, l, block, m, s, wanted);
    case 3:
      return SolveLanes<kN, 3>(n, order, h, rate, l, block, m, s, wanted);
    case 4:
      return SolveLanes<kN, 4>(n, order, h, rate, l, block, m, s, wanted);
    default:
      return SolveLanes<kN, 5>(n, order, h, rate, l, block, m, s, wanted);
  }
}

// Two systems in the lanes of a 128-bit register, the baseline of the target.
unsigned SolveBase(std::int64_t n, int order, double h, double rate, double l, const double* block,
                   int m, const LaneSlices& s, unsigned wanted) {
  return SolveLanesOfWidth<2>(n, order, h, rate, l, block, m, s, wanted);
}

#if defined(__x86_64__) || defined(__i386__)
// Four systems in the lanes of a 256-bit AVX2 register; never fused multiply-adds.
__attribute__((target("avx2"))) unsigned SolveAvx2(std::int64_t n, int order, double h, double rate,
                                                   double l, const double* block, int m,
                                                   const LaneSlices& s, unsigned wanted) {
  return SolveLanesOfWidth<4>(n, order, h, rate, l, block, m, s, wanted);
}
#endif

// The longest vectors solved side by side: each group of them holds its problems' blocks at once.
constexpr std::int32_t kLongestSideBySide = 1 << 16;

// The number of lanes of the path on this build.
int LaneCount(VecPath path) {
#if defined(__x86_64__) || defined(__i386__)
  return path == VecPath::kAvx2 ? 4 : 2;
#else
  (void)path;
  return 2;
#endif
}

// True when c * (x[i] * y[i]) is NaN for some i: two at a time in the baseline's SSE2 register,
// each lane's unordered comparison ORed into one mask (no branch in the loop), the rest one at a
// time. The products are those of the right-hand side, so their NaNs are its NaNs.
bool AnyNaNTerm(std::int32_t n, double c, const double* x, const double* y) {
  std::int32_t i = 0;
  bool any = false;
#if defined(__SSE2__)
  const __m128d factor = _mm_set1_pd(c);
  __m128d nan = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_mul_pd(factor, _mm_mul_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i)));
    nan = _mm_or_pd(nan, _mm_cmpunord_pd(t, t));
  }
  any = _mm_movemask_pd(nan) != 0;
#endif
  for (; i < n; ++i) {
    const double t = c * (x[i] * y[i]);
    any = any || t != t;
  }
  return any;
}

// True when, in some row of the right-hand side that Smooth1D assembles with l != 0,
// (1 - l) * (raw * weight) and l * (stdval * stdwt) are both NaN: their sum is then one of the
// two NaNs, and which one depends on the operand order that the compiler chose for the single
// call's addition, which no other code can be sure to repeat. Whether a value is NaN does not
// depend on that order. The observations' terms are scanned first, the weights being in the
// cache from the validation just before: without a NaN among them, as nearly always, no row
// adds two and the standard table is not read here. The scan is the price of the single call's
// NaNs: about 4% of a batch with l != 0 whose arrays are in the cache, up to 8% when they stream
// from memory (vectors of thousands of values); nothing with l == 0.
bool RhsAddsTwoNaNs(std::int32_t n, double l, const double* raw, const double* weight,
                    const double* stdwt, const double* stdval) {
  if (!AnyNaNTerm(n, 1.0 - l, raw, weight)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    const double fit = (1.0 - l) * (raw[i] * weight[i]);
    const double standard = l * (stdval[i] * stdwt[i]);
    if (fit != fit && standard != standard) return true;
  }
  return false;
}

// True when one of the five statistics is NaN.
bool AnyNaN(const double* stat) {
  for (int k = 0; k < 5; ++k)
    if (stat[k] != stat[k]) return true;
  return false;
}

// Graduates the members (1 <= members <= LaneCount(path)) problems whose slices start at the given
// pointers side by side, each giving the grad, stat and status of Smooth1D on it alone; n and
// order have passed Smooth1DShapeCheck. Every problem is validated and requests its blocks as
// Smooth1D does, in the same order, the problems one after another; a refused request fails its
// problem alone, with Smooth1D's status.
//
// Side by side, every lane performs its single call's operations in the same order, so that a
// problem's doubles are its single call's wherever no NaN arises: each IEEE operation on the same
// operands gives the same bits. Where two NaNs meet in a sum or product, though, the result is
// one of them, the first operand's on x86, and which operand is first is the compiler's choice
// (it treats the addition as commutative), made separately for the single call and for the
// lanes. In the solve only the right-hand side of l != 0 can add two NaNs (a NaN on the side of
// the matrix makes a pivot NaN and fails the problem): such a problem is graduated by Smooth1D
// itself, at its place in the order of requests. In the statistics any two NaNs of grad, raw or
// the standard table can meet: a problem whose statistics come out NaN is measured again by
// Smooth1DMeasure, the single call's own routine, on its graduated values.
void GraduateGroup(VecPath path, int members, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* const* raw, const double* const* weight,
                   double* const* grad, double* const* stat, const double* const* stdwt,
                   const double* const* stdval, std::int32_t* status) {
  const int w = order + 1;  // 2 to 5: the shape has passed
  Scratch<double> band[kMaxLanes], rhs[kMaxLanes];
  bool solved[kMaxLanes] = {}, forward[kMaxLanes] = {};
  int first = -1;
  for (int j = 0; j < members; ++j) {
    int s = Smooth1DCheck(n, order, h, l, weight[j]);
    if (s == 0 && l != 0.0 && RhsAddsTwoNaNs(n, l, raw[j], weight[j], stdwt[j], stdval[j])) {
      // The single call, which makes its requests here, in the order of the problems.
      status[j] =
          Smooth1D(n, order, h, rate, l, raw[j], weight[j], grad[j], stat[j], stdwt[j], stdval[j]);
      continue;
    }
    if (s == 0 && !band[j].Obtain(n, w, false)) s = KV_NO_MEMORY_BAND;
    if (s == 0 && !rhs[j].Obtain(n, 1, false)) s = KV_NO_MEMORY_RHS;
    if (s == 0) {
      // The solver's blocks, requested as the single solve requests them and given back at
      // once: the factor is formed in the band and y in the right-hand side.
      Scratch<double> L_block(n, w, false);
      if (!L_block) s = KV_NO_MEMORY_SOLVER;
    }
    if (s == 0) {
      solved[j] = true;
      // Without y's block the single solve still factors: its pivots decide the status.
      Scratch<double> y_block(n, false);
      forward[j] = static_cast<bool>(y_block);
      band[j].WillWriteAll();
      rhs[j].WillWriteAll();
      if (first < 0) first = j;
    }
    status[j] = s;
  }
  if (first < 0) return;

  LaneSlices lanes_of;
  unsigned wanted = 0;
  const int lanes = LaneCount(path);
  for (int k = 0; k < lanes; ++k) {
    const int j = k < members && solved[k] ? k : first;
    lanes_of.raw[k] = raw[j];
    lanes_of.weight[k] = weight[j];
    lanes_of.stdwt[k] = stdwt[j];
    lanes_of.stdval[k] = stdval[j];
    lanes_of.band[k] = band[j].get();
    lanes_of.rhs[k] = rhs[j].get();
    lanes_of.grad[k] = grad[j];
    lanes_of.stat[k] = stat[j];
    if (j == k && forward[k]) wanted |= 1u << k;
  }
  double block[kPenaltyBlockSize];
  const int m = PenBlock(order, n, h, rate, block);
#if defined(__x86_64__) || defined(__i386__)
  const unsigned failed = path == VecPath::kAvx2
                              ? SolveAvx2(n, order, h, rate, l, block, m, lanes_of, wanted)
                              : SolveBase(n, order, h, rate, l, block, m, lanes_of, wanted);
#else  // a build without the wider lanes
  const unsigned failed = SolveBase(n, order, h, rate, l, block, m, lanes_of, wanted);
#endif
  for (int j = 0; j < members; ++j) {
    if (!solved[j]) continue;
    if ((failed >> j & 1u) != 0) {
      status[j] = KV_NOT_POSITIVE_DEFINITE;
    } else if (!forward[j]) {
      status[j] = KV_NO_MEMORY_SOLVER;
    } else if (AnyNaN(stat[j])) {
      // Whether a statistic is NaN is the same in the lanes and in the single call; which NaN
      // it is, is the single call's routine's to say.
      Smooth1DMeasure(n, order, h, rate, l, raw[j], weight[j], grad[j], stdwt[j], stdval[j],
                      stat[j]);
    }
  }
}

// The slice of problem k of an array of problems stride doubles apart, or NULL for an absent
// array (the standard table when l == 0). Only formed once the shape has passed, when every
// problem reads its weights: the caller's arrays then hold every slice.
template <typename T>
T* Slice(T* array, std::int64_t k, std::ptrdiff_t stride) {
  return array == nullptr ? nullptr : array + static_cast<std::ptrdiff_t>(k) * stride;
}

}  // namespace

// Rejects a shape that the single call rejects before reading anything (every problem shares
// it) without forming a slice; otherwise graduates the problems as many at a time as the path's
// lanes hold, in order; long vectors, whose blocks side by side would multiply the memory a call
// holds, one at a time. Returns the number of nonzero statuses.
int Smooth1DManyOn(VecPath path, std::int32_t count, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* raw, const double* weight, double* grad,
                   double* stat, const double* stdwt, const double* stdval, std::int32_t* status) {
  const int shape = Smooth1DShapeCheck(n, order);
  if (shape != 0) {
    for (std::int32_t k = 0; k < count; ++k) status[k] = shape;
    return count > 0 ? count : 0;
  }
  // From here on 2*order + 1 <= n: order is 1 to 4 and n at least 3.
  const std::ptrdiff_t stride = n;
  const int lanes = n <= kLongestSideBySide ? LaneCount(path) : 1;
  int failed = 0;
  // 64 bits, so that the last group's start plus the lanes cannot overflow.
  for (std::int64_t first = 0; first < count; first += lanes) {
    const int members = count - first < lanes ? static_cast<int>(count - first) : lanes;
    const double *r[kMaxLanes], *wt[kMaxLanes], *sw[kMaxLanes], *sv[kMaxLanes];
    double *g[kMaxLanes], *st[kMaxLanes];
    for (int j = 0; j < members; ++j) {
      const std::int64_t k = first + j;
      r[j] = Slice(raw, k, stride);
      wt[j] = Slice(weight, k, stride);
      g[j] = Slice(grad, k, stride);
      st[j] = Slice(stat, k, 5);
      sw[j] = Slice(stdwt, k, stride);
      sv[j] = Slice(stdval, k, stride);
    }
    if (lanes == 1)
      status[first] = Smooth1D(n, order, h, rate, l, r[0], wt[0], g[0], st[0], sw[0], sv[0]);
    else
      GraduateGroup(path, members, n, order, h, rate, l, r, wt, g, st, sw, sv, status + first);
    for (int j = 0; j < members; ++j)
      if (status[first + j] != 0) ++failed;
  }
  return failed;
}

// On the widest lanes of this processor, asked on every call.
int Smooth1DMany(std::int32_t count, std::int32_t n, std::int32_t order, double h, double rate,
                 double l, const double* raw, const double* weight, double* grad, double* stat,
                 const double* stdwt, const double* stdval, std::int32_t* status) {
  return Smooth1DManyOn(BestVecPath(), count, n, order, h, rate, l, raw, weight, grad, stat, stdwt,
                        stdval, status);
}

}  // namespace kervel
