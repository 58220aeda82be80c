// The test build's process heap: counts every request and release of the calling thread, can
// refuse a chosen request, and fills uninitialised blocks with a NaN pattern so that a read of
// storage that was never written shows up in the results.
#ifndef KERVEL_TESTS_FAULT_HEAP_H
#define KERVEL_TESTS_FAULT_HEAP_H

#include <cstddef>
#include <vector>

namespace kvtest {

// Starts a new count. The request numbered fail_at (1 = the first) is refused; 0 refuses none.
void HeapReset(int fail_at = 0);

// Requests made since the last reset, refused ones included.
int HeapRequests();

// Blocks obtained and not yet released since the last reset.
int HeapOutstanding();

// Byte sizes of the requests since the last reset, in order.
const std::vector<std::size_t>& HeapRequestSizes();

}  // namespace kvtest

#endif
