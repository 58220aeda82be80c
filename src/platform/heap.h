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

// Tells the heap that the caller is about to write every byte of the first `bytes` bytes of a
// block it obtained: the memory may be made present in one step rather than one page fault at a
// time. Only advice: no byte of the block changes, and a heap that cannot act on it does
// nothing.
void HeapPrefault(void* block, std::size_t bytes);

}  // namespace kervel

#endif
