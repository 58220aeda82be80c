#include "band/band.h"
#include "band/band_wide.h"
#include "platform/team.h"

namespace kervel {
namespace {

// What the members of a factorisation share: its arguments, where they meet, and the status
// that member 0 reports.
struct FactorTeamJob {
  std::int64_t w, n;
  double* L;
  const double* A;
  const double* b;
  double* y;
  TeamBarrier meet;
  int status;
};

// One member, forced inline so that each path's entry function below compiles it for its own
// instruction set.
inline __attribute__((always_inline)) void FactorMember(void* job, int index, int size) {
  FactorTeamJob& f = *static_cast<FactorTeamJob*>(job);
  const int status = band_wide::FactorTeamPart(f.w, f.n, f.L, f.A, f.b, f.y, &f.meet, index, size);
  if (index == 0) f.status = status;
}

void FactorMemberBase(void* job, int index, int size) {
  FactorMember(job, index, size);
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void FactorMemberAvx2(void* job, int index, int size) {
  FactorMember(job, index, size);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
KERVEL_TARGET_AVX512 void FactorMemberAvx512(void* job, int index, int size) {
  FactorMember(job, index, size);
}
#endif

}  // namespace

// The team's size for a band of column width W: the threads asked for, at most one for every
// kTeamPlaces places of a column, and one (no team) for a band narrower than kTeamWidth.
int BandTeamSize(int threads, std::int64_t W) {
  if (threads <= 1 || W < kTeamWidth) return 1;
  const std::int64_t most = W / kTeamPlaces;
  return threads < most ? threads : static_cast<int>(most);
}

// BandFactorOn with the places of each column shared among a team of `members` threads, on the
// given path. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandFactorTeamOn(VecPath path, int members, std::int64_t w, std::int64_t n, double* L,
                     const double* A, const double* b, double* y) {
  if (members <= 1) return BandFactorOn(path, w, n, L, A, b, y);
  FactorTeamJob job{w, n, L, A, b, y, {}, 0};
  void (*member)(void*, int, int) = FactorMemberBase;
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) member = FactorMemberAvx512;
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) member = FactorMemberAvx2;
#endif
  TeamRun(members, member, &job);
  return job.status;
}

// BandFactorTeamOn on the path of the band's width, by a team of BandTeamSize threads. Returns 0
// or KV_NOT_POSITIVE_DEFINITE.
int BandFactorTeam(int threads, std::int64_t w, std::int64_t n, double* L, const double* A,
                   const double* b, double* y) {
  const std::int64_t W = w < n ? w : n;
  return BandFactorTeamOn(BandVecPath(W), BandTeamSize(threads, W), w, n, L, A, b, y);
}

}  // namespace kervel
