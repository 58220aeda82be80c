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
  std::size_t offset = 0;
  std::vector<std::size_t> sizes;
};

// Every block is served from a larger one: the start of the larger block is kept in the 8
// bytes before the block handed out, which lies `offset` bytes past a 64-byte boundary.
constexpr std::size_t kLine = 64;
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

void HeapPlaceAt(std::size_t offset) {
  ledger.offset = offset % kLine / 8 * 8;
}

PlacedDoubles::PlacedDoubles(std::size_t count, std::size_t offset, double fill)
    : storage_(count + 2 * kLine / sizeof(double), fill) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage_.data());
  const std::uintptr_t line = (at + kLine - 1) / kLine * kLine;
  first_ = reinterpret_cast<double*>(line + offset % kLine / 8 * 8);
}

}  // namespace kvtest

namespace kervel {

void* HeapObtain(std::size_t bytes, bool zeroed) {
  ++ledger.requests;
  ledger.sizes.push_back(bytes);
  if (ledger.requests == ledger.fail_at) return nullptr;
  // Sizes beyond any real heap are refused rather than attempted.
  if (static_cast<std::uint64_t>(bytes) > (std::uint64_t{1} << 40)) return nullptr;
  char* raw = static_cast<char*>(std::malloc(bytes + 2 * kLine));
  if (raw == nullptr) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  char* block = raw + ((at + kLine - 1) / kLine * kLine - at) + sizeof(void*) + ledger.offset;
  std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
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
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

// Advice only: the test heap's blocks are written by the caller like any other.
void HeapPrefault(void*, std::size_t) {}

}  // namespace kervel
