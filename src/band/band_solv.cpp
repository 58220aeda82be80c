#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// The solve of BandSolvOn and BandSolvInPlaceOn. Obtains the factor's block (not cleared: every
// place read is written first), then y's, and runs the forward substitution in the sweep of the
// factorisation, then the back substitution. A diagonal band is factored before y is requested,
// and y = b / L(i,i) is formed afterwards; should y not be available, the factorisation alone
// decides between the two failures. With in_place_A the factor is formed in A and y in
// in_place_b, and neither block is requested. The factorisation shares its columns among a team
// of as many threads as BandTeamSize allows. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int Solve(VecPath path, int threads, std::int64_t w, std::int64_t n, double* x, const double* b,
          const double* A, double* in_place_A, double* in_place_b) {
  const bool in_place = in_place_A != nullptr;
  Scratch<double> L_block;
  if (!in_place && !L_block.Obtain(n, w, false)) return KV_NO_MEMORY_SOLVER;
  double* L = in_place ? in_place_A : L_block.get();
  const std::int64_t W = w < n ? w : n;
  if (W == 1) {
    const int status = BandCholOn(path, w, n, L, A);
    if (status != 0) return status;
    Scratch<double> y_block;
    if (!in_place && !y_block.Obtain(n, 1, false)) return KV_NO_MEMORY_SOLVER;
    double* y = in_place ? in_place_b : y_block.get();
    for (std::int64_t i = 0; i < n; ++i) y[i] = b[i] / L[i];
    BandBackSub(w, n, x, y, L);
    return 0;
  }
  Scratch<double> y_block;
  if (!in_place && !y_block.Obtain(n, 1, false)) {
    const int status = BandCholOn(path, w, n, L, A);
    return status != 0 ? status : KV_NO_MEMORY_SOLVER;
  }
  double* y = in_place ? in_place_b : y_block.get();
  const int status = BandFactorTeamOn(path, BandTeamSize(threads, W), w, n, L, A, b, y);
  if (status != 0) return status;
  BandBackSub(w, n, x, y, L);
  return 0;
}

}  // namespace

// The factor and y in blocks of their own; A and b only read. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolvOn(VecPath path, std::int64_t w, std::int64_t n, double* x, const double* b,
               const double* A) {
  return Solve(path, 1, w, n, x, b, A, nullptr, nullptr);
}

// Solves on the path of the band's width. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolv(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A) {
  return BandSolvOn(BandVecPath(w < n ? w : n), w, n, x, b, A);
}

// The factor in A and y in b, with no request, when the columns of L fit the rows of A
// (w <= n). Returns 0 or KV_NOT_POSITIVE_DEFINITE (a wider band as BandSolvOn).
int BandSolvInPlaceOn(VecPath path, std::int64_t w, std::int64_t n, double* x, double* b,
                      double* A) {
  if (w > n) return Solve(path, 1, w, n, x, b, A, nullptr, nullptr);
  return Solve(path, 1, w, n, x, b, A, A, b);
}

// Solves in place on the path of the band's width. Returns 0 or KV_NOT_POSITIVE_DEFINITE
// (a wider band as BandSolv).
int BandSolvInPlace(std::int64_t w, std::int64_t n, double* x, double* b, double* A) {
  return BandSolvInPlaceOn(BandVecPath(w < n ? w : n), w, n, x, b, A);
}

// BandSolvInPlace with the factorisation shared among a team of threads (BandFactorTeam): the
// same doubles whatever the number of threads. Returns 0 or KV_NOT_POSITIVE_DEFINITE (a wider
// band as BandSolv).
int BandSolvInPlaceTeam(int threads, std::int64_t w, std::int64_t n, double* x, double* b,
                        double* A) {
  const VecPath path = BandVecPath(w < n ? w : n);
  if (w > n) return Solve(path, threads, w, n, x, b, A, nullptr, nullptr);
  return Solve(path, threads, w, n, x, b, A, A, b);
}

}  // namespace kervel
