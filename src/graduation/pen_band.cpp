#include "graduation/penalty.h"

namespace kervel {

// Copies block row i to band row i at the top edge (i < z), block row z to every interior row
// and block rows z+1..2z to the last z rows. For n = 2z+1 this is block row i to band row i.
void PenBand(int z, int m, int w, std::int64_t n, std::int64_t stride, const double* block,
             double* band) {
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t src;
    if (m == n || i < z)
      src = i;
    else if (i <= n - z - 1)
      src = z;
    else
      src = i - (n - 2 * z - 1);
    const double* from = block + src * w;
    double* to = band + i * stride;
    for (int k = 0; k < w; ++k) to[k] = from[k];
  }
}

}  // namespace kervel
