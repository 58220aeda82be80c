// The size of the large test cases: full natively, scaled down where every instruction costs
// dozens (valgrind's memcheck, which preloads its own library) or when KERVEL_TEST_QUICK is set.
#ifndef KERVEL_TESTS_TEST_SIZE_H
#define KERVEL_TESTS_TEST_SIZE_H

#include <cstdlib>
#include <cstring>

namespace kvtest {

inline bool QuickTests() {
  if (std::getenv("KERVEL_TEST_QUICK") != nullptr) return true;
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

}  // namespace kvtest

#endif
