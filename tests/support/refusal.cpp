#include "refusal.h"

#include <gtest/gtest.h>

#include "fault_heap.h"

namespace kvtest {

void RefuseEachRequestInTurn(const std::vector<Request>& requests,
                             const std::function<double(int refused)>& call) {
  const int count = static_cast<int>(requests.size());
  for (int refused = 1; refused <= count + 1; ++refused) {
    const bool none = refused > count;
    SCOPED_TRACE(none ? testing::Message() << "no request refused"
                      : testing::Message() << "request " << refused << " refused");
    HeapReset(none ? 0 : refused);
    const double result = call(none ? 0 : refused);
    const int made = HeapRequests();
    EXPECT_EQ(HeapOutstanding(), 0) << "a block was not released";
    // The requests made, in order, have the listed sizes: no array is served by a shorter block,
    // and none is requested after a refusal.
    ASSERT_EQ(made, none ? count : refused);
    for (int k = 0; k < made; ++k)
      EXPECT_EQ(HeapRequestSizes()[k], requests[k].bytes) << "request " << k + 1;
    if (!none) {
      EXPECT_EQ(result, requests[refused - 1].status);
    }
  }
  HeapReset();
}

}  // namespace kvtest
