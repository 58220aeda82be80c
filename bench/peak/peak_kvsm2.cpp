// Runs KVSM2 once on a row x col table with the given orders, for a measurement of the peak
// memory of the call (for instance with /usr/bin/time -v). Prints the status and the bytes that
// the band and the vectors of the call should take, the caller's included: (W*n + 8*n) * 8, with
// n = row*col and W = col*vorder + 1. The solver's own blocks, requested but never written
// (the band is factored in place), take none.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kervel.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s row col horder vorder\n", argv[0]);
    return 2;
  }
  const int row = std::atoi(argv[1]), col = std::atoi(argv[2]);
  const int horder = std::atoi(argv[3]), vorder = std::atoi(argv[4]);
  const long long n = static_cast<long long>(row) * col;
  const long long W = static_cast<long long>(col) * vorder + 1;
  std::vector<double> raw(n), weight(n), grad(n);
  for (long long i = 0; i < n; ++i) {
    raw[i] = 0.001 * static_cast<double>(i % 977);
    weight[i] = 1.0 + static_cast<double>(i % 13);
  }
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  const int status = KVSM2(row, col, horder, vorder, 50.0, 20.0, 0.0, 0.0, 0.0, raw.data(),
                           weight.data(), grad.data(), stat, nullptr, nullptr, msg);
  std::printf("status %d, expected peak %lld bytes\n", status, (W * n + 8 * n) * 8);
  return status == 0 ? 0 : 1;
}
