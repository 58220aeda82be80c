// The shipped shared library, loaded as a host loads it: the entry point is found by its name
// and gives the same bits as the library's code linked into the tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kervel.h"

#ifndef KERVEL_SHARED_LIBRARY
#error "KERVEL_SHARED_LIBRARY must name the built library"
#endif

namespace {

// Compares KVSM1 from the loaded library with the linked copy for orders 1 to 4, then checks one
// refusal through the loaded pointer.
TEST(SharedLibrary, KVSM1ByNameMatchesBitForBit) {
  // RTLD_NOW resolves undefined functions at load, so a missing dependency fails here and not in a
  // later call. RTLD_LOCAL keeps the library's symbols out of global lookup, so the direct calls
  // below stay with the linked copy.
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Kvsm1 = decltype(&KVSM1);
  // The pointer type is taken from the header's declaration, so a changed signature carries over
  // to the cast; dlsym itself checks no types.
  auto kvsm1 = reinterpret_cast<Kvsm1>(dlsym(lib, "KVSM1"));
  ASSERT_NE(kvsm1, nullptr);
  // The internal routine must not be exported, neither under its plain name nor under its mangled
  // C++ name.
  EXPECT_EQ(dlsym(lib, "Smooth1D"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN6kervel8Smooth1DEiiddddPKdS1_PdS2_S1_S1_"), nullptr);

  const int n = 50;
  std::vector<double> raw(n), weight(n), stdwt(n, 2.0), stdv(n);
  for (int i = 0; i < n; ++i) {
    raw[i] = 0.01 * i * i + ((i * 7) % 5) * 0.3;
    weight[i] = 1.0 + (i % 3);
    stdv[i] = 0.01 * i * i;
  }
  for (int order = 1; order <= 4; ++order) {
    std::vector<double> g1(n), g2(n);
    // These arrays start uninitialised, so the memcmp of the statistics relies on both calls
    // writing all five places.
    double s1[5], s2[5];
    char m1[KVSM1_MSG_SIZE], m2[KVSM1_MSG_SIZE];
    ASSERT_EQ(kvsm1(n, order, 7.0, 0.01, 0.25, raw.data(), weight.data(), g1.data(), s1,
                    stdwt.data(), stdv.data(), m1),
              0);
    ASSERT_EQ(KVSM1(n, order, 7.0, 0.01, 0.25, raw.data(), weight.data(), g2.data(), s2,
                    stdwt.data(), stdv.data(), m2),
              0);
    // memcmp is stricter than comparing values: it tells -0.0 from 0.0, and a last-bit difference
    // fails.
    EXPECT_EQ(std::memcmp(g1.data(), g2.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0);
  }
  char msg[KVSM1_MSG_SIZE];
  double stat[5];
  // Three points at order 2 are refused with 11. Just the start of the message is compared, so the
  // wording after the code is free to change.
  EXPECT_EQ(kvsm1(3, 2, 1.0, 0.0, 0.0, raw.data(), weight.data(), raw.data(), stat, nullptr,
                  nullptr, msg),
            11);
  EXPECT_EQ(std::strncmp(msg, "rc=11.", 6), 0);
  dlclose(lib);
}

TEST(SharedLibrary, KVSM2ByNameMatchesBitForBit) {
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Kvsm2 = decltype(&KVSM2);
  auto kvsm2 = reinterpret_cast<Kvsm2>(dlsym(lib, "KVSM2"));
  ASSERT_NE(kvsm2, nullptr);
  EXPECT_EQ(dlsym(lib, "Smooth2D"), nullptr);
  EXPECT_EQ(dlsym(lib, "Smooth2DT"), nullptr);

  // Both routes: more rows than columns (direct) and fewer (transposed).
  const int shapes[][2] = {{12, 9}, {9, 12}};
  for (const auto& shape : shapes) {
    const int row = shape[0], col = shape[1], n = row * col;
    std::vector<double> raw(n), weight(n), stdwt(n, 2.0), stdv(n);
    for (int j = 0; j < n; ++j) {
      // The table is stored row by row: with 9 columns, j = 20 is row 2, column 2.
      const int r = j / col, c = j % col;
      raw[j] = 0.01 * r * r + 0.02 * c + ((j * 7) % 5) * 0.3;
      weight[j] = 1.0 + (j % 3);
      stdv[j] = 0.01 * r * r + 0.02 * c;
    }
    std::vector<double> g1(n), g2(n);
    double s1[5], s2[5];
    char m1[KVSM2_MSG_SIZE], m2[KVSM2_MSG_SIZE];
    // The two orders and the two factors differ from each other, so a mix-up of directions in one
    // copy would change its result.
    ASSERT_EQ(kvsm2(row, col, 2, 3, 7.0, 0.5, 0.01, -0.2, 0.25, raw.data(), weight.data(),
                    g1.data(), s1, stdwt.data(), stdv.data(), m1),
              0);
    ASSERT_EQ(KVSM2(row, col, 2, 3, 7.0, 0.5, 0.01, -0.2, 0.25, raw.data(), weight.data(),
                    g2.data(), s2, stdwt.data(), stdv.data(), m2),
              0);
    EXPECT_EQ(std::memcmp(g1.data(), g2.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0);
  }
  char msg[KVSM2_MSG_SIZE];
  double stat[5];
  std::vector<double> one(20, 1.0);
  EXPECT_EQ(kvsm2(5, 4, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, one.data(), one.data(), one.data(), stat,
                  nullptr, nullptr, msg),
            11);
  EXPECT_EQ(std::strncmp(msg, "rc=11.", 6), 0);
  dlclose(lib);
}

// Solves one 40 by 40 system with the loaded and the linked SolvEq, plain and transposed, and
// compares return value and solution bit for bit. Both copies get the same a and b in turn, so the
// comparison needs those inputs to stay unchanged between calls.
TEST(SharedLibrary, SolvEqByNameMatchesBitForBit) {
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Solver = decltype(&SolvEq);
  auto solveq = reinterpret_cast<Solver>(dlsym(lib, "SolvEq"));
  ASSERT_NE(solveq, nullptr);
  EXPECT_EQ(dlsym(lib, "LUDecomp"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN6kervel8LUDecompEPdiPi"), nullptr);

  const int n = 40;
  std::vector<double> a(n * n), b(n);
  unsigned s = 2024;
  for (double& v : a) {
    // A fixed linear congruential sequence gives the same matrix on every run; unsigned overflow
    // wraps by definition. Sixteen of its bits, 0 to 65535, are mapped to [-1, 1), so 32768
    // becomes 0.
    s = s * 1103515245u + 12345u;
    v = ((s >> 8) & 0xFFFF) / 32768.0 - 1.0;
  }
  for (int i = 0; i < n; ++i) b[i] = 1.0 + i % 7;
  for (int trans : {0, 1}) {
    std::vector<double> x1(n), x2(n);
    const double r1 = solveq(n, a.data(), b.data(), x1.data(), trans);
    const double r2 = SolvEq(n, a.data(), b.data(), x2.data(), trans);
    // Negative returns are status codes, so a refusal shared by both copies must not pass as a
    // match.
    ASSERT_GE(r1, 0.0);
    EXPECT_EQ(std::memcmp(&r1, &r2, sizeof r1), 0);
    EXPECT_EQ(std::memcmp(x1.data(), x2.data(), n * sizeof(double)), 0);
  }
  double x = 7.0;
  // A trans value of 2 is refused with -9, and x keeps its 7.0 because nothing is written.
  EXPECT_EQ(solveq(1, a.data(), b.data(), &x, 2), -9.0);
  EXPECT_EQ(x, 7.0);
  dlclose(lib);
}

}  // namespace

namespace {

// The four statistics entry points of the shipped library, each choosing its factors, give the
// bits of the code linked into the tests.
TEST(SharedLibrary, StatisticsByNameMatchBitForBit) {
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto kvst1 = reinterpret_cast<decltype(&KVST1)>(dlsym(lib, "KVST1"));
  auto kvst2 = reinterpret_cast<decltype(&KVST2)>(dlsym(lib, "KVST2"));
  auto kvpo1 = reinterpret_cast<decltype(&KVPO1)>(dlsym(lib, "KVPO1"));
  auto kvpo2 = reinterpret_cast<decltype(&KVPO2)>(dlsym(lib, "KVPO2"));
  ASSERT_TRUE(kvst1 && kvst2 && kvpo1 && kvpo2);
  const int row = 8, col = 6, n = row * col;
  std::vector<double> y(n), w(n), d(n), e(n);
  // One data set serves all four entry points: y and w go to the KVST pair, d and e to the KVPO
  // pair.
  for (int i = 0; i < n; ++i) {
    y[i] = 0.02 * i + ((i * 7) % 5) * 0.1;
    w[i] = 1.0 + (i % 3);
    e[i] = 100.0 + 10.0 * (i % 4);
    d[i] = 2.0 + (i % 5) + 0.1 * i;
  }
  for (int entry = 0; entry < 4; ++entry) {
    SCOPED_TRACE(entry);
    // Vectors start at zero, so places that neither copy writes still compare equal.
    std::vector<double> g1(n), g2(n), se1(n), se2(n), s1(KV_STAT_SIZE), s2(KV_STAT_SIZE);
    char m1[KVST_MSG_SIZE], m2[KVST_MSG_SIZE];
    // The factors are passed by address and compared after the calls, so both copies must settle
    // on identical ones. The one-dimensional entries take no v, which then stays 0 on both sides.
    double h1 = 0, v1 = 0, h2 = 0, v2 = 0;
    int r1 = 0, r2 = 0;
    // Each entry point is paired with a different criterion, so the four passes also cover GCV,
    // REML, BIC and AIC.
    switch (entry) {
      case 0:
        r1 = kvst1(n, 2, KV_CRIT_GCV, &h1, 0.0, 0.0, nullptr, y.data(), w.data(), g1.data(),
                   se1.data(), nullptr, s1.data(), m1);
        r2 = KVST1(n, 2, KV_CRIT_GCV, &h2, 0.0, 0.0, nullptr, y.data(), w.data(), g2.data(),
                   se2.data(), nullptr, s2.data(), m2);
        break;
      case 1:
        r1 = kvst2(row, col, 2, 1, KV_CRIT_REML, &h1, &v1, 0.0, 0.0, 0.0, nullptr, y.data(),
                   w.data(), g1.data(), se1.data(), nullptr, s1.data(), m1);
        r2 = KVST2(row, col, 2, 1, KV_CRIT_REML, &h2, &v2, 0.0, 0.0, 0.0, nullptr, y.data(),
                   w.data(), g2.data(), se2.data(), nullptr, s2.data(), m2);
        break;
      case 2:
        r1 = kvpo1(n, 3, KV_CRIT_BIC, &h1, 0.0, nullptr, d.data(), e.data(), g1.data(), se1.data(),
                   nullptr, s1.data(), m1);
        r2 = KVPO1(n, 3, KV_CRIT_BIC, &h2, 0.0, nullptr, d.data(), e.data(), g2.data(), se2.data(),
                   nullptr, s2.data(), m2);
        break;
      default:
        r1 = kvpo2(row, col, 1, 2, KV_CRIT_AIC, &h1, &v1, 0.0, 0.0, nullptr, d.data(), e.data(),
                   g1.data(), se1.data(), nullptr, s1.data(), m1);
        r2 = KVPO2(row, col, 1, 2, KV_CRIT_AIC, &h2, &v2, 0.0, 0.0, nullptr, d.data(), e.data(),
                   g2.data(), se2.data(), nullptr, s2.data(), m2);
    }
    // The status is checked before the arrays, and a refusal prints the message of the copy that
    // gave it.
    ASSERT_EQ(r1, 0) << m1;
    ASSERT_EQ(r2, 0) << m2;
    EXPECT_EQ(std::memcmp(g1.data(), g2.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(se1.data(), se2.data(), n * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(s1.data(), s2.data(), KV_STAT_SIZE * sizeof(double)), 0);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(v1, v2);
  }
  dlclose(lib);
}

}  // namespace
