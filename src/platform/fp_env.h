// The floating-point control state under which the library computes. A host may call with any
// rounding mode, with flush-to-zero or denormals-are-zero set, or with exceptions unmasked:
// spreadsheets, language runtimes and numerical libraries change these and do not always put
// them back. Every entry point therefore computes under the IEEE 754 default (round to nearest,
// subnormals honoured, every exception masked) and gives the caller back exactly the state it
// had, sticky exception flags included, on every path out.
//
// The x87 control word needs no such care: the computation is SSE2 on every x86 target, and
// the one x87 operation of a 32-bit build, loading a result into st(0), is exact under any
// precision or rounding control.
#ifndef KERVEL_PLATFORM_FP_ENV_H
#define KERVEL_PLATFORM_FP_ENV_H

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace kervel {

// Holds the caller's floating-point control state for the length of one call: the constructor
// saves it and installs the default, the destructor restores what was saved.
class FpDefaultScope {
 public:
#if defined(__x86_64__) || defined(__i386__)
  // MXCSR 0x1F80: every exception masked, round to nearest, no flush-to-zero, no
  // denormals-are-zero, no flags raised.
  FpDefaultScope() : saved_(_mm_getcsr()) {
    _mm_setcsr(0x1F80u);
  }
  ~FpDefaultScope() {
    _mm_setcsr(saved_);
  }
#else
  FpDefaultScope() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~FpDefaultScope() {
    std::fesetenv(&saved_);
  }
#endif
  FpDefaultScope(const FpDefaultScope&) = delete;
  FpDefaultScope& operator=(const FpDefaultScope&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  unsigned saved_;
#else
  std::fenv_t saved_;
#endif
};

}  // namespace kervel

#endif
