// Scratch storage: sizes that cannot be represented are refused without a request, and a
// request of zero bytes is served.
#include <gtest/gtest.h>

#include <cstdint>

#include "fault_heap.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

TEST(Scratch, UnrepresentableSizesAreRefusedWithoutARequest) {
  struct Case {
    const char* name;
    std::int64_t a, b;
  };
  const Case cases[] = {
      {"negative count", -1, 8},
      {"negative second count", 8, -3},
      {"product past 64 bits", std::int64_t{1} << 40, std::int64_t{1} << 30},
      {"bytes past 64 bits", std::int64_t{1} << 31, std::int64_t{1} << 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::HeapReset();
    Scratch<double> s(c.a, c.b, true);
    EXPECT_FALSE(s);
    EXPECT_EQ(kvtest::HeapRequests(), 0);
  }
}

TEST(Scratch, ZeroBytesIsNoFailureAndEveryBlockIsReleased) {
  kvtest::HeapReset();
  {
    Scratch<double> empty(0, true);
    EXPECT_TRUE(empty);
    Scratch<double> some(3, 4, true);
    ASSERT_TRUE(some);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(some.get()[i], 0.0);
    EXPECT_EQ(kvtest::HeapOutstanding(), 2);
    EXPECT_EQ(kvtest::HeapRequestSizes()[1], 96u);
  }
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
}

}  // namespace
}  // namespace kervel
