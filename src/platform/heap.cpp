#include "platform/heap.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace kervel {

// Serves the request from the process heap; a zero-byte request takes one byte, so that a null
// result always means the heap refused.
void* HeapObtain(std::size_t bytes, bool zeroed) {
  if (bytes == 0) bytes = 1;
#if defined(_WIN32)
  return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, bytes);
#else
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

}  // namespace kervel
