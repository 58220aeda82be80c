// The statistics entry points against the dense long-double reference: log det A, the diagonal
// of A^-1, edf, the fit and every criterion at given factors, the Poisson fit and its standard
// errors, the factors chosen by each criterion, and the identities with the graduation entry
// points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "band/band.h"
#include "band/band_selinv.h"
#include "kervel.h"
#include "messages/messages.h"
#include "oracle.h"
#include "stat_oracle.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"
#include "test_size.h"

namespace {

using kvtest::StatCase;
using kvtest::StatRef;

// A reproducible sequence in [0, 1).
struct Lcg {
  std::uint64_t s;
  double Next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

enum Gaps { kNone, kInside, kBeyond };

// Smooth values with noise and weights in [0.5, 3] (Gaussian), or deaths drawn about a
// Gompertz-like rate with exposures in [40, 400] (Poisson); `gaps` sets weight 0 at two inner
// positions, or at the last three columns (beyond the data), whose observations are NaN.
StatCase MakeCase(int family, int row, int col, int horder, int vorder, double hrate, double vrate,
                  double disp, Gaps gaps, std::uint64_t seed) {
  StatCase c{family, row, col, horder, vorder, hrate, vrate, disp, {}, {}};
  Lcg rng{seed};
  const int n = row * col;
  c.y.resize(n);
  c.wt.resize(n);
  for (int r = 0; r < row; ++r)
    for (int k = 0; k < col; ++k) {
      const int i = r * col + k;
      if (family == 0) {
        c.y[i] = std::sin(0.4 * k) + 0.3 * r + 0.5 * (rng.Next() - 0.5);
        c.wt[i] = 0.5 + 2.5 * rng.Next();
      } else {
        c.wt[i] = 40.0 + 360.0 * rng.Next();
        const double rate = std::exp(-4.0 + 0.12 * k + 0.05 * r);
        c.y[i] = std::floor(c.wt[i] * rate * (0.6 + 0.8 * rng.Next()) + 0.5);
      }
    }
  for (int r = 0; r < row; ++r)
    for (int k = 0; k < col; ++k) {
      const bool gap = gaps == kInside ? (r * col + k == n / 3 || r * col + k == n / 2)
                                       : (gaps == kBeyond && k >= col - 3);
      if (gap) {
        c.wt[r * col + k] = 0.0;
        c.y[r * col + k] = NAN;
      }
    }
  return c;
}

struct Result {
  int status;
  double h, v;
  std::vector<double> grad, se, dinv, stat;
  std::string msg;
};

Result Call(const StatCase& c, int crit, double h, double v, const double* range) {
  const int n = c.row * c.col;
  Result r{0,
           h,
           v,
           std::vector<double>(n, -7.0),
           std::vector<double>(n, -7.0),
           std::vector<double>(n, -7.0),
           std::vector<double>(KV_STAT_SIZE, -7.0),
           {}};
  char msg[KVST_MSG_SIZE];
  std::memset(msg, 0, sizeof msg);
  const bool one = c.vorder == 0;
  if (c.family == 0)
    r.status =
        one ? KVST1(c.col, c.horder, crit, &r.h, c.hrate, c.disp, range, c.y.data(), c.wt.data(),
                    r.grad.data(), r.se.data(), r.dinv.data(), r.stat.data(), msg)
            : KVST2(c.row, c.col, c.horder, c.vorder, crit, &r.h, &r.v, c.hrate, c.vrate, c.disp,
                    range, c.y.data(), c.wt.data(), r.grad.data(), r.se.data(), r.dinv.data(),
                    r.stat.data(), msg);
  else
    r.status = one ? KVPO1(c.col, c.horder, crit, &r.h, c.hrate, range, c.y.data(), c.wt.data(),
                           r.grad.data(), r.se.data(), r.dinv.data(), r.stat.data(), msg)
                   : KVPO2(c.row, c.col, c.horder, c.vorder, crit, &r.h, &r.v, c.hrate, c.vrate,
                           range, c.y.data(), c.wt.data(), r.grad.data(), r.se.data(),
                           r.dinv.data(), r.stat.data(), msg);
  r.msg = msg;
  return r;
}

// Relative difference with a floor of 1 for values that may cross zero (the criteria).
double Rel(double a, long double b, long double floor = 1e-300L) {
  return kvtest::RelDiff(a, b, floor);
}

struct GivenCase {
  const char* name;
  int family, row, col, horder, vorder;
  double h, v, hrate, vrate, disp;
  Gaps gaps;
};

const GivenCase kGiven[] = {
    {"1D order 1", 0, 1, 12, 1, 0, 3.0, 0, 0.0, 0, 0.0, kNone},
    {"1D order 2, dispersion given", 0, 1, 13, 2, 0, 10.0, 0, 0.0, 0, 2.5, kNone},
    {"1D order 3, rate, inner gaps", 0, 1, 15, 3, 0, 40.0, 0, 0.05, 0, 0.0, kInside},
    {"1D order 4, beyond the data", 0, 1, 17, 4, 0, 200.0, 0, 0.0, 0, 0.0, kBeyond},
    {"1D order 2, negative rate, beyond", 0, 1, 14, 2, 0, 5.0, 0, -0.1, 0, 1.5, kBeyond},
    {"2D orders 2,2 (wide: transposed)", 0, 5, 7, 2, 2, 4.0, 9.0, 0.0, 0.0, 0.0, kNone},
    {"2D orders 1,3, rates, gaps", 0, 8, 5, 1, 3, 2.0, 30.0, 0.04, -0.03, 0.0, kInside},
    {"2D orders 3,1, beyond", 0, 4, 9, 3, 1, 20.0, 1.5, 0.0, 0.0, 0.8, kBeyond},
    {"2D orders 4,2", 0, 6, 9, 4, 2, 60.0, 3.0, 0.0, 0.0, 0.0, kNone},
    {"Poisson 1D order 2", 1, 1, 15, 2, 0, 30.0, 0, 0.0, 0, 0, kNone},
    {"Poisson 1D order 3, beyond", 1, 1, 16, 3, 0, 300.0, 0, 0.0, 0, 0, kBeyond},
    {"Poisson 1D order 1, rate, gaps", 1, 1, 12, 1, 0, 5.0, 0, 0.1, 0, 0, kInside},
    {"Poisson 1D order 4", 1, 1, 14, 4, 0, 1000.0, 0, 0.0, 0, 0, kNone},
    {"Poisson 2D orders 2,2 transposed", 1, 5, 8, 2, 2, 10.0, 20.0, 0.0, 0.0, 0, kBeyond},
    {"Poisson 2D orders 1,2, gaps", 1, 7, 5, 1, 2, 3.0, 8.0, 0.0, 0.02, 0, kInside},
};

TEST(Statistics, AtGivenFactorsMatchTheDenseReference) {
  std::uint64_t seed = 11;
  for (const GivenCase& g : kGiven) {
    SCOPED_TRACE(g.name);
    const StatCase c = MakeCase(g.family, g.row, g.col, g.horder, g.vorder, g.hrate, g.vrate,
                                g.disp, g.gaps, seed++);
    const Result r = Call(c, KV_CRIT_GIVEN, g.h, g.v, nullptr);
    ASSERT_EQ(r.status, 0) << r.msg;
    const StatRef ref = kvtest::StatAt(c, g.h, g.v);
    const double tol = 1e-9, fit_tol = g.family == 0 ? 1e-9 : 1e-8;
    EXPECT_LT(Rel(r.stat[KV_STAT_LOGDET_A], ref.logdet_a, 1), tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_LOGDET_PEN], ref.logdet_pen, 1), tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_EDF], ref.edf), tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_FIT], ref.fit), fit_tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_SMOOTH_H], ref.sh), fit_tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_SMOOTH_V], ref.sv, 1e-30), fit_tol);
    EXPECT_LT(Rel(r.stat[KV_STAT_DISPERSION], ref.disp), tol);
    for (int k = 0; k < 4; ++k) EXPECT_LT(Rel(r.stat[k], ref.crit[k], 1), tol) << "criterion " << k;
    EXPECT_EQ(r.stat[KV_STAT_OBSERVATIONS], ref.m);
    EXPECT_EQ(r.stat[KV_STAT_H], g.h);
    EXPECT_EQ(r.h, g.h);
    const int n = g.row * g.col;
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_LT(Rel(r.dinv[i], ref.dinv[i]), tol);
      EXPECT_LT(Rel(r.grad[i], ref.grad[i], 1), fit_tol);
      EXPECT_LT(Rel(r.se[i], ref.se[i]), fit_tol);
    }
  }
}

// Beyond the last observation the standard errors grow at every step, and the values continue
// the fitted trend instead of dropping to zero.
TEST(Statistics, StandardErrorsWidenBeyondTheData) {
  for (int family = 0; family < 2; ++family)
    for (int order = 1; order <= 4; ++order) {
      SCOPED_TRACE(testing::Message() << "family " << family << ", order " << order);
      StatCase c = MakeCase(family, 1, 30, order, 0, 0.0, 0.0, 0.0, kNone, 3 + order);
      for (int i = 22; i < 30; ++i) c.wt[i] = 0.0;
      const Result r = Call(c, KV_CRIT_GIVEN, 50.0, 0.0, nullptr);
      ASSERT_EQ(r.status, 0) << r.msg;
      for (int i = 22; i < 30; ++i) {
        EXPECT_GT(r.se[i], r.se[i - 1]) << i;
        EXPECT_TRUE(std::isfinite(r.grad[i]));
      }
    }
}

// With l = 0 the graduated values are the very doubles of KVSM1 and KVSM2 (both orientations).
TEST(Statistics, GaussianValuesAreThoseOfTheGraduationEntryPoints) {
  const StatCase a = MakeCase(0, 1, 25, 3, 0, 0.02, 0.0, 0.0, kNone, 5);
  const Result r1 = Call(a, KV_CRIT_GIVEN, 7.0, 0.0, nullptr);
  std::vector<double> grad(25), stat(5);
  char msg[KVSM1_MSG_SIZE];
  ASSERT_EQ(KVSM1(25, 3, 7.0, 0.02, 0.0, a.y.data(), a.wt.data(), grad.data(), stat.data(), nullptr,
                  nullptr, msg),
            0);
  EXPECT_EQ(0, std::memcmp(grad.data(), r1.grad.data(), 25 * sizeof(double)));
  EXPECT_EQ(stat[1], r1.stat[KV_STAT_FIT]);
  for (const auto& shape : {std::pair<int, int>{7, 9}, std::pair<int, int>{9, 7}}) {
    const StatCase b = MakeCase(0, shape.first, shape.second, 2, 3, 0.03, -0.02, 0.0, kNone, 8);
    const int n = shape.first * shape.second;
    const Result r2 = Call(b, KV_CRIT_GIVEN, 3.0, 11.0, nullptr);
    std::vector<double> g2(n), s2(5);
    char m2[KVSM2_MSG_SIZE];
    ASSERT_EQ(KVSM2(shape.first, shape.second, 2, 3, 3.0, 11.0, 0.03, -0.02, 0.0, b.y.data(),
                    b.wt.data(), g2.data(), s2.data(), nullptr, nullptr, m2),
              0);
    EXPECT_EQ(0, std::memcmp(g2.data(), r2.grad.data(), n * sizeof(double))) << shape.first;
  }
}

struct ChooseCase {
  const char* name;
  int family, row, col, horder, vorder;
  double lo[2], hi[2];  // log10 of the range, or lo > hi for the default range
};

const ChooseCase kChoose[] = {
    {"1D order 2", 0, 1, 25, 2, 0, {-2, 0}, {5, 0}},
    {"1D order 3, default range", 0, 1, 22, 3, 0, {1, 0}, {0, 0}},
    {"1D order 1", 0, 1, 20, 1, 0, {-2, 0}, {4, 0}},
    {"Poisson 1D order 2", 1, 1, 25, 2, 0, {-1, 0}, {6, 0}},
    {"2D orders 2,1", 0, 6, 8, 2, 1, {-1, -1}, {2, 2}},
    {"Poisson 2D orders 1,2", 1, 7, 6, 1, 2, {-1, -1}, {2, 2}},
    // Optima inside the range, one table transposed.
    {"2D orders 2,2, transposed", 0, 5, 8, 2, 2, {-1, -1}, {2, 2}},
    {"Poisson 2D orders 2,1", 1, 7, 6, 2, 1, {1, 1}, {4, 4}},
};

TEST(Statistics, ChosenFactorsAreTheMinimisersOfTheReference) {
  std::uint64_t seed = 40;
  for (const ChooseCase& cc : kChoose)
    for (int crit = 1; crit <= 4; ++crit) {
      // In two dimensions (a slower reference) REML and one criterion of the trace suffice, and
      // none under valgrind.
      if (cc.vorder > 0 && kvtest::QuickTests()) continue;
      if (cc.vorder > 0 && crit != KV_CRIT_REML &&
          crit != (cc.family == 0 ? KV_CRIT_GCV : KV_CRIT_AIC))
        continue;
      SCOPED_TRACE(testing::Message() << cc.name << ", criterion " << crit);
      const StatCase c =
          MakeCase(cc.family, cc.row, cc.col, cc.horder, cc.vorder, 0.0, 0.0, 0.0, kNone, seed++);
      const bool given = cc.lo[0] <= cc.hi[0];
      const double range[4] = {std::pow(10.0, cc.lo[0]), std::pow(10.0, cc.hi[0]),
                               std::pow(10.0, cc.lo[1]), std::pow(10.0, cc.hi[1])};
      const Result r = Call(c, crit, 0.0, 0.0, given ? range : nullptr);
      ASSERT_EQ(r.status, 0) << r.msg;
      double lo[2] = {std::log10(r.stat[KV_STAT_H_LOW]), 0},
             hi[2] = {std::log10(r.stat[KV_STAT_H_HIGH]), 0};
      if (cc.vorder > 0) {
        lo[1] = std::log10(r.stat[KV_STAT_V_LOW]);
        hi[1] = std::log10(r.stat[KV_STAT_V_HIGH]);
      }
      if (given) {
        EXPECT_NEAR(lo[0], cc.lo[0], 1e-12);
        EXPECT_NEAR(hi[0], cc.hi[0], 1e-12);
      }
      double x[2];
      kvtest::StatArgMin(c, crit, lo, hi, x);
      EXPECT_NEAR(std::log10(r.h), x[0], 1e-3);
      if (cc.vorder > 0) {
        EXPECT_NEAR(std::log10(r.v), x[1], 1e-3);
      }
      EXPECT_EQ(r.stat[KV_STAT_H], r.h);
      // The values are those of a graduation at the factors reported.
      const Result again = Call(c, KV_CRIT_GIVEN, r.h, r.v, nullptr);
      EXPECT_EQ(again.grad, r.grad);
      EXPECT_EQ(again.stat[crit - 1], r.stat[crit - 1]);
    }
}

// The scratch of one call as the statistics entry points lay it out, for the routines behind them.
struct Scratch {
  kervel::StatShape s;
  std::vector<double> A, L, vectors, pen;
  kervel::StatWork ws;
};

void MakeScratch(const StatCase& c, Scratch* t) {
  kervel::StatShape& s = t->s;
  s.row = c.row;
  s.col = c.col;
  s.horder = c.horder;
  s.vorder = c.vorder;
  s.hrate = c.hrate;
  s.vrate = c.vrate;
  s.n = static_cast<std::int64_t>(c.row) * c.col;
  s.w = c.vorder > 0 ? s.col * c.vorder + 1 : c.horder + 1;
  s.q = c.vorder > 0 ? c.horder * c.vorder : c.horder;
  t->A.assign(s.n * s.w, 0.0);
  t->L.assign(s.n * s.w, 0.0);
  t->vectors.assign(5 * s.n + s.w, 0.0);
  kervel::StatWork& ws = t->ws;
  ws.threads = 1;
  ws.A = t->A.data();
  ws.L = t->L.data();
  ws.b = t->vectors.data();
  ws.y = ws.b + s.n;
  ws.x = ws.y + s.n;
  ws.g = ws.x + s.n;
  ws.mu = ws.g + s.n;
  ws.u = ws.mu + s.n;
  ws.eh = nullptr;
  ws.pv = nullptr;
  const std::int64_t mh = s.col - s.horder;
  if (c.vorder == 0) {
    t->pen.assign(2 * mh * (s.horder + 1), 0.0);
    ASSERT_EQ(kervel::PenLogDet(s.horder, s.col, s.hrate, t->pen.data(), &ws.ldp), 0);
    return;
  }
  t->pen.assign(s.col * mh + mh + 6 * s.row * (s.vorder + 1), 0.0);
  double* e = t->pen.data();
  kervel::PenEigen(s.horder, s.col, s.hrate, e, e + s.col * mh);
  ws.eh = e + s.col * mh;
  ws.pv = e + s.col * mh + mh;
  ASSERT_EQ(kervel::PenLogDet(s.vorder, s.row, s.vrate, ws.pv, &ws.ldp), 0);
  kervel::PenGramDD(s.vorder, s.row, s.vrate, ws.pv);
}

// REML's derivative from the band (traces of the selected inverse times the penalties, the
// derivative of the penalty's determinant, and for the Poisson fit the move of the means) against
// central differences of REML itself, at factors far from and near its minimum, and where one
// factor dwarfs the other.
TEST(Statistics, RemlSlopeIsTheDerivativeOfItsValues) {
  struct Row {
    const char* name;
    int family, row, col, horder, vorder;
    double hrate, vrate, disp, h, v;
    Gaps gaps;
  };
  const Row rows[] = {
      {"1D order 2", 0, 1, 40, 2, 0, 0.0, 0.0, 0.0, 30.0, 0.0, kInside},
      {"1D order 3, rate, dispersion given", 0, 1, 40, 3, 0, 0.05, 0.0, 1.5, 300.0, 0.0, kBeyond},
      {"Poisson 1D order 2", 1, 1, 40, 2, 0, 0.0, 0.0, 0.0, 30.0, 0.0, kInside},
      {"2D orders 2,2", 0, 12, 9, 2, 2, 0.0, 0.0, 0.0, 5.0, 20.0, kInside},
      {"2D orders 1,3, rates, dispersion given", 0, 15, 8, 1, 3, 0.03, -0.02, 2.0, 2.0, 40.0,
       kBeyond},
      {"Poisson 2D orders 2,2", 1, 12, 9, 2, 2, 0.0, 0.0, 0.0, 5.0, 20.0, kNone},
      {"Poisson 2D orders 2,1, rates", 1, 20, 10, 2, 1, 0.02, 0.01, 0.0, 50.0, 3.0, kInside},
      {"2D, h far below v", 0, 20, 12, 2, 2, 0.0, 0.0, 0.0, 1e-3, 1e4, kNone},
      {"Poisson 2D, h far above v", 1, 20, 12, 2, 2, 0.0, 0.0, 0.0, 1e5, 1e-2, kNone},
  };
  std::uint64_t seed = 70;
  for (const Row& t : rows) {
    SCOPED_TRACE(t.name);
    const StatCase c = MakeCase(t.family, t.row, t.col, t.horder, t.vorder, t.hrate, t.vrate,
                                t.disp, t.gaps, seed++);
    Scratch sc;
    MakeScratch(c, &sc);
    double m = 0.0, sum_log_wt = 0.0;
    for (double w : c.wt)
      if (w > 0.0) {
        m = m + 1.0;
        sum_log_wt = sum_log_wt + kervel::Ln(w);
      }
    const kervel::StatData d{t.family == 0 ? kervel::kGaussian : kervel::kPoisson,
                             c.y.data(),
                             c.wt.data(),
                             m,
                             t.family == 0 ? sum_log_wt : 0.0,
                             t.disp};
    auto reml = [&](double xh, double xv) {
      const double h = std::pow(10.0, xh), v = t.vorder > 0 ? std::pow(10.0, xv) : 0.0;
      kervel::StatPieces p;
      EXPECT_EQ(kervel::StatFitAt(sc.s, d, h, v, kervel::StatForm{false, false, false}, sc.ws, &p),
                0);
      double crit[4];
      kervel::StatCriteria(sc.s, d, h, v, p, crit);
      return crit[0];
    };
    const double xh = std::log10(t.h), xv = t.vorder > 0 ? std::log10(t.v) : 0.0;
    kervel::StatPieces p;
    ASSERT_EQ(kervel::StatFitAt(sc.s, d, t.h, t.v, kervel::StatForm{false, false, true}, sc.ws, &p),
              0);
    double g[2];
    ASSERT_EQ(kervel::StatRemlSlope(sc.s, d, t.h, t.v, sc.ws, &p, g), 0);
    const double e = 1e-4;
    const double dh = (reml(xh + e, xv) - reml(xh - e, xv)) / (2.0 * e);
    EXPECT_NEAR(g[0], dh, 1e-6 * (1.0 + std::fabs(dh)));
    if (t.vorder > 0) {
      const double dv = (reml(xh, xv + e) - reml(xh, xv - e)) / (2.0 * e);
      EXPECT_NEAR(g[1], dv, 1e-6 * (1.0 + std::fabs(dv)));
    } else {
      EXPECT_EQ(g[1], 0.0);
    }
  }
}

TEST(Statistics, AnOptimumAtABoundIsReported) {
  // Noisy smooth data whose criteria have their minimum near h = 1: a range above it puts the
  // choice at its lower bound, a range below (REML) at its upper bound.
  const StatCase c = MakeCase(0, 1, 30, 2, 0, 0.0, 0.0, 0.0, kNone, 3);
  const double above[2] = {1e4, 1e6}, below[2] = {1e-6, 1e-4};
  for (int crit = 1; crit <= 4; ++crit) {
    SCOPED_TRACE(crit);
    const Result hi = Call(c, crit, 0.0, 0.0, above);
    ASSERT_EQ(hi.status, 0) << hi.msg;
    EXPECT_EQ(hi.stat[KV_STAT_AT_BOUND], 1.0);
    EXPECT_NEAR(std::log10(hi.h), 4.0, 1e-3);
  }
  // Towards interpolation only REML keeps falling (GCV, AIC and BIC have limits or turn there).
  const Result lo = Call(c, KV_CRIT_REML, 0.0, 0.0, below);
  ASSERT_EQ(lo.status, 0) << lo.msg;
  EXPECT_EQ(lo.stat[KV_STAT_AT_BOUND], 2.0);
  EXPECT_NEAR(std::log10(lo.h), -4.0, 1e-3);
}

// Every choice of every criterion, in the default range, is a local minimum of that criterion to
// well within the accuracy the search promises: the criterion at the factors 2e-3 decade either
// side of each one chosen inside its range (a graduation at given factors) is no lower. A search
// that stopped short (as one did when a factor came to its bound and the other's step was still
// predicted by a curvature learnt along the first), or that took a remembered value for another
// point's, fails here.
TEST(Statistics, EveryChoiceIsALocalMinimumOfItsCriterion) {
  struct Local {
    const char* name;
    int family, row, col, horder, vorder;
    Gaps gaps;
  };
  const Local cases[] = {
      {"1D order 1", 0, 1, 40, 1, 0, kNone},
      {"1D order 2, gaps", 0, 1, 60, 2, 0, kInside},
      {"Poisson 1D order 2", 1, 1, 45, 2, 0, kNone},
      {"2D orders 2,2", 0, 9, 12, 2, 2, kNone},
      {"2D orders 1,2, beyond", 0, 8, 10, 1, 2, kBeyond},
      {"Poisson 2D orders 2,1", 1, 8, 9, 2, 1, kNone},
  };
  constexpr double kStep = 2e-3;
  std::uint64_t seed = 900;
  for (const Local& lc : cases)
    for (int crit = 1; crit <= 4; ++crit) {
      SCOPED_TRACE(testing::Message() << lc.name << ", criterion " << crit);
      const StatCase c =
          MakeCase(lc.family, lc.row, lc.col, lc.horder, lc.vorder, 0.0, 0.0, 0.0, lc.gaps, seed++);
      const Result r = Call(c, crit, 0.0, 0.0, nullptr);
      ASSERT_EQ(r.status, 0) << r.msg;
      const double f = r.stat[crit - 1];
      const int bound = static_cast<int>(r.stat[KV_STAT_AT_BOUND]);
      for (int k = 0; k < (lc.vorder > 0 ? 2 : 1); ++k) {
        if ((bound >> (2 * k)) & 3) continue;
        for (double side : {-1.0, 1.0}) {
          const double m = std::pow(10.0, side * kStep);
          const Result n =
              Call(c, KV_CRIT_GIVEN, k == 0 ? r.h * m : r.h, k == 1 ? r.v * m : r.v, nullptr);
          ASSERT_EQ(n.status, 0) << n.msg;
          EXPECT_GE(n.stat[crit - 1], f - 1e-12 * std::fabs(f))
              << "factor " << k << ", side " << side;
        }
      }
    }
}

// What a case alters in the generated data before the call.
enum Poke {
  kKeep,        // nothing
  kWeightAt,    // wt[at] = value
  kValueAt,     // y[at] = value (observations, or deaths)
  kOnlyRow,     // every weight outside row `at` set to 0
  kOnlyColumn,  // every weight outside column `at` set to 0
  kDeathsOnly,  // every death set to 0 but at index `at` (at < 0: all of them)
};

struct Invalid {
  const char* name;
  int family, row, col, horder, vorder, crit;
  double h, rate, disp, range_lo;
  Poke poke;
  int at;
  double value;
  int want;
};

const Invalid kInvalid[] = {
    {"too few values", 0, 1, 4, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 11},
    {"order 5", 0, 1, 11, 5, 0, 0, 1.0, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 12},
    {"2D vertical order 5", 0, 11, 5, 1, 5, 0, 1.0, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 12},
    {"criterion 5", 0, 1, 11, 2, 0, 5, 1.0, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 17},
    {"negative weight", 0, 1, 11, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kWeightAt, 3, -1.0, 13},
    {"h not positive", 0, 1, 11, 2, 0, 0, 0.0, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 14},
    {"negative dispersion", 0, 1, 11, 2, 0, 0, 1.0, 0.0, -1.0, 1.0, kKeep, 0, 0.0, 18},
    {"empty range", 0, 1, 11, 2, 0, 1, 1.0, 0.0, 0.0, 1e9, kKeep, 0, 0.0, 20},
    {"NaN range", 0, 1, 11, 2, 0, 2, 1.0, 0.0, 0.0, NAN, kKeep, 0, 0.0, 20},
    {"negative deaths", 1, 1, 11, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kValueAt, 0, -1.0, 21},
    {"negative exposure", 1, 3, 5, 1, 1, 0, 1.0, 0.0, 0.0, 1.0, kWeightAt, 2, -1.0, 13},
    // Values that are not finite, refused before any work.
    {"NaN weight", 0, 1, 11, 2, 0, 2, 1.0, 0.0, 0.0, 1.0, kWeightAt, 4, NAN, 22},
    {"infinite weight", 0, 1, 11, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kWeightAt, 4, INFINITY, 22},
    {"infinite observation", 0, 4, 5, 1, 1, 1, 1.0, 0.0, 0.0, 1.0, kValueAt, 7, -INFINITY, 22},
    {"NaN deaths", 1, 1, 11, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kValueAt, 5, NAN, 22},
    {"infinite exposure", 1, 1, 11, 2, 0, 3, 1.0, 0.0, 0.0, 1.0, kWeightAt, 5, INFINITY, 22},
    {"NaN factor", 0, 1, 11, 2, 0, 0, NAN, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 22},
    {"infinite factor", 1, 1, 11, 2, 0, 0, INFINITY, 0.0, 0.0, 1.0, kKeep, 0, 0.0, 22},
    {"NaN rate", 0, 1, 11, 2, 0, 1, 1.0, NAN, 0.0, 1.0, kKeep, 0, 0.0, 22},
    {"NaN dispersion is no request to estimate", 0, 1, 11, 2, 0, 0, 1.0, 0.0, NAN, 1.0, kKeep, 0,
     0.0, 22},
    {"infinite dispersion", 0, 1, 11, 2, 0, 0, 1.0, 0.0, INFINITY, 1.0, kKeep, 0, 0.0, 22},
    // Observations and deaths that cannot determine the trend the penalty leaves free.
    {"too few observations", 0, 1, 9, 2, 0, 0, 1.0, 0.0, 0.0, 1.0, kOnlyColumn, 0, 0.0, 19},
    {"one observed row, vertical order 2", 0, 5, 3, 1, 2, 1, 1.0, 0.0, 0.0, 1.0, kOnlyRow, 2, 0.0,
     24},
    {"one observed column, horizontal order 2", 1, 6, 7, 2, 1, 0, 1.0, 0.0, 0.0, 1.0, kOnlyColumn,
     3, 0.0, 25},
    {"no deaths", 1, 1, 50, 2, 0, 0, 1e-3, 0.0, 0.0, 1.0, kDeathsOnly, -1, 0.0, 23},
    {"no deaths, REML", 1, 1, 50, 2, 0, 1, 1.0, 0.0, 0.0, 1.0, kDeathsOnly, -1, 0.0, 23},
    {"no deaths in a table, BIC", 1, 7, 5, 2, 2, 4, 1.0, 0.0, 0.0, 1.0, kDeathsOnly, -1, 0.0, 23},
    {"deaths at one position, order 3", 1, 1, 30, 3, 0, 1, 1.0, 0.0, 0.0, 1.0, kDeathsOnly, 12, 0.0,
     23},
    {"deaths in one row of a table", 1, 6, 7, 1, 2, 0, 1.0, 0.0, 0.0, 1.0, kDeathsOnly, 9, 0.0, 23},
};

TEST(Statistics, RejectedArgumentsLeaveTheOutputsAndWriteTheMessage) {
  for (const Invalid& t : kInvalid) {
    SCOPED_TRACE(t.name);
    StatCase c =
        MakeCase(t.family, t.row, t.col, t.horder, t.vorder, t.rate, t.rate, t.disp, kNone, 1);
    const int n = t.row * t.col;
    for (int i = 0; i < n; ++i) {
      const int r = i / t.col, k = i % t.col;
      if ((t.poke == kOnlyRow && r != t.at) || (t.poke == kOnlyColumn && k != t.at)) c.wt[i] = 0.0;
      if (t.poke == kDeathsOnly && i != t.at) c.y[i] = 0.0;
    }
    if (t.poke == kWeightAt) c.wt[t.at] = t.value;
    if (t.poke == kValueAt) c.y[t.at] = t.value;
    const double range[4] = {t.range_lo, 1e3, 1.0, 1e3};
    const Result r = Call(c, t.crit, t.h, 1.0, range);
    EXPECT_EQ(r.status, t.want);
    EXPECT_EQ(r.grad, std::vector<double>(c.y.size(), -7.0));
    EXPECT_EQ(r.se, std::vector<double>(c.y.size(), -7.0));
    EXPECT_EQ(r.stat, std::vector<double>(KV_STAT_SIZE, -7.0));
    EXPECT_TRUE(std::isnan(t.h) ? std::isnan(r.h) : r.h == t.h);
    EXPECT_EQ(r.msg.rfind("rc=" + std::to_string(t.want) + ".  ", 0), 0u) << r.msg;
    EXPECT_NE(r.msg.find("C Declare:\n"), std::string::npos);
  }
}

// Whether a success keeps the promises of the header: finite values, positive diagonal of the
// inverse, finite standard errors, 0 <= edf <= m, a finite fit >= 0, finite criteria and
// determinants, a finite positive dispersion and finite positive factors.
::testing::AssertionResult ContractHolds(const Result& r, int n, bool table) {
  if (r.status != 0) return ::testing::AssertionFailure() << "status " << r.status << ": " << r.msg;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(r.grad[i]) || !(r.dinv[i] > 0.0) || !std::isfinite(r.dinv[i]) ||
        !(r.se[i] >= 0.0) || !std::isfinite(r.se[i]))
      return ::testing::AssertionFailure() << "position " << i << ": grad " << r.grad[i]
                                           << ", dinv " << r.dinv[i] << ", se " << r.se[i];
  const std::vector<double>& s = r.stat;
  const double m = s[KV_STAT_OBSERVATIONS];
  if (!(s[KV_STAT_EDF] >= 0.0 && s[KV_STAT_EDF] <= m))
    return ::testing::AssertionFailure() << "edf " << s[KV_STAT_EDF] << " with m " << m;
  if (!(s[KV_STAT_FIT] >= 0.0) || !std::isfinite(s[KV_STAT_FIT]))
    return ::testing::AssertionFailure() << "fit " << s[KV_STAT_FIT];
  for (int k :
       {KV_STAT_REML, KV_STAT_GCV, KV_STAT_AIC, KV_STAT_BIC, KV_STAT_LOGDET_A, KV_STAT_LOGDET_PEN})
    if (!std::isfinite(s[k])) return ::testing::AssertionFailure() << "stat[" << k << "] " << s[k];
  if (!(s[KV_STAT_DISPERSION] > 0.0) || !std::isfinite(s[KV_STAT_DISPERSION]))
    return ::testing::AssertionFailure() << "dispersion " << s[KV_STAT_DISPERSION];
  if (!(r.h > 0.0) || !std::isfinite(r.h) || (table && (!(r.v > 0.0) || !std::isfinite(r.v))))
    return ::testing::AssertionFailure() << "factors " << r.h << ", " << r.v;
  return ::testing::AssertionSuccess();
}

// Problems that are ill-posed, or nearly so, at some factors: every call either keeps the
// contract of a success or returns the status that names the cause, and a search never
// settles where the system has lost its precision.
TEST(Statistics, IllPosedProblemsAreRefusedOrRight) {
  // Six observations padded with forty unobserved positions, order 4: at large factors the
  // extrapolated cubic is all but undetermined, and the pivots of those directions are noise.
  StatCase pad = MakeCase(0, 1, 46, 4, 0, 0.0, 0.0, 0.0, kNone, 21);
  for (int i = 6; i < 46; ++i) pad.wt[i] = 0.0;
  for (int crit = KV_CRIT_REML; crit <= KV_CRIT_BIC; ++crit) {
    SCOPED_TRACE(crit);
    EXPECT_TRUE(ContractHolds(Call(pad, crit, 0.0, 0.0, nullptr), 46, false));
  }
  EXPECT_EQ(Call(pad, KV_CRIT_GIVEN, 5.5e8, 0.0, nullptr).status, KV_ILL_CONDITIONED);

  struct Row {
    const char* name;
    int family, row, col, horder, vorder, crit;
    double h, v, disp, weight;  // weight > 0: every weight (exposure) set to it
    int want;                   // 0: the contract holds
  };
  const Row rows[] = {
      {"factor so small that the fit interpolates", 0, 1, 20, 2, 0, 0, 1e-300, 0, 0.0, 0, -24},
      {"the same with the dispersion given", 0, 1, 20, 2, 0, 0, 1e-300, 0, 2.0, 0, -24},
      {"weights so large that the fit interpolates", 0, 1, 20, 2, 0, 0, 10.0, 0, 0.0, 1e306, -24},
      {"huge weights, GCV over the default range", 0, 1, 20, 2, 0, KV_CRIT_GCV, 0, 0, 0.0, 1e306,
       0},
      {"subnormal weights, GCV over the default range", 0, 1, 20, 2, 0, KV_CRIT_GCV, 0, 0, 0.0,
       4.9e-324, -23},
      {"subnormal weights in a table, REML", 0, 6, 5, 2, 2, KV_CRIT_REML, 0, 0, 0.0, 4.9e-324, -23},
      {"factor so large the null space is noise", 0, 1, 30, 2, 0, 0, 1e300, 0, 0.0, 0, -23},
      {"Poisson, factor so large the null space is noise", 1, 1, 30, 3, 0, 0, 1e300, 0, 0.0, 0,
       -23},
  };
  for (const Row& t : rows) {
    SCOPED_TRACE(t.name);
    StatCase c = MakeCase(t.family, t.row, t.col, t.horder, t.vorder, 0.0, 0.0, t.disp, kNone, 5);
    if (t.weight > 0.0)
      for (double& w : c.wt) w = t.weight;
    const Result r = Call(c, t.crit, t.h, t.v, nullptr);
    if (t.want == 0)
      EXPECT_TRUE(ContractHolds(r, t.row * t.col, t.vorder > 0));
    else
      EXPECT_EQ(r.status, t.want) << r.msg;
  }

  // Deaths that the fitted means match exactly: the deviance is 0, not a rounding below it.
  StatCase flat = MakeCase(1, 1, 30, 2, 0, 0.0, 0.0, 0.0, kNone, 5);
  for (int i = 0; i < 30; ++i) {
    flat.y[i] = 5.0;
    flat.wt[i] = 100.0;
  }
  const Result r = Call(flat, KV_CRIT_GIVEN, 10.0, 0.0, nullptr);
  EXPECT_TRUE(ContractHolds(r, 30, false));
}

// However wide the range, the search of a table makes a bounded number of graduations, and its
// result keeps the contract.
TEST(Statistics, TheSearchOfATableIsBounded) {
  for (int family = 0; family < 2; ++family) {
    SCOPED_TRACE(family);
    const StatCase c = MakeCase(family, 14, 11, 2, 2, 0.0, 0.0, 0.0, kNone, 9);
    const double range[4] = {1e-300, 1e300, 1e-300, 1e300};
    const Result r = Call(c, family == 0 ? KV_CRIT_GCV : KV_CRIT_REML, 0.0, 0.0, range);
    EXPECT_TRUE(ContractHolds(r, 14 * 11, true));
    EXPECT_LE(r.stat[KV_STAT_EVALUATIONS], KV_MAX_EVALUATIONS_2D);
  }
}

// Every message of every statistics entry point fits its buffer.
TEST(Statistics, EveryMessageFitsItsBuffer) {
  for (int entry = 1; entry <= 4; ++entry)
    for (int code : {11,
                     12,
                     13,
                     14,
                     17,
                     18,
                     19,
                     20,
                     21,
                     22,
                     23,
                     24,
                     25,
                     -21,
                     -22,
                     -23,
                     -24,
                     -41,
                     -42,
                     -43,
                     -44,
                     -45,
                     -2147483647 - 1}) {
      char msg[KVST_MSG_SIZE + 1];
      std::memset(msg, '#', sizeof msg);
      kervel::StatisticsMessage(code, static_cast<kervel::StatisticsEntry>(entry), msg);
      EXPECT_LT(std::strlen(msg), static_cast<std::size_t>(KVST_MSG_SIZE)) << code;
      EXPECT_EQ(msg[KVST_MSG_SIZE], '#');
    }
}

// The closed form of log det D D^T for plain differences against the double-double
// factorisation, which a rate too small to change any coefficient sends the same matrix through.
TEST(Statistics, PenaltyDeterminantInClosedFormAgreesWithItsFactorisation) {
  for (int order = 1; order <= 4; ++order)
    for (std::int64_t n : {2 * order + 1, 60, 500}) {
      std::vector<double> band(2 * (n - order) * (order + 1));
      double closed = 0.0, factored = 0.0;
      ASSERT_EQ(kervel::PenLogDet(order, n, 0.0, band.data(), &closed), 0);
      ASSERT_EQ(kervel::PenLogDet(order, n, 1e-300, band.data(), &factored), 0);
      EXPECT_LT(std::fabs(closed - factored), 1e-13 * std::fabs(closed) + 1e-15)
          << order << " " << n;
    }
}

TEST(Statistics, SelectedInversionIsTheSameOnEveryPath) {
  if (!kervel::VecPathRuns(kervel::VecPath::kAvx2)) GTEST_SKIP() << "no AVX2";
  for (std::int64_t w : {2, 3, 5, 9, 31, 64}) {
    const std::int64_t n = 3 * w + 7;
    std::vector<double> A(n * w, 0.0), L(n * w), u(w);
    Lcg rng{static_cast<std::uint64_t>(w)};
    for (std::int64_t i = 0; i < n; ++i) {
      A[i * w] = 2.0 * w + rng.Next();
      for (std::int64_t k = 1; k < w && i + k < n; ++k) A[i * w + k] = rng.Next() - 0.5;
    }
    ASSERT_EQ(kervel::BandChol(w, n, L.data(), A.data()), 0);
    std::vector<double> Z = L, R1(n * w), R2(n * w);
    kervel::BandSelInvOn(kervel::VecPath::kBase, w, n, L.data(), R1.data(), u.data());
    kervel::BandSelInvOn(kervel::VecPath::kAvx2, w, n, Z.data(), R2.data(), u.data());
    EXPECT_EQ(0, std::memcmp(L.data(), Z.data(), n * w * sizeof(double))) << w;
  }
}

// The distance in units of the last place between two finite doubles of the same sign.
std::int64_t Ulps(double a, double b) {
  std::int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

TEST(Statistics, LogarithmAndExponentialAgreeWithTheCLibrary) {
  Lcg rng{99};
  for (int i = 0; i < 200000; ++i) {
    const double x = std::ldexp(0.5 + rng.Next(), static_cast<int>(rng.Next() * 2000) - 1000);
    EXPECT_LE(Ulps(kervel::Ln(x), std::log(x)), 1) << x;
    const double t = (rng.Next() - 0.5) * 1400.0;
    EXPECT_LE(Ulps(kervel::Exp(t), std::exp(t)), 1) << t;
  }
  EXPECT_EQ(kervel::Ln(1.0), 0.0);
  EXPECT_EQ(kervel::Exp(0.0), 1.0);
  EXPECT_EQ(kervel::Exp(-800.0), 0.0);
  EXPECT_TRUE(std::isinf(kervel::Exp(710.0)));
  EXPECT_TRUE(std::isinf(kervel::Ln(0.0)));
}

}  // namespace
