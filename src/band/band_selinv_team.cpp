#include "band/band.h"
#include "band/band_selinv.h"
#include "band/band_selinv_kernel.h"
#include "platform/scratch.h"
#include "platform/team.h"

namespace kervel {
namespace {

// What the members of a selected inversion share: its arguments, each member's copy of the
// factor column (W doubles at index*W of copies) and where they meet.
struct SelInvTeamJob {
  std::int64_t w, n, W;
  double *L, *R, *copies;
  TeamBarrier meet;
};

// One member with vectors of kL places, forced inline so that each path's entry function below
// compiles it for its own instruction set.
template <int kL>
inline __attribute__((always_inline)) void SelInvMember(void* job, int index, int size) {
  SelInvTeamJob& s = *static_cast<SelInvTeamJob*>(job);
  band_selinv::SelInvTeamPart<kL>(s.w, s.n, s.L, s.R, s.copies + index * s.W, &s.meet, index, size);
}

void SelInvMemberBase(void* job, int index, int size) {
  SelInvMember<4>(job, index, size);
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void SelInvMemberAvx2(void* job, int index, int size) {
  SelInvMember<4>(job, index, size);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
KERVEL_TARGET_AVX512 void SelInvMemberAvx512(void* job, int index, int size) {
  SelInvMember<8>(job, index, size);
}
#endif

}  // namespace

// BandSelInvOn with the places of each column shared among a team of `members` threads, each
// with its own copy of the factor column in a block obtained for the team; should the block not
// be available, the calling thread inverts alone.
void BandSelInvTeamOn(VecPath path, int members, std::int64_t w, std::int64_t n, double* L,
                      double* R, double* u) {
  const std::int64_t W = w < n ? w : n;
  Scratch<double> copies;
  if (members <= 1 || !copies.Obtain(members, W, false)) return BandSelInvOn(path, w, n, L, R, u);
  SelInvTeamJob job{w, n, W, L, R, copies.get(), {}};
  void (*member)(void*, int, int) = SelInvMemberBase;
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) member = SelInvMemberAvx512;
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) member = SelInvMemberAvx2;
#endif
  TeamRun(members, member, &job);
}

// BandSelInvTeamOn on the path that SelInvVecPath chooses, by a team of BandTeamSize threads.
void BandSelInvTeam(int threads, std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  BandSelInvTeamOn(SelInvVecPath(), BandTeamSize(threads, w < n ? w : n), w, n, L, R, u);
}

}  // namespace kervel
