#include "platform/heap.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#endif

namespace kervel {

// Serves the request from the process heap; a zero-byte request takes one byte, so that a null
// result always means the heap refused.
void* HeapObtain(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
#if defined(_WIN32)
  return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, bytes);
#else
  // No huge-page advice: where the system reclaims free memory behind the process (a virtual
  // machine that reports free pages to its host), a huge page obtained after a pause is faulted
  // in afresh by the host and costs more than the small pages it replaces.
  return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
#endif
}
// Returns the block to the process heap.
void HeapRelease(void* block) {
  if (block == nullptr) return;
#if defined(_WIN32)
  HeapFree(GetProcessHeap(), 0, block);
#else
  std::free(block);
#endif
}

// A fresh block of a large graduation costs one page fault for every page on its first write,
// each a trap into the kernel that takes longer than the arithmetic on the page; one request
// populates all the whole pages inside the block at once (zero-filled where they are new, as a
// fault would have filled them; pages already present keep their contents). Blocks below
// 1 MiB are left to faults, and a kernel without the request refuses it harmlessly.
void HeapPrefault(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (block == nullptr || bytes < (std::size_t{1} << 20)) return;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(page_size);
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace kervel
