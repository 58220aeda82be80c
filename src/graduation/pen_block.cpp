#include "graduation/penalty.h"

namespace kervel {

// Builds the window D of the operator in a 5 x 9 local array, forms P = D^T*D on a 9 x 9 local
// array (each entry the sum of its order+1 products in order of increasing t, zero products
// included) and scales the band part of P by h. Returns 2*order+1 (or n, when n is smaller).
int PenBlock(int order, std::int64_t n, double h, double rate, double* block) {
  double c[5];
  ModCoef(order, rate, c);
  const int cols = 2 * order + 1;
  double D[5][9] = {};
  for (int j = 0; j <= order; ++j)
    for (int k = 0; k <= order; ++k) D[j][j + k] = c[k];
  double P[9][9];
  for (int a = 0; a < cols; ++a)
    for (int b = 0; b < cols; ++b) {
      double s = 0.0;
      for (int t = 0; t <= order; ++t) s += D[t][a] * D[t][b];
      P[a][b] = s;
    }
  const int w = order + 1;
  for (int a = 0; a < cols; ++a)
    for (int k = 0; k < w; ++k) block[a * w + k] = a + k < cols ? h * P[a][a + k] : 0.0;
  return n < cols ? static_cast<int>(n) : cols;
}

}  // namespace kervel
