// The instruction sets that the computation may use on the processor it runs on. Asked afresh on
// every call: the library keeps no state and runs no code when it is loaded.
#ifndef KERVEL_PLATFORM_CPU_H
#define KERVEL_PLATFORM_CPU_H

namespace kervel {

// The code paths of the vectorised kernels. Every path stores the same doubles: they differ
// only in how many independent elements one instruction handles, never in the order of the
// operations that form one element.
enum class VecPath {
  kBase,  // the baseline of the target (SSE2 on x86), 256-bit vectors split by the compiler
  kAvx2   // 256-bit AVX2 instructions; never fused multiply-adds
};

// Returns true when the processor has AVX2 and the operating system saves the AVX registers.
bool CpuHasAvx2();

// Returns the fastest path that this processor can run.
inline VecPath BestVecPath() {
  return CpuHasAvx2() ? VecPath::kAvx2 : VecPath::kBase;
}

}  // namespace kervel

#endif
