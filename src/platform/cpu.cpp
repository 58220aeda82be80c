#include "platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kervel {

// Leaf 1 gives OSXSAVE (ECX bit 27) and AVX (ECX bit 28); XCR0 must enable the SSE and AVX
// state (bits 1 and 2); leaf 7 gives AVX2 (EBX bit 5). Other processors have no AVX2 path.
bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, a, b, c, d);
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return false;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6u) != 6u) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 5)) != 0;
#else
  return false;
#endif
}

}  // namespace kervel
