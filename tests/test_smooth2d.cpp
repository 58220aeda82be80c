// Two-dimensional graduation through KVSM2: the solution and statistics against an independent
// dense solve, the transposed route against the direct one, the orientation rule, the stated
// order of operations of the statistics, and the inputs that need no standard table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fault_heap.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "oracle.h"

namespace {

struct Table {
  int row, col;
  std::vector<double> raw, weight, stdwt, stdv;
};

// A smooth mortality-like surface with noise; every seventh weight zero when asked.
Table MakeTable(int row, int col, unsigned seed, bool with_zero_weights) {
  Table t{row, col, {}, {}, {}, {}};
  unsigned s = seed;
  auto rnd = [&s] {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / 16777216.0;
  };
  for (int r = 0; r < row; ++r)
    for (int c = 0; c < col; ++c) {
      const int j = r * col + c;
      t.raw.push_back(std::exp(-6.0 + 0.09 * r - 0.012 * c) * (1.0 + 0.3 * (rnd() - 0.5)));
      t.weight.push_back(with_zero_weights && j % 7 == 3 ? 0.0 : 100.0 + 900.0 * rnd());
      t.stdwt.push_back(50.0 + 100.0 * rnd());
      t.stdv.push_back(std::exp(-6.1 + 0.091 * r - 0.011 * c));
    }
  return t;
}

// The same table with rows and columns exchanged.
Table Transposed(const Table& t) {
  Table u{t.col, t.row, {}, {}, {}, {}};
  for (int c = 0; c < t.col; ++c)
    for (int r = 0; r < t.row; ++r) {
      const int j = r * t.col + c;
      u.raw.push_back(t.raw[j]);
      u.weight.push_back(t.weight[j]);
      u.stdwt.push_back(t.stdwt[j]);
      u.stdv.push_back(t.stdv[j]);
    }
  return u;
}

struct Args {
  int horder, vorder;
  double h, v, hrate, vrate, l;
};

Args Exchanged(const Args& a) {
  return {a.vorder, a.horder, a.v, a.h, a.vrate, a.hrate, a.l};
}

int Graduate(const Table& t, const Args& a, std::vector<double>* grad, double* stat,
             bool null_standard = false) {
  grad->assign(static_cast<size_t>(t.row) * t.col, -7.0);
  char msg[KVSM2_MSG_SIZE];
  return KVSM2(t.row, t.col, a.horder, a.vorder, a.h, a.v, a.hrate, a.vrate, a.l, t.raw.data(),
               t.weight.data(), grad->data(), stat, null_standard ? nullptr : t.stdwt.data(),
               null_standard ? nullptr : t.stdv.data(), msg);
}

// Every order pair, the smallest accepted table and a larger one in both orientations (so both
// routes), rates in each direction, l = 0, 0 < l < 1 and 1, zero weights.
TEST(KVSM2, MatchesADenseSolveOfTheNormalEquations) {
  for (int horder = 1; horder <= 4; ++horder)
    for (int vorder = 1; vorder <= 4; ++vorder) {
      const int rmin = 2 * vorder + 1, cmin = 2 * horder + 1;
      const double kRatePairs[][2] = {{0.0, 0.0}, {0.08, -0.4}};
      const int shapes[][2] = {{rmin, cmin}, {rmin + 3, cmin + 1}, {rmin + 1, cmin + 4}};
      for (const auto& shape : shapes)
        for (const auto& rates : kRatePairs)
          for (double l : {0.0, 0.35, 1.0}) {
            const Args a{horder, vorder, 3.5, 0.6, rates[0], rates[1], l};
            const Table t = MakeTable(shape[0], shape[1], 31 * horder + 7 * vorder, true);
            SCOPED_TRACE(testing::Message()
                         << t.row << " x " << t.col << " orders " << horder << "," << vorder
                         << " rates " << a.hrate << "," << a.vrate << " l " << l);
            std::vector<double> grad;
            double stat[5];
            ASSERT_EQ(Graduate(t, a, &grad, stat), 0);
            const kvtest::Graduation2D want =
                kvtest::Graduate2D(t.row, t.col, horder, vorder, a.h, a.v, a.hrate, a.vrate, l,
                                   t.raw, t.weight, t.stdwt, t.stdv);
            for (size_t j = 0; j < grad.size(); ++j)
              ASSERT_LE(kvtest::RelDiff(grad[j], want.grad[j]), 1e-10) << j;
            for (int k = 0; k < 5; ++k)
              EXPECT_LE(kvtest::RelDiff(stat[k], want.stat[k], 1e-12L), 1e-8) << "stat " << k;
            if (l == 0) {
              EXPECT_EQ(stat[4], 0.0);
            }
          }
    }
}

// The transposed route is the core on the transposed table with every per-direction argument
// exchanged: the same bits as graduating the caller's transpose directly, with stat[2] and
// stat[3] put back in the caller's sense.
TEST(KVSM2, TransposedRouteIsTheDirectRouteOnTheTranspose) {
  const Args cases[] = {
      {2, 3, 4.0, 0.5, 0.0, 0.0, 0.0},
      {4, 1, 1.5, 20.0, 0.1, -0.25, 0.0},
      {1, 2, 0.3, 7.0, -0.6, 0.05, 0.4},
      {3, 3, 2.0, 2.0, 0.02, 0.3, 1.0},
  };
  for (const Args& a : cases) {
    SCOPED_TRACE(testing::Message() << "orders " << a.horder << "," << a.vorder << " rates "
                                    << a.hrate << "," << a.vrate << " l " << a.l);
    const Table wide = MakeTable(9, 14, 5 + a.horder, true);  // row < col: transposed route
    const Table tall = Transposed(wide);                      // row > col: direct route
    std::vector<double> gw, gt;
    double sw[5], st[5];
    ASSERT_EQ(Graduate(wide, a, &gw, sw), 0);
    ASSERT_EQ(Graduate(tall, Exchanged(a), &gt, st), 0);
    for (int r = 0; r < wide.row; ++r)
      for (int c = 0; c < wide.col; ++c)
        ASSERT_EQ(gw[r * wide.col + c], gt[c * wide.row + r]) << r << "," << c;
    EXPECT_EQ(sw[0], st[0]);
    EXPECT_EQ(sw[1], st[1]);
    EXPECT_EQ(sw[2], st[3]);
    EXPECT_EQ(sw[3], st[2]);
    EXPECT_EQ(sw[4], st[4]);
    // The core formed stat[0] on the transposed table, so in the caller's terms the vertical
    // measure came first.
    EXPECT_EQ(sw[0], ((a.v * sw[3] + sw[1]) + a.h * sw[2]) + a.l * sw[4]);
    // And the caller's sense of the two measures is that of the dense reference.
    const kvtest::Graduation2D want =
        kvtest::Graduate2D(wide.row, wide.col, a.horder, a.vorder, a.h, a.v, a.hrate, a.vrate, a.l,
                           wide.raw, wide.weight, wide.stdwt, wide.stdv);
    EXPECT_LE(kvtest::RelDiff(sw[2], want.stat[2], 1e-12L), 1e-8);
    EXPECT_LE(kvtest::RelDiff(sw[3], want.stat[3], 1e-12L), 1e-8);
  }
}

// On the direct route the statistics are formed in the stated order: F and T term by term in
// ascending element order, Sh over table rows and Sv over columns, each partial sum a double,
// and stat[0] = ((h Sh + F) + v Sv) + l T.
TEST(KVSM2, StatisticsFollowTheirOrderOfOperations) {
  const Table t = MakeTable(11, 8, 3, true);
  const Args a{2, 3, 2.5, 0.8, 0.03, -0.2, 0.45};
  std::vector<double> grad;
  double stat[5];
  ASSERT_EQ(Graduate(t, a, &grad, stat), 0);
  double F = 0, T = 0, Sh = 0, Sv = 0;
  for (size_t j = 0; j < grad.size(); ++j) {
    const double e = t.raw[j] - grad[j], f = grad[j] - t.stdv[j];
    F = F + e * e * t.weight[j];
    T = T + f * f * t.stdwt[j];
  }
  for (int r = 0; r < t.row; ++r)
    Sh = kervel::SmoothMeas(a.horder, t.col, a.hrate, grad.data() + r * t.col) + Sh;
  std::vector<double> column(t.row);
  for (int c = 0; c < t.col; ++c) {
    for (int r = 0; r < t.row; ++r) column[r] = grad[r * t.col + c];
    Sv = kervel::SmoothMeas(a.vorder, t.row, a.vrate, column.data()) + Sv;
  }
  EXPECT_EQ(stat[1], F);
  EXPECT_EQ(stat[2], Sh);
  EXPECT_EQ(stat[3], Sv);
  EXPECT_EQ(stat[4], T);
  EXPECT_EQ(stat[0], ((a.h * Sh + F) + a.v * Sv) + a.l * T);
}

// Only row and col decide the orientation: 10 x 11 with horder 4 and vorder 1 is transposed
// and the band has width 10*4 + 1 = 41 (the caller's orientation would need 12); 11 x 10 and a
// tie go direct with width col*vorder + 1.
TEST(KVSM2, OrientationRuleSetsTheBandWidth) {
  struct Case {
    int row, col, copies, width;
  };
  const Case cases[] = {{10, 11, 3, 41}, {11, 10, 0, 11}, {10, 10, 0, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " x " << c.col);
    const Table t = MakeTable(c.row, c.col, 17, false);
    std::vector<double> grad;
    double stat[5];
    kvtest::HeapReset();
    ASSERT_EQ(Graduate(t, {4, 1, 1.0, 1.0, 0.0, 0.0, 0.0}, &grad, stat), 0);
    const auto& sizes = kvtest::HeapRequestSizes();
    const size_t n = static_cast<size_t>(c.row) * c.col;
    ASSERT_EQ(sizes.size(), static_cast<size_t>(c.copies) + 5);
    for (int k = 0; k < c.copies; ++k) EXPECT_EQ(sizes[k], n * sizeof(double));
    EXPECT_EQ(sizes[c.copies], c.width * n * sizeof(double)) << "main band";
    EXPECT_EQ(sizes[c.copies + 3], c.width * n * sizeof(double)) << "solver's factor";
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  }
}

// With l zero (of either sign) the standard table is never read: null pointers on both routes,
// stat[4] = 0, and the same bits as with the table present. msg is untouched on success.
TEST(KVSM2, NullStandardTableWithLZero) {
  for (int shape : {0, 1}) {
    const Table t = shape == 0 ? MakeTable(9, 6, 2, true) : MakeTable(6, 9, 2, true);
    for (double l : {0.0, -0.0}) {
      SCOPED_TRACE(testing::Message() << t.row << " x " << t.col << " l " << l);
      const Args a{2, 2, 5.0, 3.0, 0.1, -0.1, l};
      std::vector<double> g1(t.raw.size()), g2;
      double s1[5], s2[5];
      char msg[KVSM2_MSG_SIZE];
      std::memset(msg, 'q', sizeof msg);
      ASSERT_EQ(KVSM2(t.row, t.col, 2, 2, 5.0, 3.0, 0.1, -0.1, l, t.raw.data(), t.weight.data(),
                      g1.data(), s1, nullptr, nullptr, msg),
                0);
      for (char ch : msg) ASSERT_EQ(ch, 'q') << "msg touched on success";
      EXPECT_EQ(s1[4], 0.0);
      ASSERT_EQ(Graduate(t, a, &g2, s2), 0);
      EXPECT_EQ(g1, g2);
      EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0);
    }
  }
}

// A NaN observation or standard value is no failure: it spreads into grad and the statistics.
TEST(KVSM2, NanObservationSpreads) {
  for (int shape : {0, 1}) {
    for (bool in_std : {false, true}) {
      Table t = shape == 0 ? MakeTable(7, 5, 4, false) : MakeTable(5, 7, 4, false);
      (in_std ? t.stdv : t.raw)[12] = NAN;
      std::vector<double> grad;
      double stat[5];
      ASSERT_EQ(Graduate(t, {2, 2, 1.0, 1.0, 0.0, 0.0, in_std ? 0.5 : 0.0}, &grad, stat), 0);
      EXPECT_TRUE(std::isnan(grad[0]));
      EXPECT_TRUE(std::isnan(stat[0]));
    }
  }
}

}  // namespace
