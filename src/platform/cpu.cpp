#include "platform/cpu.h"

#if defined(KERVEL_HAVE_AVX2)
#include <cpuid.h>
#endif

namespace kervel {

// Leaf 1 gives OSXSAVE (ECX bit 27) and AVX (ECX bit 28); XCR0 must enable the SSE and AVX state
// (bits 1 and 2); leaf 7 gives AVX2 (EBX bit 5). AVX-512 further needs AVX-512F, DQ and VL (leaf
// 7 EBX bits 16, 17 and 31) and XCR0's opmask, upper ZMM and upper sixteen ZMM state (bits 5, 6
// and 7). Other processors have the baseline alone.
VecPath BestVecPath() {
#if defined(KERVEL_HAVE_AVX2)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return VecPath::kBase;
  __cpuid(1, a, b, c, d);
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return VecPath::kBase;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6u) != 0x6u) return VecPath::kBase;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & (1u << 5)) == 0) return VecPath::kBase;
#if defined(KERVEL_HAVE_AVX512)
  const unsigned avx512 = (1u << 16) | (1u << 17) | (1u << 31);  // F, DQ, VL
  if ((b & avx512) == avx512 && (lo & 0xe6u) == 0xe6u) return VecPath::kAvx512;
#endif
  return VecPath::kAvx2;
#else
  return VecPath::kBase;
#endif
}

}  // namespace kervel
