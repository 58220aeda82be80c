// The test build's process heap: counts every request and release of the calling thread, can
// refuse a chosen request, fills uninitialised blocks with a NaN pattern so that a read of
// storage that was never written shows up in the results, and places every block at a chosen
// offset past a 64-byte boundary, as heaps with 8-byte granules do (a 32-bit Windows heap), so
// that no result may depend on where a block lands.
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

// Every block the calling thread obtains from now on starts `offset` bytes past a 64-byte
// boundary (a multiple of 8 below 64; 0 by default). A reset keeps the offset.
void HeapPlaceAt(std::size_t offset);

// Storage for count doubles whose first element lies `offset` bytes past a 64-byte boundary.
class PlacedDoubles {
 public:
  PlacedDoubles(std::size_t count, std::size_t offset, double fill);
  double* data() { return first_; }
  double& operator[](std::size_t i) { return first_[i]; }

 private:
  std::vector<double> storage_;
  double* first_;
};

}  // namespace kvtest

#endif
