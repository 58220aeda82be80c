// What the tests that hold the fast routines to the literal ones share: the code paths this
// processor runs, and comparisons of doubles bit for bit.
#ifndef KERVEL_TESTS_IDENTITY_H
#define KERVEL_TESTS_IDENTITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu.h"

namespace kvtest {

// The code paths that this processor runs, the baseline first.
std::vector<kervel::VecPath> VecPaths();

// The name of a path in test messages: "base", "avx2" or "avx512".
const char* VecPathName(kervel::VecPath path);

// The paths that cannot run here, by name with the reason (the build does not compile it, or the
// processor lacks it), separated by commas; empty when every path runs. The paths the tests could
// not check here.
std::string VecPathsNotRun();

// The same double in every bit, signed zeros and the payloads of NaNs included.
bool SameBits(const double* a, const double* b, std::int64_t count);
bool SameBits(const std::vector<double>& a, const std::vector<double>& b);

// The same double in every bit, signed zeros included, except that any two NaNs count as the
// same: which of two NaN operands an operation passes on depends on the order in which the
// compiler places the operands of a commutative instruction, which no source order fixes.
bool SameBitsOrNaN(const double* a, const double* b, std::int64_t count);
bool SameBitsOrNaN(const std::vector<double>& a, const std::vector<double>& b);

// The 64 bits of x.
std::uint64_t Bits(double x);

// A reproducible sequence (a 64-bit linear congruential generator): Next() is uniform in
// [0, 1), a multiple of 2^-53.
struct Rng {
  std::uint64_t s;
  double Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

}  // namespace kvtest

#endif
