// Requests whose byte size cannot be expressed in the size type are refused with the status of
// their array, without any request being made: never served by a block of a wrapped, shorter
// size. On a 32-bit size type real calls reach that limit; on a 64-bit one only the sizes formed
// from a table of 2^31 rows and columns do, and there the test stays at the entry points'
// copies and at the size formula itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fault_heap.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace {

constexpr bool kNarrowSize = sizeof(std::size_t) == 4;

// A zero-filled array of count doubles from calloc: mapped lazily, so a large one costs only the
// pages that are read.
struct ZeroArray {
  explicit ZeroArray(std::size_t count) : data(static_cast<double*>(std::calloc(count, 8))) {}
  ~ZeroArray() { std::free(data); }
  double* data;
};

// The caller's outputs, filled with a pattern that must survive every refusal.
struct Outputs {
  double grad[4] = {1.5, 2.5, 3.5, 4.5};
  double stat[5] = {9, 8, 7, 6, 5};
  char msg[256];
  Outputs() { std::memset(msg, '#', sizeof msg); }
  bool Untouched() const {
    const Outputs fresh;
    return std::memcmp(grad, fresh.grad, sizeof grad) == 0 &&
           std::memcmp(stat, fresh.stat, sizeof stat) == 0;
  }
};

std::string Line(const char* msg) {
  return std::string(msg, std::strchr(msg, '\n') + 1);
}

// KVSM1 with n = 2^27: the band of order 4 needs 5 * 2^27 doubles and that of order 3 exactly
// 2^32 bytes, neither expressible in 32 bits, so the answer is -2 with nothing requested. The
// band of order 2, 3 * 2^30 bytes, can be expressed and is requested at exactly that size.
TEST(SizeLimits, Kvsm1BandPastA32BitSize) {
  if (!kNarrowSize) GTEST_SKIP() << "every KVSM1 size can be expressed in 64 bits";
  const std::int32_t n = 1 << 27;
  ZeroArray weight(n);  // 1 GiB of zero weights, which validation reads; raw is not read
  ASSERT_NE(weight.data, nullptr);
  for (int order : {4, 3}) {
    SCOPED_TRACE(order);
    Outputs out;
    kvtest::HeapReset();
    EXPECT_EQ(KVSM1(n, order, 1.0, 0.0, 0.0, weight.data, weight.data, out.grad, out.stat, nullptr,
                    nullptr, out.msg),
              -2);
    EXPECT_EQ(kvtest::HeapRequests(), 0);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(Line(out.msg), "rc=-2.  Program cannot allocate sufficient space.\r\n");
  }
  Outputs out;
  kvtest::HeapReset(1);
  EXPECT_EQ(KVSM1(n, 2, 1.0, 0.0, 0.0, weight.data, weight.data, out.grad, out.stat, nullptr,
                  nullptr, out.msg),
            -2);
  ASSERT_EQ(kvtest::HeapRequests(), 1);
  EXPECT_EQ(kvtest::HeapRequestSizes()[0], std::size_t{3} << 30);
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  EXPECT_TRUE(out.Untouched());
}

// SolvEq: n = 2^15 needs a work copy of 2^33 bytes, refused with -12 after the pivot list was
// served and released; n = 2^30 needs a pivot list of 2^32 bytes, refused with -11. Nothing of
// a or b is read before the requests, and x is untouched.
TEST(SizeLimits, SolvEqCopiesPastA32BitSize) {
  if (!kNarrowSize) GTEST_SKIP() << "needs n past 2^30, a pivot list of more than 4 GiB";
  double a[1] = {1.0}, b[1] = {1.0}, x[1] = {42.0};
  kvtest::HeapReset();
  EXPECT_EQ(SolvEq(1 << 15, a, b, x, 0), -12.0);
  ASSERT_EQ(kvtest::HeapRequests(), 1);
  EXPECT_EQ(kvtest::HeapRequestSizes()[0], std::size_t{4} << 15);
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  kvtest::HeapReset();
  EXPECT_EQ(SolvEq(1 << 30, a, b, x, 1), -11.0);
  EXPECT_EQ(kvtest::HeapRequests(), 0);
  EXPECT_EQ(x[0], 42.0);
}

// KVSM2 on the direct route, a 2048 x 2048 table with vertical order 4: the band of 8193 * 2^22
// doubles cannot be expressed in 32 bits: -11, nothing requested.
TEST(SizeLimits, Kvsm2BandPastA32BitSize) {
  if (!kNarrowSize) GTEST_SKIP() << "needs a table of about 2^40 values on a 64-bit size type";
  const std::int32_t side = 2048;
  ZeroArray weight(std::size_t{side} * side);  // 32 MiB, read by validation
  ASSERT_NE(weight.data, nullptr);
  Outputs out;
  kvtest::HeapReset();
  EXPECT_EQ(KVSM2(side, side, 1, 4, 1.0, 1.0, 0.0, 0.0, 0.0, weight.data, weight.data, out.grad,
                  out.stat, nullptr, nullptr, out.msg),
            -11);
  EXPECT_EQ(kvtest::HeapRequests(), 0);
  EXPECT_TRUE(out.Untouched());
  EXPECT_EQ(Line(out.msg), "Unknown return code.  rc=-11\r\n");
}

// KVSM2 on the transposed route makes its copies of row*col doubles before anything else. With
// 2^14 rows and 2^15 columns they need 2^32 bytes each (past a 32-bit size), with 2^31 - 2 rows
// and 2^31 - 1 columns about 2^65 bytes (past a 64-bit size): -31, nothing requested, and no
// array of the caller's is read. With 2^20 rows and 2^21 columns the 2^44 bytes can be expressed
// in 64 bits (and on 64 bits 2^32 can too): the copy is requested at exactly that size, and the
// heap's refusal gives -31.
TEST(SizeLimits, Kvsm2TransposedCopiesPastTheSizeType) {
  struct Case {
    std::int32_t row, col;
    bool expressible;
  };
  const Case cases[] = {
      {1 << 14, 1 << 15, !kNarrowSize},
      {2147483646, 2147483647, false},
      {1 << 20, 1 << 21, !kNarrowSize},
  };
  double one[1] = {1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " x " << c.col);
    Outputs out;
    // An expressible copy is requested at its exact size and refused by the heap, as a heap
    // without that much room refuses it.
    kvtest::HeapReset(c.expressible ? 1 : 0);
    EXPECT_EQ(KVSM2(c.row, c.col, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, one, one, out.grad, out.stat,
                    nullptr, nullptr, out.msg),
              -31);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(Line(out.msg), "Unknown return code.  rc=-31\r\n");
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    if (!c.expressible) {
      EXPECT_EQ(kvtest::HeapRequests(), 0);
    } else {
      ASSERT_EQ(kvtest::HeapRequests(), 1);
      EXPECT_EQ(static_cast<std::uint64_t>(kvtest::HeapRequestSizes()[0]),
                std::uint64_t{8} * static_cast<std::uint64_t>(c.row) * c.col);
    }
  }
}

// The size formula at its limits: the largest table's band and the largest dense copy cannot be
// expressed even in 64 bits, and the 32-bit boundary lies exactly at 2^32 bytes.
TEST(SizeLimits, ScratchSizesAtTheLimits) {
  const std::int64_t most = 2147483647;
  std::size_t bytes = 0;
  EXPECT_FALSE(kervel::ScratchBytes(4 * most + 1, most * most, sizeof(double), &bytes));
  EXPECT_FALSE(kervel::ScratchBytes(most, most, sizeof(double), &bytes));
  const std::int64_t limit = kNarrowSize ? std::int64_t{1} << 29 : std::int64_t{1} << 61;
  EXPECT_FALSE(kervel::ScratchBytes(limit, 1, sizeof(double), &bytes));
  ASSERT_TRUE(kervel::ScratchBytes(limit - 1, 1, sizeof(double), &bytes));
  EXPECT_EQ(static_cast<std::uint64_t>(bytes), 8 * static_cast<std::uint64_t>(limit - 1));
}

}  // namespace
