// The batch of vectors (Smooth1DMany) inside: the pieces that its two routes share. Problems
// with different matrices are solved side by side, one system in each lane (smooth1d_many.cpp);
// a run of consecutive problems with one matrix is factored once, and its right-hand sides are
// substituted side by side (smooth1d_shared.cpp). Both give every problem the grad, stat and
// status of Smooth1D on it alone, with its requests in the order of the problems.
#ifndef KERVEL_GRADUATION_BATCH1D_H
#define KERVEL_GRADUATION_BATCH1D_H

#include <cstdint>

#include "band/band_lanes.h"
#include "band/band_lanes_rhs.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "platform/cpu.h"

namespace kervel {

// The most systems solved side by side (in the lanes of a 512-bit register).
constexpr int kMaxLanes = kMaxVecLanes;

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

// The statistics of Smooth1DMeasure in every lane, x[k] holding lane k's graduated values: the
// fit, smoothness and standard-table sums, each in its own order of increasing i and from the
// same +0.0, each difference from +0.0 too, and the criterion: Smooth1DMeasure's operations
// term for term, so its doubles wherever they hold no NaN (the batch measures a lane that holds
// one again with Smooth1DMeasure). Writes them to the stat of the lanes whose bit is set in store.
template <int kN, int W>
inline __attribute__((always_inline)) void MeasureLanes(std::int64_t n, double h, double rate,
                                                        double l, const LaneSlices& s,
                                                        double* const* x, unsigned store) {
  typedef typename Vec<kN>::Lanes Lanes;
  using band_lanes::Gather;
  constexpr int order = W - 1;
  double coef[5];
  ModCoef(order, rate, coef);
  Lanes fit = {}, smooth = {}, standard = {};
  Lanes u[W] = {};  // u[k] = x(i+k)
  for (int k = 0; k < order; ++k) {
    Lanes v = {};  // gathered into a cleared vector, against a false uninitialised warning
    Gather<kN>(v, x, k);
    u[k] = v;
  }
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

// The statistics of Smooth1DMeasure for kG*kN systems, system s = g*kN + k in lane k of vector
// g, with graduated values x[s] (or turned_x[i][g], when not null, holding x(i) of the systems of
// vector g), observations raw[s] (or turned_raw[i][g], the same way) and, with l != 0, standard
// values stdval[s]; the weights and standard weights are weight[s] and stdwt[s], or with kOneRow
// weight[0] and stdwt[0] for every system. The fit, smoothness and standard-table sums, each in its
// own order of increasing i and from the same +0.0, each difference from +0.0 too, and the
// criterion: Smooth1DMeasure's operations term for term, so its doubles wherever they hold no NaN
// (the batch measures a system that holds one again with Smooth1DMeasure). Writes them to stat[s]
// for the systems whose bit is set in store.
template <int kN, int kG, int W, bool kOneRow, class V = typename Vec<kN>::Lanes>
inline __attribute__((always_inline)) void MeasureTurned(
    std::int64_t n, double h, double rate, double l, const double* const* raw,
    const double* const* weight, const double* const* stdwt, const double* const* stdval,
    const double* const* x, const V (*turned_x)[kG], const V (*turned_raw)[kG], double* const* stat,
    unsigned store) {
  constexpr int order = W - 1;
  double coef[5];
  ModCoef(order, rate, coef);
  V fit[kG] = {}, smooth[kG] = {}, standard[kG] = {};
  alignas(kN * 8) V tile_x[band_lanes::kTileRows + order][kG];
  alignas(kN * 8) V obs[band_lanes::kTileRows][kG];
  alignas(kN * 8) V sv[band_lanes::kTileRows][kG];
  alignas(kN * 8) V wt[band_lanes::kTileRows][kG];
  alignas(kN * 8) V sw[band_lanes::kTileRows][kG];
  for (std::int64_t c0 = 0; c0 < n; c0 += band_lanes::kTileRows) {
    const int rows =
        n - c0 < band_lanes::kTileRows ? static_cast<int>(n - c0) : band_lanes::kTileRows;
    const int ahead = n - c0 < band_lanes::kTileRows + order ? static_cast<int>(n - c0)
                                                             : band_lanes::kTileRows + order;
    // x(c0 + r) at u[r]: turned already, or turned here
    const V(*u)[kG] = turned_x != nullptr ? turned_x + c0 : tile_x;
    if (turned_x == nullptr) band_lanes::LoadTile<kN, kG>(tile_x, x, c0, ahead);
    const V(*o)[kG] = turned_raw != nullptr ? turned_raw + c0 : obs;
    if (turned_raw == nullptr) band_lanes::LoadTile<kN, kG>(obs, raw, c0, rows);
    if (!kOneRow) band_lanes::LoadTile<kN, kG>(wt, weight, c0, rows);
    if (l != 0.0) {
      band_lanes::LoadTile<kN, kG>(sv, stdval, c0, rows);
      if (!kOneRow) band_lanes::LoadTile<kN, kG>(sw, stdwt, c0, rows);
    }
    for (int r = 0; r < rows; ++r) {
      const std::int64_t i = c0 + r;
      V w = {}, s = {};
      if (kOneRow) {
        band_lanes::Broadcast<kN>(w, weight[0][i]);
        if (l != 0.0) band_lanes::Broadcast<kN>(s, stdwt[0][i]);
      }
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) {
        const V e = u[r][g] - o[r][g];
        fit[g] = e * e * (kOneRow ? w : wt[r][g]) + fit[g];
        if (i + order < n) {
          V d = {};
#pragma GCC unroll 8
          for (int k = 0; k <= order; ++k) d += coef[k] * u[r + k][g];
          smooth[g] += d * d;
        }
        if (l != 0.0) {
          const V t = u[r][g] - sv[r][g];
          standard[g] = t * t * (kOneRow ? s : sw[r][g]) + standard[g];
        }
      }
    }
  }
#pragma GCC unroll 8
  for (int g = 0; g < kG; ++g)
    for (int k = 0; k < kN; ++k) {
      if ((store >> (g * kN + k) & 1u) == 0) continue;
      double* out = stat[g * kN + k];
      out[1] = fit[g][k];
      out[2] = smooth[g][k];
      out[3] = 0.0;
      out[4] = standard[g][k];
      out[0] = ((1.0 - l) * out[1] + h * out[2]) + l * out[4];
    }
}

// True when, in some row of the right-hand side that Smooth1D assembles with l != 0,
// (1 - l) * (raw * weight) and l * (stdval * stdwt) are both NaN: such a problem takes the single
// call's own instructions (see batch_nans.cpp).
bool RhsAddsTwoNaNs(std::int32_t n, double l, const double* raw, const double* weight,
                    const double* stdwt, const double* stdval);

// True when one of the five statistics is NaN.
bool AnyNaN(const double* stat);

// The number of problems, of the count lying one after another from weight (weight_stride
// values apart: n, or 0 for one row of weights) and stdwt (n values apart) on, whose matrices are
// bitwise the first one's: the same weights and, with l != 0, the same standard weights,
// compared bit for bit (so -0.0 differs from 0.0, and NaNs of different payloads differ). At
// least 1 when count >= 1; stops at the first that differs.
std::int64_t SameMatrixRun(std::int64_t count, std::int32_t n, double l, const double* weight,
                           std::int64_t weight_stride, const double* stdwt);

// Graduates the count >= 1 problems lying one after another from raw (etc.) on, n values apart,
// whose matrices are bitwise the first one's (SameMatrixRun), weight holding the weights of
// all, each giving the grad, stat and
// status of Smooth1D on it alone; n and order have passed Smooth1DShapeCheck. The first problem
// that obtains its blocks factors the matrix in its band; every problem makes Smooth1D's requests
// in the order of the problems, and its right-hand side is substituted with the shared factor,
// VecLanes(path) systems to a vector, several vectors at once. Writes status[k] and returns the
// number of nonzero statuses.
int Smooth1DShared(VecPath path, std::int64_t count, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* raw, const double* weight, double* grad,
                   double* stat, const double* stdwt, const double* stdval, std::int32_t* status);

}  // namespace kervel

#endif
