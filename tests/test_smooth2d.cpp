// KVSM2, the graduation of a table: the solution and statistics against an independent dense
// solve, the transposed route against the direct one, the orientation rule, the stated order of
// operations of the statistics and the inputs that need no standard table; and on failure the
// validation order on both routes, the transposed route's copies before validation, messages,
// untouched outputs and nothing held, and a band too large for any heap (every route's refusals
// are in test_allocation_failures.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include "fault_heap.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "oracle.h"
#include "refusal.h"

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
    ASSERT_EQ(sizes.size(), static_cast<size_t>(c.copies) + 3);
    for (int k = 0; k < c.copies; ++k) EXPECT_EQ(sizes[k], n * sizeof(double));
    EXPECT_EQ(sizes[c.copies], c.width * n * sizeof(double)) << "main band";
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

constexpr const char* kDeclare2 =
    "C Declare:\n"
    "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n"
    "   double *raw, double *weight,\n"
    "   double *grad, double *stat, char *msg)\n";

const char* const k11 = "rc=11.  Order must be less than number of elements.\r\n";
const char* const k12 = "rc=12.  Order must be 1, 2, 3, or 4.\r\n";
const char* const k13 = "rc=13.  One or more of the weights is negative.\r\n";
const char* const k14 = "rc=14.  The smoothness factor is not positive.\r\n";
const char* const k15 = "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n";
const char* const k16 = "rc=16.  The weights must be non-negative.\r\n";
const char* const k21 = "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n";

std::string StatusLine(int status) {
  switch (status) {
    case 11:
      return k11;
    case 12:
      return k12;
    case 13:
      return k13;
    case 14:
      return k14;
    case 15:
      return k15;
    case 16:
      return k16;
    case -21:
      return k21;
    case -2:
    case -3:
    case -4:
    case -5:
      return "rc=" + std::to_string(status) + ".  Program cannot allocate sufficient space.\r\n";
    default:
      return "Unknown return code.  rc=" + std::to_string(status) + "\r\n";
  }
}

// A call of KVSM2 on failure, with every output checked (ExpectFailure): the status, the whole
// message (and nothing written past its NUL), grad and stat as the caller left them, and no
// block held afterwards.
struct Call {
  Table t;
  Args a;
};

Call Plain(int row, int col) {
  const size_t n = row > 0 && col > 0 ? static_cast<size_t>(row) * col : 1;
  Call c{{row, col, {}, {}, {}, {}}, {2, 2, 1.0, 1.0, 0.0, 0.0, 0.0}};
  for (size_t j = 0; j < n; ++j) {
    c.t.raw.push_back(0.01 * (1.0 + 0.1 * j) * (j % 3 == 0 ? 1.2 : 0.9));
    c.t.weight.push_back(100.0 + 5.0 * (j % 11));
    c.t.stdwt.push_back(10.0 + (j % 4));
    c.t.stdv.push_back(0.01 * (1.0 + 0.1 * j));
  }
  return c;
}

// The same call on the transposed table, with rows and columns and the per-direction arguments
// exchanged.
Call Transposed(const Call& c) {
  return {Transposed(c.t), Exchanged(c.a)};
}

// Returns the status of the call.
int ExpectFailure(const Call& c, int want, int fail_at = 0) {
  std::vector<double> grad(c.t.raw.size(), 55.0);
  double stat[5] = {1, 2, 3, 4, 5};
  char msg[300];
  std::memset(msg, 'x', sizeof msg);
  kvtest::HeapReset(fail_at);
  const int status = KVSM2(c.t.row, c.t.col, c.a.horder, c.a.vorder, c.a.h, c.a.v, c.a.hrate,
                           c.a.vrate, c.a.l, c.t.raw.data(), c.t.weight.data(), grad.data(), stat,
                           c.t.stdwt.data(), c.t.stdv.data(), msg);
  EXPECT_EQ(status, want);
  const std::string text = StatusLine(want) + kDeclare2;
  EXPECT_EQ(std::string(msg), text);
  EXPECT_EQ(msg[text.size() + 1], 'x') << "written past the NUL";
  EXPECT_EQ(grad, std::vector<double>(c.t.raw.size(), 55.0));
  EXPECT_EQ(std::vector<double>(stat, stat + 5), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  return status;
}

// Each case is run as given (row > col or a tie: the direct route) and on its transpose (the
// transposed route), which must give the same status. On the direct route a rejected argument
// costs no request; the transposed route has made (and released) its copies by then.
TEST(KVSM2, ValidationOrderOnBothRoutes) {
  struct Case {
    const char* name;
    int row, col, horder, vorder;
    double h, v, l;
    int bad_weight, bad_stdwt;  // index set to -1, or -1 for none
    int want;
  };
  const Case cases[] = {
      {"too few columns", 7, 4, 2, 2, 1, 1, 0, -1, -1, 11},
      {"too few rows", 8, 5, 2, 4, 1, 1, 0, -1, -1, 11},
      {"horder 5 with 10 columns", 12, 10, 5, 2, 1, 1, 0, -1, -1, 11},
      {"horder 5 with 11 columns", 12, 11, 5, 2, 1, 1, 0, -1, -1, 12},
      {"vorder 5 with 11 rows", 11, 6, 2, 5, 1, 1, 0, -1, -1, 12},
      {"horder 0", 7, 6, 0, 2, 1, 1, 0, -1, -1, 12},
      {"vorder negative", 7, 6, 2, -3, 1, 1, 0, -1, -1, 12},
      {"huge horder", 7, 6, 1 << 30, 2, 1, 1, 0, -1, -1, 11},
      {"sizes before orders", 7, 4, 2, 0, -1, -1, 2, 3, 3, 11},
      {"orders before weights", 7, 6, 0, 2, -1, -1, 2, 3, 3, 12},
      {"negative last weight", 7, 6, 2, 2, 1, 1, 0, 41, -1, 13},
      {"weights before factors", 7, 6, 2, 2, -1, -1, 2, 0, 3, 13},
      {"h zero", 7, 6, 2, 2, 0.0, 1, 0, -1, -1, 14},
      {"h negative zero", 7, 6, 2, 2, -0.0, 1, 0, -1, -1, 14},
      {"v negative", 7, 6, 2, 2, 1, -2, 0, -1, -1, 14},
      {"factors before l", 7, 6, 2, 2, 1, 0, 2, -1, 3, 14},
      {"l negative", 7, 6, 2, 2, 1, 1, -0.5, -1, -1, 15},
      {"l just above 1", 7, 6, 2, 2, 1, 1, std::nextafter(1.0, 2.0), -1, -1, 15},
      {"l before stdwt", 7, 6, 2, 2, 1, 1, 1.5, -1, 3, 15},
      {"negative last stdwt", 7, 6, 2, 2, 1, 1, 0.5, -1, 41, 16},
      {"negative stdwt at l = 1", 6, 6, 2, 2, 1, 1, 1.0, -1, 0, 16},
      {"NaN h", 7, 6, 2, 2, NAN, 1, 0, -1, -1, -21},
      {"NaN v", 7, 6, 2, 2, 1, NAN, 0, -1, -1, -21},
      {"NaN l", 7, 6, 2, 2, 1, 1, NAN, -1, -1, -21},
  };
  for (const Case& k : cases) {
    Call c = Plain(k.row, k.col);
    c.a.horder = k.horder;
    c.a.vorder = k.vorder;
    c.a.h = k.h;
    c.a.v = k.v;
    c.a.l = k.l;
    if (k.bad_weight >= 0) c.t.weight[k.bad_weight] = -1.0;
    if (k.bad_stdwt >= 0) c.t.stdwt[k.bad_stdwt] = -1.0;
    const Call t = Transposed(c);
    const Call* const routes[] = {&c, &t};
    for (const Call* call : routes) {
      const bool transposed = call->t.row < call->t.col;
      SCOPED_TRACE(testing::Message() << k.name << (transposed ? ", transposed route" : ""));
      ExpectFailure(*call, k.want);
      if (k.want > 0) {
        const bool standard_copies = transposed && k.l != 0;
        EXPECT_EQ(kvtest::HeapRequests(), transposed ? (standard_copies ? 5 : 3) : 0);
      }
    }
  }
}

// NaN in the weights (or, with l != 0, in stdwt) and in the rates pass validation and reach the
// factorisation, on both routes. A negative stdwt with l zero is never read.
TEST(KVSM2, NanInputsAreNotPositiveDefinite) {
  for (int what = 0; what < 4; ++what) {
    Call c = Plain(7, 6);
    if (what == 0) c.t.weight[20] = NAN;
    if (what == 1) c.a.hrate = NAN;
    if (what == 2) c.a.vrate = NAN;
    if (what == 3) {
      c.a.l = 0.5;
      c.t.stdwt[20] = NAN;
    }
    for (const Call& call : {c, Transposed(c)}) {
      SCOPED_TRACE(testing::Message()
                   << "case " << what << " " << call.t.row << " x " << call.t.col);
      ExpectFailure(call, -21);
    }
  }
  Call c = Plain(7, 6);
  c.t.stdwt[5] = -1.0;
  std::vector<double> grad(c.t.raw.size());
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  EXPECT_EQ(KVSM2(7, 6, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, c.t.raw.data(), c.t.weight.data(),
                  grad.data(), stat, c.t.stdwt.data(), c.t.stdv.data(), msg),
            0);
}

// On the transposed route the copies come before any validation: each refused copy gives -31
// even for arguments the core would reject, which it rejects once the copies are made. A
// negative row with a positive col cannot be copied at all, a table of no rows needs copies of
// zero doubles and is then rejected by the core, and a negative row with col <= row goes direct
// to the core's size test.
TEST(KVSM2, TransposedRouteCopiesBeforeValidating) {
  Call invalid = Plain(3, 5);
  invalid.a.horder = 5;
  const kvtest::Request copy = {KV_NO_MEMORY_TRANSPOSE, 15 * sizeof(double)};
  kvtest::RefuseEachRequestInTurn({copy, copy, copy}, [&](int refused) {
    return ExpectFailure(invalid, refused == 0 ? KV_TOO_FEW_ELEMENTS : KV_NO_MEMORY_TRANSPOSE,
                         refused);
  });

  ExpectFailure(Plain(-1, 5), -31);
  EXPECT_EQ(kvtest::HeapRequests(), 0) << "a negative size is never requested";
  ExpectFailure(Plain(0, 5), 11);
  EXPECT_EQ(kvtest::HeapRequests(), 3);
  EXPECT_EQ(kvtest::HeapRequestSizes()[0], 0u);
  ExpectFailure(Plain(-1, -3), 11);
  EXPECT_EQ(kvtest::HeapRequests(), 0);
  ExpectFailure(Plain(-2, -2), 11);
}

#if defined(__unix__)
// A 4096 x 4096 table with vorder 4 needs a band of 16385 * 2^24 doubles, about 2.2e12 bytes:
// more than any heap serves (the test heap refuses it), and more than a 32-bit size can hold,
// where no request may be made at all. Either way the status is the band's, -11. The weights,
// all zero, are read from a mapping of the zero page: the only array validation reads.
TEST(KVSM2, BandBeyondAnyHeapIsTheBandStatus) {
  const int row = 4096, col = 4096, vorder = 4;
  const std::uint64_t n = std::uint64_t{row} * col;
  void* map = mmap(nullptr, n * sizeof(double), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const double* zeros = static_cast<const double*>(map);
  double stat[5] = {1, 2, 3, 4, 5};
  char msg[KVSM2_MSG_SIZE];
  kvtest::HeapReset();
  // grad is never written: the band's request fails first.
  double unwritten = 7.0;
  EXPECT_EQ(KVSM2(row, col, 1, vorder, 1.0, 1.0, 0.0, 0.0, 0.0, zeros, zeros, &unwritten, stat,
                  nullptr, nullptr, msg),
            -11);
  EXPECT_EQ(unwritten, 7.0);
  const std::uint64_t bytes = (std::uint64_t{col} * vorder + 1) * n * sizeof(double);
  if (sizeof(std::size_t) >= 8) {
    ASSERT_EQ(kvtest::HeapRequests(), 1);
    EXPECT_EQ(kvtest::HeapRequestSizes()[0], bytes);
  } else {
    EXPECT_EQ(kvtest::HeapRequests(), 0);
  }
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  EXPECT_EQ(std::vector<double>(stat, stat + 5), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::strncmp(msg, "Unknown return code.  rc=-11\r\n", 30), 0);
  munmap(map, n * sizeof(double));
}
#endif

}  // namespace
