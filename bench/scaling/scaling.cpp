// One row of the scaling table: graduates one problem in this fresh process, first once (the
// first call: code, pages and heap all cold), then `repeats` times more (steady state: the
// heap as the first call left it, large blocks mapped afresh by each call), and prints a table
// row with both times, the time per unknown (per unknown x w^2 for a table, whose work grows as
// n*w^2 with the band width w = col*vorder + 1) and the peak resident memory that the calls
// added to the process.
//   kervel_scaling kvsm1 n order repeats
//   kervel_scaling kvsm2 row col order repeats     (horder = vorder = order)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kervel.h"

namespace {

// Resident memory of the process now, in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * 4096.0;
}

double PeakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

double Milliseconds(std::chrono::steady_clock::time_point a,
                    std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool table = argc == 6 && std::strcmp(argv[1], "kvsm2") == 0;
  if (!(table || (argc == 5 && std::strcmp(argv[1], "kvsm1") == 0))) {
    std::fprintf(stderr, "usage: %s kvsm1 n order repeats | kvsm2 row col order repeats\n",
                 argv[0]);
    return 2;
  }
  const long long row = table ? std::atoll(argv[2]) : 1;
  const long long col = std::atoll(argv[table ? 3 : 2]);
  const int order = std::atoi(argv[table ? 4 : 3]);
  const int repeats = std::atoi(argv[table ? 5 : 4]);
  const long long n = row * col;
  std::vector<double> raw(n), weight(n), grad(n);
  unsigned long long s = 12345;
  for (long long i = 0; i < n; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    raw[i] = static_cast<double>(s >> 11) / 9007199254740992.0;
    weight[i] = 1.0 + static_cast<double>((s >> 20) % 1000) * 0.099;
    grad[i] = 0.0;  // the caller's arrays are resident before the calls
  }
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  auto call = [&] {
    return table ? KVSM2(static_cast<int32_t>(row), static_cast<int32_t>(col), order, order, 50.0,
                         20.0, 0.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                         nullptr, msg)
                 : KVSM1(static_cast<int32_t>(n), order, 1e3, 0.0, 0.0, raw.data(), weight.data(),
                         grad.data(), stat, nullptr, nullptr, msg);
  };
  const double before = std::max(ResidentBytes(), PeakBytes());
  auto t0 = std::chrono::steady_clock::now();
  if (call() != 0) {
    std::fprintf(stderr, "status %s\n", msg);
    return 1;
  }
  const double first = Milliseconds(t0, std::chrono::steady_clock::now());
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    t0 = std::chrono::steady_clock::now();
    call();
    times.push_back(Milliseconds(t0, std::chrono::steady_clock::now()));
  }
  std::sort(times.begin(), times.end());
  const double steady = times.empty() ? first : times[times.size() / 2];
  const double width = table ? static_cast<double>(col * order + 1) : order + 1.0;
  const double per = table ? steady * 1e6 / (static_cast<double>(n) * width * width)
                           : steady * 1e6 / static_cast<double>(n);
  const double added = PeakBytes() - before;
  if (table)
    std::printf(
        "| KVSM2 %lld x %lld, orders (%d, %d) | %lld | %.0f | %.2f | %.2f | %.4f | %.1f |\n", row,
        col, order, order, n, width, first, steady, per, added / 1048576.0);
  else
    std::printf("| KVSM1 n = %lld, order %d | %lld | %.0f | %.2f | %.2f | %.2f | %.1f |\n", n,
                order, n, width, first, steady, per, added / 1048576.0);
  return 0;
}
