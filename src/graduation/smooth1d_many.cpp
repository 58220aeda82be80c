#include <cstddef>

#include "band/band_lanes.h"
#include "graduation/batch1d.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// Assembles, factors and substitutes the systems of kN lanes, each exactly as Smooth1D assembles
// and solves its own (row i of the band is the penalty's block row with the fit weights on its
// diagonal, b(i) the weighted observations). wanted has bit k set for the lanes whose x is
// wanted in grad and their statistics in stat; a lane whose factorisation fails writes none.
// Returns the mask of the lanes
// whose factorisation failed.
template <int kN, int W>
inline __attribute__((always_inline)) unsigned SolveLanes(std::int64_t n, int order, double h,
                                                          double rate, double l,
                                                          const double* block, int m,
                                                          const LaneSlices& s, unsigned wanted) {
  typedef typename Vec<kN>::Lanes Lanes;
  using band_lanes::Gather;
  auto assemble = [&](std::int64_t i, Lanes * row, Lanes & b) __attribute__((always_inline)) {
    const double* from = block + PenBandSource(order, m, n, i) * W;
    // Copied, as Smooth1D copies the block row: 0.0 + from[k] would turn a -0.0 (h times a
    // negative entry that rounds to zero) into +0.0.
    for (int k = 0; k < W; ++k) {
      Lanes place = {};  // cleared as the gathers' are, against a false uninitialised warning
      band_lanes::Broadcast<kN>(place, from[k]);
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
  const unsigned failed = band_lanes::Factor<kN, W>(n, s.band, s.rhs, assemble);
  double* x[kN];
  for (int k = 0; k < kN; ++k)
    x[k] = (wanted >> k & 1u) != 0 && (failed >> k & 1u) == 0 ? s.grad[k] : s.rhs[k];
  band_lanes::BackSub<kN, W>(n, x, s.rhs, s.band);
  MeasureLanes<kN, W>(n, h, rate, l, s, x, wanted & ~failed);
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

#if defined(KERVEL_HAVE_AVX2)
// Four systems in the lanes of a 256-bit AVX2 register; never fused multiply-adds.
KERVEL_TARGET_AVX2 unsigned SolveAvx2(std::int64_t n, int order, double h, double rate, double l,
                                      const double* block, int m, const LaneSlices& s,
                                      unsigned wanted) {
  return SolveLanesOfWidth<4>(n, order, h, rate, l, block, m, s, wanted);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
// Eight systems in the lanes of a 512-bit AVX-512 register; never fused multiply-adds.
KERVEL_TARGET_AVX512 unsigned SolveAvx512(std::int64_t n, int order, double h, double rate,
                                          double l, const double* block, int m, const LaneSlices& s,
                                          unsigned wanted) {
  return SolveLanesOfWidth<8>(n, order, h, rate, l, block, m, s, wanted);
}
#endif

// The systems of VecLanes(path) lanes on the path, as BuiltVecPath runs it.
unsigned SolveOn(VecPath path, std::int64_t n, int order, double h, double rate, double l,
                 const double* block, int m, const LaneSlices& s, unsigned wanted) {
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) return SolveAvx512(n, order, h, rate, l, block, m, s, wanted);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) return SolveAvx2(n, order, h, rate, l, block, m, s, wanted);
#endif
  return SolveBase(n, order, h, rate, l, block, m, s, wanted);
}

// The longest vectors solved side by side: each group of them holds its problems' blocks at once.
constexpr std::int32_t kLongestSideBySide = 1 << 16;

// Graduates the members (1 <= members <= VecLanes(path)) problems whose slices start at the given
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
  bool solved[kMaxLanes] = {};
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
      // The factor is formed in the band and y in the right-hand side.
      solved[j] = true;
      band[j].WillWriteAll();
      rhs[j].WillWriteAll();
      if (first < 0) first = j;
    }
    status[j] = s;
  }
  if (first < 0) return;

  LaneSlices lanes_of;
  unsigned wanted = 0;
  const int lanes = VecLanes(path);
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
    if (j == k) wanted |= 1u << k;
  }
  double block[kPenaltyBlockSize];
  const int m = PenBlock(order, n, h, rate, block);
  const unsigned failed = SolveOn(path, n, order, h, rate, l, block, m, lanes_of, wanted);
  for (int j = 0; j < members; ++j) {
    if (!solved[j]) continue;
    if ((failed >> j & 1u) != 0) {
      status[j] = KV_NOT_POSITIVE_DEFINITE;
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
// it) without forming a slice; otherwise graduates the problems in order: a run of consecutive
// problems with one matrix through its shared factor, the others as many at a time as the path's
// lanes hold, and long vectors, whose blocks side by side would multiply the memory a call
// holds, one at a time. Returns the number of nonzero statuses.
int Smooth1DManyOn(VecPath path, std::int32_t count, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* raw, const double* weight,
                   std::int64_t weight_stride, double* grad, double* stat, const double* stdwt,
                   const double* stdval, std::int32_t* status) {
  const int shape = Smooth1DShapeCheck(n, order);
  if (shape != 0) {
    for (std::int32_t k = 0; k < count; ++k) status[k] = shape;
    return count > 0 ? count : 0;
  }
  // From here on 2*order + 1 <= n: order is 1 to 4 and n at least 3.
  const std::ptrdiff_t stride = n;
  const int lanes = n <= kLongestSideBySide ? VecLanes(path) : 1;
  // True when problem k starts a run: the next problem has its matrix.
  auto starts_run = [&](std::int64_t k) {
    return k + 1 < count && SameMatrixRun(2, n, l, Slice(weight, k, weight_stride), weight_stride,
                                          Slice(stdwt, k, stride)) == 2;
  };
  int failed = 0;
  // 64 bits, so that the last group's start plus the lanes cannot overflow.
  for (std::int64_t first = 0; first < count;) {
    if (starts_run(first)) {
      const std::int64_t run =
          SameMatrixRun(count - first, n, l, Slice(weight, first, weight_stride), weight_stride,
                        Slice(stdwt, first, stride));
      failed += Smooth1DShared(path, run, n, order, h, rate, l, Slice(raw, first, stride),
                               Slice(weight, first, weight_stride), Slice(grad, first, stride),
                               Slice(stat, first, 5), Slice(stdwt, first, stride),
                               Slice(stdval, first, stride), status + first);
      first += run;
      continue;
    }
    // Up to the lanes' count of problems, none of which starts a run.
    int members = 1;
    while (members < lanes && first + members < count && !starts_run(first + members)) ++members;
    const double *r[kMaxLanes], *wt[kMaxLanes], *sw[kMaxLanes], *sv[kMaxLanes];
    double *g[kMaxLanes], *st[kMaxLanes];
    for (int j = 0; j < members; ++j) {
      const std::int64_t k = first + j;
      r[j] = Slice(raw, k, stride);
      wt[j] = Slice(weight, k, weight_stride);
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
    first += members;
  }
  return failed;
}

// On the widest lanes of this processor, asked on every call.
int Smooth1DMany(std::int32_t count, std::int32_t n, std::int32_t order, double h, double rate,
                 double l, const double* raw, const double* weight, std::int64_t weight_stride,
                 double* grad, double* stat, const double* stdwt, const double* stdval,
                 std::int32_t* status) {
  return Smooth1DManyOn(LanesVecPath(), count, n, order, h, rate, l, raw, weight, weight_stride,
                        grad, stat, stdwt, stdval, status);
}

}  // namespace kervel
