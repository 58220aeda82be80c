// KVSM2 on failure: the validation order on both routes, the transposed route's copies before
// validation, messages, untouched outputs and nothing held, and a band too large for any heap
// (every route's refusals are in test_allocation_failures.cpp).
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
#include "kervel.h"
#include "refusal.h"

namespace {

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

// One call with every output checked: the status, the whole message (and nothing written past
// its NUL), grad and stat as the caller left them, and no block held afterwards.
struct Call {
  int row, col, horder, vorder;
  double h, v, hrate, vrate, l;
  std::vector<double> raw, weight, stdwt, stdv;
};

Call Plain(int row, int col) {
  const size_t n = row > 0 && col > 0 ? static_cast<size_t>(row) * col : 1;
  Call c{row, col, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, {}, {}, {}, {}};
  for (size_t j = 0; j < n; ++j) {
    c.raw.push_back(0.01 * (1.0 + 0.1 * j) * (j % 3 == 0 ? 1.2 : 0.9));
    c.weight.push_back(100.0 + 5.0 * (j % 11));
    c.stdwt.push_back(10.0 + (j % 4));
    c.stdv.push_back(0.01 * (1.0 + 0.1 * j));
  }
  return c;
}

// The same call on the transposed table, with rows and columns and the per-direction arguments
// exchanged.
Call Transposed(const Call& c) {
  Call t = c;
  t.row = c.col;
  t.col = c.row;
  t.horder = c.vorder;
  t.vorder = c.horder;
  t.h = c.v;
  t.v = c.h;
  t.hrate = c.vrate;
  t.vrate = c.hrate;
  if (c.row > 0 && c.col > 0)
    for (int r = 0; r < c.row; ++r)
      for (int k = 0; k < c.col; ++k) {
        const int from = r * c.col + k, to = k * c.row + r;
        t.raw[to] = c.raw[from];
        t.weight[to] = c.weight[from];
        t.stdwt[to] = c.stdwt[from];
        t.stdv[to] = c.stdv[from];
      }
  return t;
}

// Returns the status of the call.
int ExpectFailure(const Call& c, int want, int fail_at = 0) {
  std::vector<double> grad(c.raw.size(), 55.0);
  double stat[5] = {1, 2, 3, 4, 5};
  char msg[300];
  std::memset(msg, 'x', sizeof msg);
  kvtest::HeapReset(fail_at);
  const int status =
      KVSM2(c.row, c.col, c.horder, c.vorder, c.h, c.v, c.hrate, c.vrate, c.l, c.raw.data(),
            c.weight.data(), grad.data(), stat, c.stdwt.data(), c.stdv.data(), msg);
  EXPECT_EQ(status, want);
  const std::string text = StatusLine(want) + kDeclare2;
  EXPECT_EQ(std::string(msg), text);
  EXPECT_EQ(msg[text.size() + 1], 'x') << "written past the NUL";
  EXPECT_EQ(grad, std::vector<double>(c.raw.size(), 55.0));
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
    c.horder = k.horder;
    c.vorder = k.vorder;
    c.h = k.h;
    c.v = k.v;
    c.l = k.l;
    if (k.bad_weight >= 0) c.weight[k.bad_weight] = -1.0;
    if (k.bad_stdwt >= 0) c.stdwt[k.bad_stdwt] = -1.0;
    const Call t = Transposed(c);
    const Call* const routes[] = {&c, &t};
    for (const Call* call : routes) {
      const bool transposed = call->row < call->col;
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
    if (what == 0) c.weight[20] = NAN;
    if (what == 1) c.hrate = NAN;
    if (what == 2) c.vrate = NAN;
    if (what == 3) {
      c.l = 0.5;
      c.stdwt[20] = NAN;
    }
    for (const Call& call : {c, Transposed(c)}) {
      SCOPED_TRACE(testing::Message() << "case " << what << " " << call.row << " x " << call.col);
      ExpectFailure(call, -21);
    }
  }
  Call c = Plain(7, 6);
  c.stdwt[5] = -1.0;
  std::vector<double> grad(c.raw.size());
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  EXPECT_EQ(KVSM2(7, 6, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, c.raw.data(), c.weight.data(), grad.data(),
                  stat, c.stdwt.data(), c.stdv.data(), msg),
            0);
}

// On the transposed route the copies come before any validation: each refused copy gives -31
// even for arguments the core would reject, which it rejects once the copies are made. A
// negative row with a positive col cannot be copied at all, a table of no rows needs copies of
// zero doubles and is then rejected by the core, and a negative row with col <= row goes direct
// to the core's size test.
TEST(KVSM2, TransposedRouteCopiesBeforeValidating) {
  Call invalid = Plain(3, 5);
  invalid.horder = 5;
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
