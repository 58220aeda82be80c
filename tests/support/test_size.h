// The size of the large test cases: full natively, scaled down where every instruction costs
// dozens (valgrind's memcheck, which preloads its own library) or when KERVEL_TEST_QUICK is set.
#ifndef KERVEL_TESTS_TEST_SIZE_H
#define KERVEL_TESTS_TEST_SIZE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvtest {

// True when the tests run under valgrind, which preloads its own library.
inline bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

inline bool QuickTests() {
  return std::getenv("KERVEL_TEST_QUICK") != nullptr || UnderValgrind();
}

// The offsets past a 64-byte boundary at which the tests place blocks: every multiple of 8, or
// when quick the aligned one and the two 8-byte residues nearest each end of a line.
inline std::vector<std::size_t> TestedHeapOffsets() {
  if (QuickTests()) return {0, 8, 56};
  return {0, 8, 16, 24, 32, 40, 48, 56};
}

}  // namespace kvtest

#endif
