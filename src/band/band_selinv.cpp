#include "band/band_selinv.h"

#include "band/band_selinv_kernel.h"

namespace kervel {
namespace {

// Vectors of four places, split into halves by the compiler on the baseline.
void SelInvBase(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  band_selinv::SelInv<4>(w, n, L, R, u);
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void SelInvAvx2(std::int64_t w, std::int64_t n, double* L, double* R,
                                   double* u) {
  band_selinv::SelInv<4>(w, n, L, R, u);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
KERVEL_TARGET_AVX512 void SelInvAvx512(std::int64_t w, std::int64_t n, double* L, double* R,
                                       double* u) {
  band_selinv::SelInv<8>(w, n, L, R, u);
}
#endif

}  // namespace

// Runs on the given path, as BuiltVecPath runs it.
void BandSelInvOn(VecPath path, std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) return SelInvAvx512(w, n, L, R, u);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) return SelInvAvx2(w, n, L, R, u);
#endif
  (void)path;
  SelInvBase(w, n, L, R, u);
}

// Runs on the path that SelInvVecPath chooses.
void BandSelInv(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  BandSelInvOn(SelInvVecPath(), w, n, L, R, u);
}

}  // namespace kervel
