#include "graduation/penalty.h"

namespace kervel {

// Copies row `order` of the table of signed binomial coefficients.
void DiffCoef(int order, double* c) {
  constexpr double kTable[5][5] = {
      {1, 0, 0, 0, 0}, {-1, 1, 0, 0, 0}, {1, -2, 1, 0, 0}, {-1, 3, -3, 1, 0}, {1, -4, 6, -4, 1}};
  if (order < 0 || order > 4) return;
  for (int k = 0; k < 5; ++k) c[k] = kTable[order][k];
}

// Modifies the plain row only when rate != 0 (a NaN rate counts as nonzero, -0.0 as zero); each
// coefficient is the product rate*b(k) subtracted from a(k), rounded to a double.
void ModCoef(int order, double rate, double* c) {
  DiffCoef(order, c);
  if (rate != 0.0) {
    double b[5];
    DiffCoef(order - 1, b);
    for (int k = 0; k < 5; ++k) c[k] = c[k] - rate * b[k];
  }
}

}  // namespace kervel
