#include "bench.h"

namespace kvbench {

// Factor: column c has min(W, n-c) places; place l takes 2*min(c, W-1-l) operations, then a
// square root (l = 0) or a division. Each substitution pass: 2*min(i, W-1) + 1 per row.
double BandFlops(std::int64_t w, std::int64_t n) {
  const std::int64_t W = w < n ? w : n;
  double total = 0.0;
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int64_t m = n - c < W ? n - c : W;
    if (c >= W - 1) {
      total += static_cast<double>(m) * (W - 1) * 2.0 - static_cast<double>(m) * (m - 1) + m;
    } else {
      for (std::int64_t l = 0; l < m; ++l) {
        const std::int64_t J = c < W - 1 - l ? c : W - 1 - l;
        total += 2.0 * J + 1.0;
      }
    }
    const std::int64_t J = c < W - 1 ? c : W - 1;
    total += 2.0 * (2.0 * J + 1.0);
  }
  return total;
}

std::vector<double> Uniform(std::int64_t n, double lo, double hi, unsigned seed) {
  std::vector<double> v(n);
  unsigned long long s = seed * 2654435761ull + 1;
  for (double& x : v) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x = lo + (hi - lo) * (static_cast<double>(s >> 11) / 9007199254740992.0);
  }
  return v;
}

}  // namespace kvbench
