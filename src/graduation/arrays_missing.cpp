#include "graduation/graduation.h"

namespace kervel {

// The standard table is needed unless l compares equal to zero (either sign): a NaN l needs it.
bool GraduationArraysMissing(double l, const double* raw, const double* weight, const double* grad,
                             const double* stat, const double* stdwt, const double* stdval) {
  if (raw == nullptr || weight == nullptr || grad == nullptr || stat == nullptr) return true;
  return !(l == 0.0) && (stdwt == nullptr || stdval == nullptr);
}

}  // namespace kervel
