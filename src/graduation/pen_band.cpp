#include "graduation/penalty.h"

namespace kervel {

// Copies block row PenBandSource(i) to band row i, for every row.
void PenBand(int z, int m, int w, std::int64_t n, std::int64_t stride, const double* block,
             double* band) {
  for (std::int64_t i = 0; i < n; ++i) {
    const double* from = block + PenBandSource(z, m, n, i) * w;
    double* to = band + i * stride;
    for (int k = 0; k < w; ++k) to[k] = from[k];
  }
}

}  // namespace kervel
