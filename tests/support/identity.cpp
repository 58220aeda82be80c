/*
 * Finds which code paths the running processor can take and compares doubles by their stored
 * bytes, so that a test can run a routine on each path and demand identical results. The vector
 * overloads check the sizes first and hand the elements to the pointer versions. The functions
 * keep no state between calls.
 */
#include "identity.h"

#include <cmath>
#include <cstring>

namespace kvtest {

// Every path up to the widest that BestVecPath gives.
std::vector<kervel::VecPath> VecPaths() {
  std::vector<kervel::VecPath> paths;
  for (kervel::VecPath p :
       {kervel::VecPath::kBase, kervel::VecPath::kAvx2, kervel::VecPath::kAvx512})
    if (kervel::VecPathRuns(p)) paths.push_back(p);
  return paths;
}

const char* VecPathName(kervel::VecPath path) {
  switch (path) {
    case kervel::VecPath::kAvx2:
      return "avx2";
    case kervel::VecPath::kAvx512:
      return "avx512";
    default:
      return "base";
  }
}

// The paths above the widest that runs here, each with the reason.
std::string VecPathsNotRun() {
  std::string names;
  for (kervel::VecPath p : {kervel::VecPath::kAvx2, kervel::VecPath::kAvx512}) {
    if (kervel::VecPathRuns(p)) continue;
    // BuiltVecPath giving back a path other than p tells a build without p from a processor that
    // lacks it.
    names += (names.empty() ? "" : ", ") + std::string(VecPathName(p)) +
             (kervel::BuiltVecPath(p) != p ? " (not in this build)" : " (the processor lacks it)");
  }
  return names;
}

bool SameBits(const double* a, const double* b, std::int64_t count) {
  // An empty vector may hand over a null pointer, which memcmp must not receive even for zero
  // bytes, so a count of 0 or less is settled first.
  return count <= 0 || std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && SameBits(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
}

bool SameBitsOrNaN(const double* a, const double* b, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
      return false;
  return true;
}

bool SameBitsOrNaN(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         SameBitsOrNaN(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
}

std::uint64_t Bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

}  // namespace kvtest
