#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// The solve of BandSolvOn and BandSolvInPlaceOn. Obtains the factor's block (not cleared: every
// place read is written first), then y's, and runs the forward substitution in the sweep of the
// factorisation, then the back substitution. A diagonal band is factored before y is requested,
// and y = b / L(i,i) is formed afterwards; should y not be available, the factorisation alone
// decides between the two failures. With in_place_A the factor is formed in A and y in
// in_place_b, and both blocks go back untouched as soon as obtained. Returns 0, KV_NO_MEMORY_SOLVER
// or KV_NOT_POSITIVE_DEFINITE.
int Solve(VecPath path, std::int64_t a_stride, std::int64_t n, double* x, const double* b,
          const double* A, double* in_place_A, double* in_place_b) {
  Scratch<double> L_block(n, a_stride, false);
  if (!L_block) return KV_NO_MEMORY_SOLVER;
  // In place the blocks are requested all the same and given back at once, untouched.
  if (in_place_A != nullptr) L_block.reset();
  double* L = in_place_A != nullptr ? in_place_A : L_block.get();
  const std::int64_t width = a_stride < n ? a_stride : n;
  if (width == 1) {
    const int status = BandCholOn(path, a_stride, n, L, A);
    if (status != 0) return status;
    Scratch<double> y_block(n, false);
    if (!y_block) return KV_NO_MEMORY_SOLVER;
    if (in_place_b != nullptr) y_block.reset();
    double* y = in_place_b != nullptr ? in_place_b : y_block.get();
    for (std::int64_t i = 0; i < n; ++i) y[i] = b[i] / L[i];
    BandBackSubst(a_stride, n, x, y, L);
    return 0;
  }
  Scratch<double> y_block(n, false);
  if (!y_block) {
    const int status = BandCholOn(path, a_stride, n, L, A);
    return status != 0 ? status : KV_NO_MEMORY_SOLVER;
  }
  if (in_place_b != nullptr) y_block.reset();
  double* y = in_place_b != nullptr ? in_place_b : y_block.get();
  const int status = BandFactorOn(path, a_stride, n, L, A, b, y);
  if (status != 0) return status;
  BandBackSubst(a_stride, n, x, y, L);
  return 0;
}

// Narrow bands, whose sums are chains of dependent scalar operations, do not ask for a path.
VecPath FastestPath(std::int64_t a_stride, std::int64_t n) {
  const std::int64_t width = a_stride < n ? a_stride : n;
  return width > kBandNarrowest ? BestVecPath() : VecPath::kBase;
}

}  // namespace

// The factor and y in blocks of their own; A and b only read. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolvOn(VecPath path, std::int64_t a_stride, std::int64_t n, double* x, const double* b,
               const double* A) {
  return Solve(path, a_stride, n, x, b, A, nullptr, nullptr);
}

// Solves on the fastest path of this processor. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolv(std::int64_t a_stride, std::int64_t n, double* x, const double* b, const double* A) {
  return BandSolvOn(FastestPath(a_stride, n), a_stride, n, x, b, A);
}

// The factor in A and y in b when the columns of L fit the rows of A (a_stride <= n). Returns 0,
// KV_NO_MEMORY_SOLVER or KV_NOT_POSITIVE_DEFINITE.
int BandSolvInPlaceOn(VecPath path, std::int64_t a_stride, std::int64_t n, double* x, double* b,
                      double* A) {
  if (a_stride > n) return Solve(path, a_stride, n, x, b, A, nullptr, nullptr);
  return Solve(path, a_stride, n, x, b, A, A, b);
}

// Solves in place on the fastest path of this processor. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolvInPlace(std::int64_t a_stride, std::int64_t n, double* x, double* b, double* A) {
  return BandSolvInPlaceOn(FastestPath(a_stride, n), a_stride, n, x, b, A);
}

}  // namespace kervel
