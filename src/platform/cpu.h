// The vector paths of the kernels: which instruction sets the processor and its operating system
// offer, the vectors that the kernels are written in, and the one choice of a path that every
// kernel family makes on each call. Asked afresh on every call: the library keeps no state and
// runs no code when it is loaded.
//
// A kernel family is a header of forced-inline routines written once over the vectors below
// (band/band_wide.h, band/band_selinv_kernel.h, band/band_lanes.h, dense/lu_kernel.h), compiled
// once per path by entry functions that carry the path's target attribute, and entered through
// the family's routine, which asks the choice of its family below once. Every path stores the
// same doubles: its vectors run across independent sums (the places of one column or row, or
// lanes that hold independent systems), never across the terms of one sum, each sum keeps its
// order, and no path contracts a product and a sum into a fused multiply-add. A path only
// changes how many independent sums one instruction forms.
#ifndef KERVEL_PLATFORM_CPU_H
#define KERVEL_PLATFORM_CPU_H

#include <cstdint>

// The paths this build compiles: AVX2 on every x86 target, AVX-512 on x86-64 alone (eight
// vector registers in 32-bit code are too few for its tiles).
#if defined(__x86_64__) || defined(__i386__)
#define KERVEL_HAVE_AVX2 1
#endif
#if defined(__x86_64__)
#define KERVEL_HAVE_AVX512 1
#endif

// The vector of type V (a Vec<kL>::At or Vec<kL>::AtMask, spelled where it is used) laid over the
// doubles or 64-bit integers from p on, to be written or only read. Macros, not functions: a
// compiler may drop a typedef's alignment from a type that passes through a template's signature,
// and then assume the vector's natural alignment.
#define KERVEL_VEC_AT(V, p) (*reinterpret_cast<V*>(p))
#define KERVEL_CVEC_AT(V, p) (*reinterpret_cast<const V*>(p))

// The target attribute of each path's entry functions.
#define KERVEL_TARGET_AVX2 __attribute__((target("avx2")))
#define KERVEL_TARGET_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))

namespace kervel {

// The code paths of the vectorised kernels, each a superset of the one before.
enum class VecPath {
  kBase,   // the baseline of the target (SSE2 on x86): wider vectors split by the compiler
  kAvx2,   // 256-bit AVX2 instructions: vectors of four doubles
  kAvx512  // AVX-512F/DQ/VL: vectors of eight doubles where a family has them (see below)
};

// Returns the widest path that this processor and its operating system run: kAvx512 when the
// processor has AVX2, AVX-512F, DQ and VL and the system saves the AVX and AVX-512 state, kAvx2
// when it has AVX2 and the system saves the AVX state, otherwise kBase. Paths the build does
// not compile are never returned.
VecPath BestVecPath();

// Returns true when this processor runs the path (and the build compiles it).
inline bool VecPathRuns(VecPath path) {
  return static_cast<int>(path) <= static_cast<int>(BestVecPath());
}

// The path that a family's routine runs when asked for the given one: the path itself where the
// build compiles it, otherwise the widest path below it that the build compiles.
constexpr VecPath BuiltVecPath(VecPath path) {
#if !defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) path = VecPath::kAvx2;
#endif
#if !defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) path = VecPath::kBase;
#endif
  return path;
}

// ---------------------------------------------------------------------------------------------
// The choice of each family, once per call of its routine

// The widest band (W = min(w, n)) that takes the narrow path of band/band_narrow.h, a chain of
// dependent scalar operations that asks for no path; wider bands take the wide path.
constexpr std::int64_t kBandNarrowest = 5;

// The smallest order of a dense matrix whose factorisation and residual ask for a path: below it
// the vectors gain less than the processor query costs.
constexpr std::int64_t kDenseVecOrder = 32;

// The path of the band factorisation of width W = min(w, n).
inline VecPath BandVecPath(std::int64_t W) {
  return W > kBandNarrowest ? BestVecPath() : VecPath::kBase;
}

// The path of the selected inversion of a band factor.
inline VecPath SelInvVecPath() {
  return BestVecPath();
}

// The path of the dense factorisation and of the residual of a matrix of order n. The residual
// has no eight-place form: on kAvx512 it runs its AVX2 code.
inline VecPath DenseVecPath(std::int64_t n) {
  return n >= kDenseVecOrder ? BestVecPath() : VecPath::kBase;
}

// The path of a batch of narrow bands solved side by side.
inline VecPath LanesVecPath() {
  return BestVecPath();
}

// The systems that a batch solves side by side on the path (as BuiltVecPath runs it): two in a
// 128-bit register of the baseline, four in a 256-bit one, eight in a 512-bit one.
constexpr int VecLanes(VecPath path) {
  return BuiltVecPath(path) == VecPath::kAvx512 ? 8 : BuiltVecPath(path) == VecPath::kAvx2 ? 4 : 2;
}

// The most lanes of any path.
constexpr int kMaxVecLanes = 8;

// ---------------------------------------------------------------------------------------------
// The vectors

// Vectors of kL doubles (2, 4 or 8) and masks of kL lanes:
//   Lanes, Mask   with the vector's own alignment, held in registers: a batch's lanes;
//   At, AtMask    at any 8-byte boundary and aliasing plain doubles, laid over the places of an
//                 array through KERVEL_VEC_AT and KERVEL_CVEC_AT. Local arrays of them are declared
//                 alignas(kL * 8): a compiler may spill them with the vector's natural alignment.
// On a target without the registers the compiler splits each operation into the halves or
// quarters it has, which gives the same doubles. No vector crosses a call: every routine that
// takes one takes it by reference and is forced inline, so no calling convention carries one.
template <int kL>
struct Vec;
template <>
struct Vec<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef long long Mask __attribute__((vector_size(16)));
  typedef double At __attribute__((vector_size(16), aligned(8), may_alias));
  typedef long long AtMask __attribute__((vector_size(16), aligned(8), may_alias));
};
template <>
struct Vec<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef long long Mask __attribute__((vector_size(32)));
  typedef double At __attribute__((vector_size(32), aligned(8), may_alias));
  typedef long long AtMask __attribute__((vector_size(32), aligned(8), may_alias));
};
template <>
struct Vec<8> {
  typedef double Lanes __attribute__((vector_size(64)));
  typedef long long Mask __attribute__((vector_size(64)));
  typedef double At __attribute__((vector_size(64), aligned(8), may_alias));
  typedef long long AtMask __attribute__((vector_size(64), aligned(8), may_alias));
};

}  // namespace kervel

#endif
