#include "fault_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"

namespace {

// Per-thread bookkeeping, so that tests running the library on several threads stay separate.
struct Ledger {
  int fail_at = 0;
  int requests = 0;
  int outstanding = 0;
  std::vector<std::size_t> sizes;
};
thread_local Ledger ledger;

}  // namespace

namespace kvtest {

void HeapReset(int fail_at) {
  ledger.fail_at = fail_at;
  ledger.requests = 0;
  ledger.outstanding = 0;
  ledger.sizes.clear();
}

int HeapRequests() {
  return ledger.requests;
}
int HeapOutstanding() {
  return ledger.outstanding;
}
const std::vector<std::size_t>& HeapRequestSizes() {
  return ledger.sizes;
}

}  // namespace kvtest

namespace kervel {

void* HeapObtain(std::size_t bytes, bool zeroed) {
  ++ledger.requests;
  ledger.sizes.push_back(bytes);
  if (ledger.requests == ledger.fail_at) return nullptr;
  // Sizes beyond any real heap are refused rather than attempted.
  if (static_cast<std::uint64_t>(bytes) > (std::uint64_t{1} << 40)) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  if (zeroed)
    std::memset(block, 0, bytes);
  else
    std::memset(block, 0xFF, bytes);  // every double reads as a NaN
  ++ledger.outstanding;
  return block;
}

void HeapRelease(void* block) {
  if (block == nullptr) return;
  --ledger.outstanding;
  std::free(block);
}

}  // namespace kervel
