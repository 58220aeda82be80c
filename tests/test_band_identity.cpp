// The band solver against the plain row-by-row solver of tests/support: every entry of the
// factor and every value of the solution must be the same double, on every code path and with
// the factor and the solver's storage at every 8-byte offset past a 64-byte boundary, also when
// the band and the right-hand side are factored and substituted in place, over
// narrow and wide bands, bands wider than the matrix, rescaled and indefinite matrices, the
// graduation matrices of every order, signed zeros and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "band/band.h"
#include "fault_heap.h"
#include "graduation/penalty.h"
#include "literal_band.h"
#include "platform/cpu.h"
#include "test_size.h"

namespace kervel {
namespace {

// Sizes shrink under valgrind or when KERVEL_TEST_QUICK is set.
bool Quick() {
  return kvtest::QuickTests();
}

std::vector<VecPath> Paths() {
  std::vector<VecPath> paths = {VecPath::kBase};
  if (CpuHasAvx2()) paths.push_back(VecPath::kAvx2);
  return paths;
}

const char* PathName(VecPath p) {
  return p == VecPath::kAvx2 ? "avx2" : "base";
}

struct Rng {
  unsigned long long s;
  double Next() {  // uniform in [0, 1)
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

struct Band {
  std::string name;
  std::int64_t w, n;
  std::vector<double> A, b;
};

// The same double in every bit, signed zeros included. Two NaNs count as the same: which of two
// NaN operands a product passes on depends on the order in which the compiler places the
// operands of a commutative instruction, which no source order fixes.
bool SameBits(const double* a, const double* b, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
      return false;
  return true;
}

// Solves on every path, with the factor and every block of the solver at each offset, and
// compares the status, the factor (read back from its columns) and the solution with the
// literal solver's; after a failing pivot, the rows before it.
void ExpectSameBits(const Band& c) {
  SCOPED_TRACE(c.name + " (w = " + std::to_string(c.w) + ", n = " + std::to_string(c.n) + ")");
  const std::int64_t w = c.w, n = c.n;
  std::vector<double> Lref(n * w, NAN), y(n), xref(n, -7.0);
  std::int64_t failed = -1;
  const int want = kvtest::LiteralBandChol(w, n, Lref.data(), c.A.data(), &failed);
  if (want == 0) kvtest::LiteralBandSubst(w, n, xref.data(), c.b.data(), Lref.data(), y.data());
  const std::int64_t W = w < n ? w : n;
  const std::int64_t rows = want == 0 ? n : failed;
  // Compares the factor held by columns in F with the literal one, row by row.
  auto expect_factor = [&](kvtest::PlacedDoubles& F, const char* what) {
    std::int64_t mismatches = 0;
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t k = 0; k <= (i < W - 1 ? i : W - 1); ++k)
        if (!SameBits(&F[(i - k) * W + k], &Lref[i * w + k], 1) && mismatches++ < 3)
          ADD_FAILURE() << what << ": L(" << i << "," << i - k << ") = " << F[(i - k) * W + k]
                        << ", literal " << Lref[i * w + k];
    EXPECT_EQ(mismatches, 0) << what;
  };
  for (VecPath path : Paths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(std::string(PathName(path)) + ", offset " + std::to_string(offset));
      kvtest::PlacedDoubles L(n * w, offset, NAN);
      ASSERT_EQ(BandCholOn(path, w, n, L.data(), c.A.data()), want);
      expect_factor(L, "factor");
      std::vector<double> x(n, -7.0);
      kvtest::HeapPlaceAt(offset);
      EXPECT_EQ(BandSolvOn(path, w, n, x.data(), c.b.data(), c.A.data()), want);
      kvtest::HeapPlaceAt(0);
      EXPECT_TRUE(SameBits(x.data(), xref.data(), n)) << "solution differs";

      // In place: the band and the right-hand side at the offset become the factor and y.
      kvtest::PlacedDoubles A(n * w, offset, NAN), b(n, offset, NAN);
      std::memcpy(A.data(), c.A.data(), n * w * sizeof(double));
      std::memcpy(b.data(), c.b.data(), n * sizeof(double));
      std::vector<double> xi(n, -7.0);
      EXPECT_EQ(BandSolvInPlaceOn(path, w, n, xi.data(), b.data(), A.data()), want);
      EXPECT_TRUE(SameBits(xi.data(), xref.data(), n)) << "solution in place differs";
      if (w <= n) {
        expect_factor(A, "factor in place");
        if (want == 0) {
          EXPECT_TRUE(SameBits(b.data(), y.data(), n)) << "y in place differs";
        }
      }
    }
}

// A symmetric band with the given diagonal and off-diagonal entries uniform in [-1, 1), and a
// right-hand side uniform in [-10, 10); places past the end of the matrix hold NaN.
Band RandomBand(std::string name, std::int64_t w, std::int64_t n, double diag, unsigned seed) {
  Band c{std::move(name), w, n, std::vector<double>(n * w, NAN), std::vector<double>(n)};
  Rng r{seed};
  for (std::int64_t i = 0; i < n; ++i) {
    c.A[i * w] = diag * (1.0 + r.Next());
    for (std::int64_t k = 1; k < w && i + k < n; ++k) c.A[i * w + k] = 2.0 * r.Next() - 1.0;
    c.b[i] = 20.0 * r.Next() - 10.0;
  }
  return c;
}

// The penalty band h D^T D of order z on n values plus the weights on its diagonal, built by the
// graduation's own routines, with a weighted right-hand side.
Band SmoothingBand(int z, std::int64_t n, double h, double rate, unsigned seed) {
  const int w = z + 1;
  Band c{"smoothing order " + std::to_string(z), w, n, std::vector<double>(n * w, 0.0),
         std::vector<double>(n)};
  double block[kPenaltyBlockSize];
  const int m = PenBlock(z, n, h, rate, block);
  PenBand(z, m, w, n, w, block, c.A.data());
  Rng r{seed};
  for (std::int64_t i = 0; i < n; ++i) {
    const double weight = i % 7 == 3 ? 0.0 : 1.0 + 99.0 * r.Next();
    c.A[i * w] = c.A[i * w] + weight;
    c.b[i] = weight * std::exp(0.001 * static_cast<double>(i)) * (1.0 + 0.1 * r.Next());
  }
  return c;
}

// The band of a table of rows x cols values: weights on the diagonal, h times the order-hz
// penalty along each table row and v times the order-vz penalty down each column, in band
// width cols*vz + 1.
Band TableBand(int hz, int vz, std::int64_t rows, std::int64_t cols, double h, double v,
               unsigned seed) {
  const std::int64_t w = cols * vz + 1, n = rows * cols;
  Band c{"table " + std::to_string(rows) + "x" + std::to_string(cols) + " orders " +
             std::to_string(hz) + "," + std::to_string(vz),
         w, n, std::vector<double>(n * w, 0.0), std::vector<double>(n)};
  std::vector<double> ph(cols * (hz + 1), 0.0), pv(rows * (vz + 1), 0.0);
  double block[kPenaltyBlockSize];
  PenBand(hz, PenBlock(hz, cols, h, 0.0, block), hz + 1, cols, hz + 1, block, ph.data());
  PenBand(vz, PenBlock(vz, rows, v, 0.0, block), vz + 1, rows, vz + 1, block, pv.data());
  Rng r{seed};
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t ri = i / cols, ci = i % cols;
    for (int k = 0; k <= hz && ci + k < cols; ++k) c.A[i * w + k] += ph[ci * (hz + 1) + k];
    for (int t = 0; t <= vz && ri + t < rows; ++t) c.A[i * w + t * cols] += pv[ri * (vz + 1) + t];
    const double weight = 1.0 + 9.0 * r.Next();
    c.A[i * w] += weight;
    c.b[i] = weight * (1.0 + r.Next());
  }
  return c;
}

TEST(BandIdentity, RandomBandsOfEveryShape) {
  const bool quick = Quick();
  struct Shape {
    std::int64_t w, n;
  };
  std::vector<Shape> shapes = {{1, 1},   {1, 7},   {2, 1},    {2, 2},   {3, 2},   {5, 3},
                               {9, 4},   {2, 50},  {3, 51},   {4, 52},  {5, 53},  {6, 54},
                               {7, 9},   {8, 40},  {9, 41},   {12, 30}, {13, 13}, {16, 100},
                               {17, 99}, {31, 64}, {33, 200}, {64, 63}, {65, 300}};
  if (!quick) {
    shapes.push_back({3, 100000});
    shapes.push_back({101, 2000});
    shapes.push_back({201, 1500});
    shapes.push_back({801, 1200});
    shapes.push_back({900, 600});
    // Interior columns in groups of four with none, one, two and three left over, and earlier
    // columns past the multipliers a group gathers.
    shapes.push_back({320, 1000});
    shapes.push_back({333, 1031});
    shapes.push_back({401, 1204});
    shapes.push_back({514, 1199});
  } else {
    shapes.push_back({3, 20000});
    shapes.push_back({101, 400});
  }
  unsigned seed = 1;
  for (const Shape& s : shapes) {
    // Diagonal dominance keeps every pivot positive.
    ExpectSameBits(RandomBand("dominant", s.w, s.n, 2.0 * static_cast<double>(s.w), seed++));
    // A weaker diagonal: still definite for narrow bands, indefinite for the wide ones.
    ExpectSameBits(RandomBand("weak diagonal", s.w, s.n, 1.5, seed++));
  }
}

// Rows and columns scaled by powers of two from 2^-500 to 2^500: D A D stays definite, its
// entries span the exponent range, and the products underflow and overflow where they may.
TEST(BandIdentity, WidelyRescaled) {
  for (std::int64_t w : {2, 5, 40, 161}) {
    const std::int64_t n = 4 * w + 17;
    Band c = RandomBand("rescaled", w, n, 2.0 * static_cast<double>(w), 77u + w);
    Rng r{99u + static_cast<unsigned>(w)};
    std::vector<double> d(n);
    for (double& v : d) v = std::ldexp(1.0, static_cast<int>(1000.0 * r.Next()) - 500);
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t k = 0; k < w && i + k < n; ++k) c.A[i * w + k] *= d[i] * d[i + k];
    ExpectSameBits(c);
    for (std::int64_t i = 0; i < n; ++i) c.b[i] *= d[i];
    c.name = "rescaled, scaled right-hand side";
    ExpectSameBits(c);
  }
}

TEST(BandIdentity, SmoothingMatricesOfEveryOrder) {
  const std::int64_t big = Quick() ? 5000 : 100000;
  for (int z = 1; z <= kMaxOrder; ++z)
    for (std::int64_t n : {std::int64_t{2 * z + 1}, std::int64_t{2 * z + 2}, std::int64_t{50}, big})
      for (double rate : {0.0, 0.3}) {
        ExpectSameBits(SmoothingBand(z, n, 1e4, rate, 5u + z));
        ExpectSameBits(SmoothingBand(z, n, 1e-3, rate, 9u + z));
      }
  for (int hz = 1; hz <= 3; ++hz)
    for (int vz = 1; vz <= 3; ++vz) ExpectSameBits(TableBand(hz, vz, 12, 9, 10.0, 3.0, 31u));
  ExpectSameBits(TableBand(2, 2, Quick() ? 30 : 100, Quick() ? 30 : 100, 100.0, 100.0, 32u));
  if (!Quick()) ExpectSameBits(TableBand(3, 3, 20, 134, 1.0, 1e3, 33u));
}

// A definite band made indefinite at one row: both solvers stop at the same row.
TEST(BandIdentity, IndefiniteStopsAtTheSameRow) {
  for (std::int64_t w : {1, 2, 3, 5, 9, 30, 200}) {
    const std::int64_t n = 3 * w + 40;
    for (std::int64_t bad : {std::int64_t{0}, n / 2, n - 1}) {
      Band c = RandomBand("indefinite at row " + std::to_string(bad), w, n,
                          2.0 * static_cast<double>(w), 200u + w);
      c.A[bad * w] = -c.A[bad * w];
      ExpectSameBits(c);
      c.A[bad * w] = 0.0;
      c.name = "zero diagonal at row " + std::to_string(bad);
      ExpectSameBits(c);
    }
  }
}

// Negative zeros in the band and in the right-hand side keep their signs through every sum.
TEST(BandIdentity, SignedZeros) {
  for (std::int64_t w : {1, 2, 4, 7, 20}) {
    const std::int64_t n = 2 * w + 11;
    Band c = RandomBand("negative zeros", w, n, 2.0 * static_cast<double>(w), 300u + w);
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t k = 1; k < w && i + k < n; ++k)
        if ((i + k) % 3 == 0) c.A[i * w + k] = -0.0;
      if (i % 2 == 0) c.b[i] = -0.0;
    }
    ExpectSameBits(c);
    for (double& v : c.b) v = -0.0;
    c.name = "all-negative-zero right-hand side";
    ExpectSameBits(c);
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t k = 1; k < w && i + k < n; ++k) c.A[i * w + k] = k % 2 ? -0.0 : 0.0;
    c.name = "diagonal matrix with signed zeros off it";
    ExpectSameBits(c);
  }
}

// NaN in the right-hand side spreads into the solution the same way; NaN in the band reaches a
// pivot and stops both at the same row; infinities likewise.
TEST(BandIdentity, NanAndInfinity) {
  for (std::int64_t w : {1, 2, 3, 6, 25}) {
    const std::int64_t n = 3 * w + 10;
    Band c = RandomBand("NaN in b", w, n, 2.0 * static_cast<double>(w), 400u + w);
    c.b[n / 2] = NAN;
    ExpectSameBits(c);
    c.b[n / 2] = INFINITY;
    c.name = "infinity in b";
    ExpectSameBits(c);
    c.b[n / 2] = 1.0;
    if (w > 1) {
      c.A[(n / 3) * w + w - 1] = NAN;
      c.name = "NaN at the band edge";
      ExpectSameBits(c);
      c.A[(n / 3) * w + w - 1] = 0.5;
      c.A[(n / 3) * w + 1] = INFINITY;
      c.name = "infinity next to the diagonal";
      ExpectSameBits(c);
    }
    c.A[(n - 1) * w] = NAN;
    c.name = "NaN on the last diagonal";
    ExpectSameBits(c);
  }
}

}  // namespace
}  // namespace kervel
