// One row of the scaling table: graduates one problem in this fresh process, first once (the
// first call: code, pages and heap all cold), then `repeats` times more (steady state: the
// heap as the first call left it, large blocks mapped afresh by each call), and prints a table
// row with both times, the time per unknown (per unknown x w^2 for a table, whose work grows as
// n*w^2 with the band width w = col*vorder + 1) and the peak resident memory that the calls
// added to the process.
//   kervel_scaling kvsm1 n order repeats
//   kervel_scaling kvsm2 row col order repeats     (horder = vorder = order)
// The choice rows time the whole call of KVST1 or KVST2 choosing h (and v) by the criterion
// (reml or gcv) with the standard errors, on a smooth curve or surface with noise, and give the
// graduations the search reports, the factors chosen, the median time of a plain KVSM1 or KVSM2
// graduation at those factors (in the same process, after the choice calls) and the choice's
// steady time in such graduations (factorisation-equivalents):
//   kervel_scaling kvst1 n order crit repeats
//   kervel_scaling kvst2 row col order crit repeats
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The first call's time and the median of `repeats` calls after it (the first when none);
// false when a call fails.
bool Time(const std::function<int()>& call, int repeats, double* first, double* steady) {
  auto t0 = std::chrono::steady_clock::now();
  if (call() != 0) return false;
  *first = Milliseconds(t0, std::chrono::steady_clock::now());
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    t0 = std::chrono::steady_clock::now();
    if (call() != 0) return false;
    times.push_back(Milliseconds(t0, std::chrono::steady_clock::now()));
  }
  std::sort(times.begin(), times.end());
  *steady = times.empty() ? *first : times[times.size() / 2];
  return true;
}

// The next pseudo-random number of the sequence s, uniform in [0, 1).
double Next(unsigned long long* s) {
  *s = *s * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(*s >> 11) / 9007199254740992.0;
}

// The plain graduations' rows: uniform noise, weights from 1 to 100.
int Plain(bool table, long long row, long long col, int order, int repeats) {
  const long long n = row * col;
  std::vector<double> raw(n), weight(n), grad(n);
  unsigned long long s = 12345;
  for (long long i = 0; i < n; ++i) {
    raw[i] = Next(&s);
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
  double first = 0.0, steady = 0.0;
  if (!Time(call, repeats, &first, &steady)) {
    std::fprintf(stderr, "status %s\n", msg);
    return 1;
  }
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

// The choice rows: a smooth curve (a table: surface) with noise of standard deviation about
// 0.1, weights from 0.5 to 2.
int Choice(bool table, long long row, long long col, int order, int crit, int repeats) {
  const long long n = row * col;
  std::vector<double> raw(n), weight(n), grad(n), se(n);
  unsigned long long s = 12345;
  for (long long i = 0; i < row; ++i) {
    for (long long j = 0; j < col; ++j) {
      const double x = static_cast<double>(j) / static_cast<double>(col);
      const double y = static_cast<double>(i) / static_cast<double>(row);
      // The sum of three uniforms less 1.5 has standard deviation 0.5.
      const double noise = 0.2 * (Next(&s) + Next(&s) + Next(&s) - 1.5);
      raw[i * col + j] = std::exp(3.0 * x + y) + std::sin(6.0 * x + 4.0 * y) + noise;
      weight[i * col + j] = 0.5 + 1.5 * Next(&s);
      grad[i * col + j] = se[i * col + j] = 0.0;
    }
  }
  double stat[KV_STAT_SIZE];
  char msg[KVST_MSG_SIZE];
  auto call = [&] {
    double h = 1.0, v = 1.0;
    return table ? KVST2(static_cast<int32_t>(row), static_cast<int32_t>(col), order, order, crit,
                         &h, &v, 0.0, 0.0, 0.0, nullptr, raw.data(), weight.data(), grad.data(),
                         se.data(), nullptr, stat, msg)
                 : KVST1(static_cast<int32_t>(n), order, crit, &h, 0.0, 0.0, nullptr, raw.data(),
                         weight.data(), grad.data(), se.data(), nullptr, stat, msg);
  };
  const double before = std::max(ResidentBytes(), PeakBytes());
  double first = 0.0, steady = 0.0;
  if (!Time(call, repeats, &first, &steady)) {
    std::fprintf(stderr, "status %s\n", msg);
    return 1;
  }
  const double added = PeakBytes() - before;
  const double h = stat[KV_STAT_H], v = stat[KV_STAT_V];
  const double evaluations = stat[KV_STAT_EVALUATIONS];
  double plain_stat[5];
  char plain_msg[KVSM2_MSG_SIZE];
  auto plain = [&] {
    return table ? KVSM2(static_cast<int32_t>(row), static_cast<int32_t>(col), order, order, h, v,
                         0.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), plain_stat, nullptr,
                         nullptr, plain_msg)
                 : KVSM1(static_cast<int32_t>(n), order, h, 0.0, 0.0, raw.data(), weight.data(),
                         grad.data(), plain_stat, nullptr, nullptr, plain_msg);
  };
  double plain_first = 0.0, plain_ms = 0.0;
  if (!Time(plain, std::max(repeats, 3), &plain_first, &plain_ms)) {
    std::fprintf(stderr, "status %s\n", plain_msg);
    return 1;
  }
  const double width = table ? static_cast<double>(col * order + 1) : order + 1.0;
  const char* name = crit == KV_CRIT_REML ? "REML" : "GCV";
  char factors[64];
  if (table)
    std::snprintf(factors, sizeof factors, "%.3g, %.3g", h, v);
  else
    std::snprintf(factors, sizeof factors, "%.3g", h);
  if (table)
    std::printf("| KVST2 %lld x %lld, orders (%d, %d), %s |", row, col, order, order, name);
  else
    std::printf("| KVST1 n = %lld, order %d, %s |", n, order, name);
  std::printf(" %lld | %.0f | %.2f | %.2f | %.0f | %s | %.2f | %.1f | %.1f |\n", n, width, first,
              steady, evaluations, factors, plain_ms, steady / plain_ms, added / 1048576.0);
  return 0;
}

int Crit(const char* name) {
  if (std::strcmp(name, "reml") == 0) return KV_CRIT_REML;
  if (std::strcmp(name, "gcv") == 0) return KV_CRIT_GCV;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (argc == 5 && std::strcmp(mode, "kvsm1") == 0)
    return Plain(false, 1, std::atoll(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 6 && std::strcmp(mode, "kvsm2") == 0)
    return Plain(true, std::atoll(argv[2]), std::atoll(argv[3]), std::atoi(argv[4]),
                 std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(mode, "kvst1") == 0 && Crit(argv[4]) > 0)
    return Choice(false, 1, std::atoll(argv[2]), std::atoi(argv[3]), Crit(argv[4]),
                  std::atoi(argv[5]));
  if (argc == 7 && std::strcmp(mode, "kvst2") == 0 && Crit(argv[5]) > 0)
    return Choice(true, std::atoll(argv[2]), std::atoll(argv[3]), std::atoi(argv[4]), Crit(argv[5]),
                  std::atoi(argv[6]));
  std::fprintf(stderr,
               "usage: %s kvsm1 n order repeats | kvsm2 row col order repeats\n"
               "       | kvst1 n order reml|gcv repeats | kvst2 row col order reml|gcv repeats\n",
               argv[0]);
  return 2;
}
