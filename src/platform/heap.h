// The process heap, the one platform service the computation uses. The shipped library links
// heap.cpp; the test build links a replacement that counts requests and can refuse any of them.
#ifndef KERVEL_PLATFORM_HEAP_H
#define KERVEL_PLATFORM_HEAP_H

#include <cstddef>

namespace kervel {

// Obtains a block of `bytes` bytes, zero-filled when `zeroed`. A request of zero bytes is served
// like any other. Returns the block, or null when the heap cannot serve the request.
void* HeapObtain(std::size_t bytes, bool zeroed);

// Returns a block obtained from HeapObtain to the heap. Null is ignored.
void HeapRelease(void* block);

}  // namespace kervel

#endif
