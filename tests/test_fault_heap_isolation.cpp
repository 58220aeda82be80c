// Every test starts with a fresh ledger of the fault heap. A test that armed a refusal beyond
// the last request it made would otherwise leave it armed for the next test of the same process
// (the whole binary run at once, as under valgrind), which then fails one of its own requests.
#include <gtest/gtest.h>

#include "fault_heap.h"

namespace {

class FreshLedger : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { kvtest::HeapReset(); }
};

// Registered before main runs the tests; the listener list owns it.
const bool kRegistered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshLedger);
  return true;
}();

}  // namespace
