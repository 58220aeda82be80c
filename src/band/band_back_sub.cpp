#include "band/band.h"
#include "band/band_narrow.h"
#include "band/band_wide.h"

namespace kervel {

// Narrow bands keep the last values of x in registers; the others read them back. Both subtract
// L(i+k,i)*x(i+k) from y(i) in order of increasing k, then divide by L(i,i).
void BandBackSub(std::int64_t w, std::int64_t n, double* x, const double* y, const double* L) {
  switch (w < n ? w : n) {
    case 2:
      return band_narrow::BackSub<2>(n, x, y, L);
    case 3:
      return band_narrow::BackSub<3>(n, x, y, L);
    case 4:
      return band_narrow::BackSub<4>(n, x, y, L);
    case 5:
      return band_narrow::BackSub<5>(n, x, y, L);
    default:
      return band_wide::BackSub(w < n ? w : n, n, x, y, L);
  }
}

}  // namespace kervel
