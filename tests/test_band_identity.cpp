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
#include "band/band_lanes.h"
#include "band/band_selinv.h"
#include "band/band_selinv_kernel.h"
#include "band/band_wide.h"
#include "fault_heap.h"
#include "graduation/penalty.h"
#include "identity.h"
#include "literal_band.h"
#include "platform/cpu.h"
#include "test_size.h"

namespace kervel {
namespace {

using kvtest::Rng;
using kvtest::SameBitsOrNaN;

// ---------------------------------------------------------------------------------------------
// The eight-place kernels of the AVX-512 path compiled here, for AVX2 where the processor has it
// and for the baseline otherwise: the same source with the same tiles, so that a processor
// without AVX-512 still checks every double of the AVX-512 path's code; the compiler only splits
// each eight-place operation into the halves it has.

int FactorEightBase(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
                    double* y) {
  return band_wide::Factor<true, 8>(w, n, L, A, b, y);
}

void SelInvEightBase(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
  band_selinv::SelInv<8>(w, n, L, R, u);
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 int FactorEightAvx2(std::int64_t w, std::int64_t n, double* L, const double* A,
                                       const double* b, double* y) {
  return band_wide::Factor<true, 8>(w, n, L, A, b, y);
}

KERVEL_TARGET_AVX2 void SelInvEightAvx2(std::int64_t w, std::int64_t n, double* L, double* R,
                                        double* u) {
  band_selinv::SelInv<8>(w, n, L, R, u);
}
#endif

// The wide factorisation in tiles of eight places, with the forward substitution when y is not
// null. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int FactorEight(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
                double* y) {
#if defined(KERVEL_HAVE_AVX2)
  if (VecPathRuns(VecPath::kAvx2)) return FactorEightAvx2(w, n, L, A, b, y);
#endif
  return FactorEightBase(w, n, L, A, b, y);
}

// The selected inversion in vectors of eight places.
void SelInvEight(std::int64_t w, std::int64_t n, double* L, double* R, double* u) {
#if defined(KERVEL_HAVE_AVX2)
  if (VecPathRuns(VecPath::kAvx2)) return SelInvEightAvx2(w, n, L, R, u);
#endif
  SelInvEightBase(w, n, L, R, u);
}

struct Band {
  std::string name;
  std::int64_t w, n;
  std::vector<double> A, b;
};

// Solves on every path that this processor runs, with the factor and every block of the solver
// at each offset, and compares the status, the factor (read back from its columns) and the
// solution with the literal solver's; after a failing pivot, the rows before it. Bands wide
// enough for the tiles of the groups also go through the eight-place kernel, out of place and
// in place.
void ExpectSameBits(const Band& c) {
  SCOPED_TRACE(c.name + " (w = " + std::to_string(c.w) + ", n = " + std::to_string(c.n) + ")");
  const std::int64_t w = c.w, n = c.n;
  std::vector<double> Lref(n * w, NAN), y(n), xref(n, -7.0);
  std::int64_t failed = -1;
  const int want = kvtest::LiteralBandChol(w, n, Lref.data(), c.A.data(), &failed);
  if (want == 0) kvtest::LiteralBandBackSub(w, n, xref.data(), c.b.data(), Lref.data(), y.data());
  const std::int64_t W = w < n ? w : n;
  const std::int64_t rows = want == 0 ? n : failed;
  // Compares the factor held by columns in F with the literal one, row by row.
  auto expect_factor = [&](kvtest::PlacedDoubles& F, const char* what) {
    std::int64_t mismatches = 0;
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t k = 0; k <= (i < W - 1 ? i : W - 1); ++k)
        if (!SameBitsOrNaN(&F[(i - k) * W + k], &Lref[i * w + k], 1) && mismatches++ < 3)
          ADD_FAILURE() << what << ": L(" << i << "," << i - k << ") = " << F[(i - k) * W + k]
                        << ", literal " << Lref[i * w + k];
    EXPECT_EQ(mismatches, 0) << what;
  };
  for (VecPath path : kvtest::VecPaths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(std::string(kvtest::VecPathName(path)) + ", offset " + std::to_string(offset));
      kvtest::PlacedDoubles L(n * w, offset, NAN);
      ASSERT_EQ(BandCholOn(path, w, n, L.data(), c.A.data()), want);
      expect_factor(L, "factor");
      std::vector<double> x(n, -7.0);
      kvtest::HeapPlaceAt(offset);
      EXPECT_EQ(BandSolvOn(path, w, n, x.data(), c.b.data(), c.A.data()), want);
      kvtest::HeapPlaceAt(0);
      EXPECT_TRUE(SameBitsOrNaN(x.data(), xref.data(), n)) << "solution differs";

      // In place: the band and the right-hand side at the offset become the factor and y.
      kvtest::PlacedDoubles A(n * w, offset, NAN), b(n, offset, NAN);
      std::memcpy(A.data(), c.A.data(), n * w * sizeof(double));
      std::memcpy(b.data(), c.b.data(), n * sizeof(double));
      std::vector<double> xi(n, -7.0);
      EXPECT_EQ(BandSolvInPlaceOn(path, w, n, xi.data(), b.data(), A.data()), want);
      EXPECT_TRUE(SameBitsOrNaN(xi.data(), xref.data(), n)) << "solution in place differs";
      if (w <= n) {
        expect_factor(A, "factor in place");
        if (want == 0) {
          EXPECT_TRUE(SameBitsOrNaN(b.data(), y.data(), n)) << "y in place differs";
        }
      }
    }
  if (W < band_wide::kPairWidth) return;  // every column alone: the code of every path
  // The eight-place vectors, compiled for a processor without 512-bit registers, pass through
  // memory and run about twenty times slower than the paths above: they take the offsets of the
  // quick runs (their tiles, like every path's, are laid over places, never addresses), and the
  // factorisation without y the first of them.
  bool first = true;
  for (std::size_t offset : std::vector<std::size_t>{0, 8, 56}) {
    SCOPED_TRACE("eight-place kernel, offset " + std::to_string(offset));
    kvtest::PlacedDoubles L(n * w, offset, NAN);
    if (first) {
      ASSERT_EQ(FactorEight(w, n, L.data(), c.A.data(), nullptr, nullptr), want);
      expect_factor(L, "factor");
      first = false;
    }
    kvtest::PlacedDoubles yf(n, offset, NAN);
    ASSERT_EQ(FactorEight(w, n, L.data(), c.A.data(), c.b.data(), yf.data()), want);
    expect_factor(L, "factor with y");
    if (want != 0) continue;
    std::vector<double> x(n, -7.0);
    BandBackSub(w, n, x.data(), yf.data(), L.data());
    EXPECT_TRUE(SameBitsOrNaN(yf.data(), y.data(), n)) << "y differs";
    EXPECT_TRUE(SameBitsOrNaN(x.data(), xref.data(), n)) << "solution differs";
    if (w > n) continue;
    kvtest::PlacedDoubles A(n * w, offset, NAN), b(n, offset, NAN);
    std::memcpy(A.data(), c.A.data(), n * w * sizeof(double));
    std::memcpy(b.data(), c.b.data(), n * sizeof(double));
    ASSERT_EQ(FactorEight(w, n, A.data(), A.data(), b.data(), b.data()), want);
    expect_factor(A, "factor in place");
    EXPECT_TRUE(SameBitsOrNaN(b.data(), y.data(), n)) << "y in place differs";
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

// The penalty band h D^T D of the order on n values plus the weights on its diagonal, built by
// the graduation's own routines, with a weighted right-hand side.
Band SmoothingBand(int order, std::int64_t n, double h, double rate, unsigned seed) {
  const int w = order + 1;
  Band c{"smoothing order " + std::to_string(order), w, n, std::vector<double>(n * w, 0.0),
         std::vector<double>(n)};
  double block[kPenaltyBlockSize];
  const int m = PenBlock(order, n, h, rate, block);
  PenBand(order, m, w, n, w, block, c.A.data());
  Rng r{seed};
  for (std::int64_t i = 0; i < n; ++i) {
    const double weight = i % 7 == 3 ? 0.0 : 1.0 + 99.0 * r.Next();
    c.A[i * w] = c.A[i * w] + weight;
    c.b[i] = weight * std::exp(0.001 * static_cast<double>(i)) * (1.0 + 0.1 * r.Next());
  }
  return c;
}

// The band of a table of rows x cols values: weights on the diagonal, h times the penalty of order
// horder along each table row and v times that of order vorder down each column, in band width
// cols*vorder + 1.
Band TableBand(int horder, int vorder, std::int64_t rows, std::int64_t cols, double h, double v,
               unsigned seed) {
  const std::int64_t w = cols * vorder + 1, n = rows * cols;
  Band c{"table " + std::to_string(rows) + "x" + std::to_string(cols) + " orders " +
             std::to_string(horder) + "," + std::to_string(vorder),
         w, n, std::vector<double>(n * w, 0.0), std::vector<double>(n)};
  std::vector<double> ph(cols * (horder + 1), 0.0), pv(rows * (vorder + 1), 0.0);
  double block[kPenaltyBlockSize];
  PenBand(horder, PenBlock(horder, cols, h, 0.0, block), horder + 1, cols, horder + 1, block,
          ph.data());
  PenBand(vorder, PenBlock(vorder, rows, v, 0.0, block), vorder + 1, rows, vorder + 1, block,
          pv.data());
  Rng r{seed};
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t ri = i / cols, ci = i % cols;
    for (int k = 0; k <= horder && ci + k < cols; ++k) c.A[i * w + k] += ph[ci * (horder + 1) + k];
    for (int t = 0; t <= vorder && ri + t < rows; ++t)
      c.A[i * w + t * cols] += pv[ri * (vorder + 1) + t];
    const double weight = 1.0 + 9.0 * r.Next();
    c.A[i * w] += weight;
    c.b[i] = weight * (1.0 + r.Next());
  }
  return c;
}

TEST(BandIdentity, RandomBandsOfEveryShape) {
  const bool quick = kvtest::QuickTests();
  struct Shape {
    std::int64_t w, n;
  };
  std::vector<Shape> shapes = {{1, 1},
                               {1, 7},
                               {2, 1},
                               {2, 2},
                               {3, 2},
                               {5, 3},
                               {9, 4},
                               {2, 50},
                               {3, 51},
                               {4, 52},
                               {5, 53},
                               {6, 54},
                               {7, 9},
                               {8, 40},
                               {9, 41},
                               {12, 30},
                               {13, 13},
                               {16, 100},
                               {17, 99},
                               {31, 64},
                               {33, 200},
                               {64, 63},
                               {65, 300},
                               // The narrowest bands formed in groups, whose tiles of sixteen
                               // places (eight-place vectors) cover a third of the band.
                               {48, 150},
                               {49, 97},
                               {57, 170}};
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
  const std::int64_t big = kvtest::QuickTests() ? 5000 : 100000;
  for (int order = 1; order <= kMaxOrder; ++order)
    for (std::int64_t n :
         {std::int64_t{2 * order + 1}, std::int64_t{2 * order + 2}, std::int64_t{50}, big})
      for (double rate : {0.0, 0.3}) {
        ExpectSameBits(SmoothingBand(order, n, 1e4, rate, 5u + order));
        ExpectSameBits(SmoothingBand(order, n, 1e-3, rate, 9u + order));
      }
  for (int horder = 1; horder <= 3; ++horder)
    for (int vorder = 1; vorder <= 3; ++vorder)
      ExpectSameBits(TableBand(horder, vorder, 12, 9, 10.0, 3.0, 31u));
  ExpectSameBits(TableBand(2, 2, kvtest::QuickTests() ? 30 : 100, kvtest::QuickTests() ? 30 : 100,
                           100.0, 100.0, 32u));
  if (!kvtest::QuickTests()) ExpectSameBits(TableBand(3, 3, 20, 134, 1.0, 1e3, 33u));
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

// ---------------------------------------------------------------------------------------------
// Narrow bands side by side

// kN narrow bands of width W factored and substituted in the lanes of band_lanes.h, against the
// literal solver on each band alone: every entry of each lane's factor, y and x. Lanes from
// `distinct` on repeat lane 0's system and storage, as a batch fills a group; lane 1 is made
// indefinite at row `bad` when bad >= 0, and must fail alone.
template <int kN, int W>
void ExpectLanesSameBits(std::int64_t n, int distinct, std::int64_t bad, unsigned seed) {
  SCOPED_TRACE(testing::Message() << kN << " lanes, W = " << W << ", n = " << n << ", " << distinct
                                  << " systems, bad row " << bad);
  std::vector<Band> bands;
  for (int k = 0; k < distinct; ++k) {
    bands.push_back(RandomBand("lane", W, n, k % 2 ? 1.5 : 2.0 * W, seed + k));
    if (k == 1 && bad >= 0) bands[1].A[bad * W] = -1.0;
  }
  std::vector<std::vector<double>> Lk(distinct, std::vector<double>(n * W, NAN)),
      yk(distinct, std::vector<double>(n, NAN)), xk(distinct, std::vector<double>(n, NAN));
  double *L[kN], *y[kN], *x[kN];
  const double *A[kN], *rhs[kN];
  for (int k = 0; k < kN; ++k) {
    const int j = k < distinct ? k : 0;
    L[k] = Lk[j].data();
    y[k] = yk[j].data();
    x[k] = xk[j].data();
    A[k] = bands[j].A.data();
    rhs[k] = bands[j].b.data();
  }
  typedef typename Vec<kN>::Lanes Lanes;
  auto assemble = [&](std::int64_t c, Lanes* row, Lanes& b) {
    for (int p = 0; p < W; ++p) band_lanes::Gather<kN>(row[p], A, c * W + p);
    band_lanes::Gather<kN>(b, rhs, c);
  };
  const unsigned failed = band_lanes::Factor<kN, W>(n, L, y, assemble);
  band_lanes::BackSub<kN, W>(n, x, y, L);
  for (int k = 0; k < distinct; ++k) {
    SCOPED_TRACE(testing::Message() << "lane " << k);
    std::vector<double> Lref(n * W, NAN), yref(n), xref(n);
    std::int64_t failed_row = -1;
    const int want = kvtest::LiteralBandChol(W, n, Lref.data(), bands[k].A.data(), &failed_row);
    EXPECT_EQ((failed >> k & 1u) != 0, want != 0);
    if (want != 0) continue;
    kvtest::LiteralBandBackSub(W, n, xref.data(), bands[k].b.data(), Lref.data(), yref.data());
    std::int64_t mismatches = 0;
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t p = 0; p <= (i < W - 1 ? i : W - 1); ++p)
        if (!SameBitsOrNaN(&Lk[k][(i - p) * W + p], &Lref[i * W + p], 1)) ++mismatches;
    EXPECT_EQ(mismatches, 0) << "factor differs";
    EXPECT_TRUE(SameBitsOrNaN(yk[k], yref)) << "y differs";
    EXPECT_TRUE(SameBitsOrNaN(xk[k], xref)) << "solution differs";
  }
  for (int k = distinct; k < kN; ++k) EXPECT_EQ((failed >> k & 1u) != 0, (failed & 1u) != 0);
}

template <int kN, int W>
void ExpectLanesOfWidth() {
  for (std::int64_t n : {std::int64_t{2 * W - 1}, std::int64_t{2 * W}, std::int64_t{57}})
    for (int distinct : {1, kN / 2 + 1, kN}) {
      ExpectLanesSameBits<kN, W>(n, distinct, -1, 40u + W);
      if (distinct > 1) {
        ExpectLanesSameBits<kN, W>(n, distinct, 0, 50u + W);
        ExpectLanesSameBits<kN, W>(n, distinct, n / 2, 60u + W);
        ExpectLanesSameBits<kN, W>(n, distinct, n - 1, 70u + W);
      }
    }
}

template <int kN>
void ExpectLanes() {
  ExpectLanesOfWidth<kN, 2>();
  ExpectLanesOfWidth<kN, 3>();
  ExpectLanesOfWidth<kN, 4>();
  ExpectLanesOfWidth<kN, 5>();
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void ExpectLanesAvx2() {
  ExpectLanes<4>();
  ExpectLanes<8>();
}
#endif

// Two, four and eight lanes (the baseline's, AVX2's and AVX-512's): each lane's doubles are its
// system's alone, whichever lanes run beside it, a failing pivot included.
TEST(BandIdentity, LanesGiveEachSystemItsOwnSolve) {
  ExpectLanes<2>();
  ExpectLanes<4>();
  ExpectLanes<8>();
#if defined(KERVEL_HAVE_AVX2)
  if (VecPathRuns(VecPath::kAvx2)) ExpectLanesAvx2();
#endif
}

// ---------------------------------------------------------------------------------------------
// Selected inversion

// The selected inversion on every path that this processor runs and in vectors of eight places,
// with the factor and the rows at every offset, against the literal recurrences: every entry of
// Z in the band, by columns and by rows.
TEST(BandIdentity, SelectedInversionOnEveryPath) {
  for (std::int64_t w : {1, 2, 3, 5, 6, 9, 16, 17, 31, 40, 64, 129}) {
    for (std::int64_t n : {w, 2 * w + 3, 3 * w + 40}) {
      SCOPED_TRACE(testing::Message() << "w = " << w << ", n = " << n);
      const Band c = RandomBand("selected inversion", w, n, 2.0 * static_cast<double>(w), 900u + w);
      const std::int64_t W = w < n ? w : n;
      std::vector<double> L(n * W);
      ASSERT_EQ(BandChol(w, n, L.data(), c.A.data()), 0);
      std::vector<double> Z = L, R(n * W, NAN);
      kvtest::LiteralBandSelInv(w, n, Z.data(), R.data());
      auto check = [&](const char* what, auto&& invert) {
        for (std::size_t offset : kvtest::TestedHeapOffsets()) {
          SCOPED_TRACE(std::string(what) + ", offset " + std::to_string(offset));
          kvtest::PlacedDoubles F(n * W, offset, NAN), rows(n * W, offset, NAN);
          std::memcpy(F.data(), L.data(), n * W * sizeof(double));
          std::vector<double> u(W, NAN);
          invert(F.data(), rows.data(), u.data());
          EXPECT_TRUE(kvtest::SameBits(F.data(), Z.data(), n * W)) << "columns differ";
          std::int64_t mismatches = 0;
          for (std::int64_t i = 0; i < n; ++i)
            for (std::int64_t p = 0; p < W && p <= i; ++p)
              if (!kvtest::SameBits(&rows[i * W + W - 1 - p], &R[i * W + W - 1 - p], 1))
                ++mismatches;
          EXPECT_EQ(mismatches, 0) << "rows differ";
        }
      };
      for (VecPath path : kvtest::VecPaths())
        check(kvtest::VecPathName(path),
              [&](double* F, double* rows, double* u) { BandSelInvOn(path, w, n, F, rows, u); });
      check("eight places",
            [&](double* F, double* rows, double* u) { SelInvEight(w, n, F, rows, u); });
    }
  }
}

// A team of threads gives every double of the calling thread alone, at every team size (those
// above the places a column allows shrink to it), out of place and in place, with y, on every
// path: at failing pivots too, where every member must stop at the same column.
TEST(BandIdentity, TeamsGiveTheSameDoublesAtEverySize) {
  std::vector<Band> bands = {RandomBand("dominant", 96, 300, 192.0, 31),
                             RandomBand("dominant", 130, 777, 260.0, 32),
                             RandomBand("wider than the matrix", 260, 200, 520.0, 33),
                             RandomBand("weak diagonal", 150, 600, 1.5, 34),
                             TableBand(2, 2, 40, 60, 10.0, 100.0, 35),
                             TableBand(3, 3, 20, 45, 1e4, 1e-2, 36)};
  const bool quick = kvtest::QuickTests();
  if (!quick) bands.push_back(RandomBand("dominant", 401, 1500, 802.0, 37));
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{250}, std::int64_t{499}}) {
    Band c = RandomBand("indefinite at row " + std::to_string(bad), 120, 500, 240.0, 38);
    c.A[bad * c.w] = -c.A[bad * c.w];
    bands.push_back(c);
  }
  // Under valgrind, which runs one thread at a time and makes every meeting of a team a switch of
  // threads, two bands and a failing one.
  if (kvtest::UnderValgrind()) bands = {bands[0], bands[5], bands[bands.size() - 2]};
  for (const Band& c : bands) {
    SCOPED_TRACE(c.name + " (w = " + std::to_string(c.w) + ", n = " + std::to_string(c.n) + ")");
    const std::int64_t w = c.w, n = c.n, W = w < n ? w : n;
    for (VecPath path : kvtest::VecPaths()) {
      SCOPED_TRACE(kvtest::VecPathName(path));
      std::vector<double> L(n * W, NAN), y(n, NAN);
      const int want = BandFactorOn(path, w, n, L.data(), c.A.data(), c.b.data(), y.data());
      std::vector<double> Ai = c.A, bi = c.b;  // in place: as far as the sweep got, after a failure
      if (w <= n) {
        EXPECT_EQ(BandFactorOn(path, w, n, Ai.data(), Ai.data(), bi.data(), bi.data()), want);
      }
      std::vector<double> Z, R, Rt;
      if (want == 0) {
        Z = L;
        R.assign(n * W, NAN);
        std::vector<double> u(W, NAN);
        BandSelInvOn(path, w, n, Z.data(), R.data(), u.data());
      }
      // After a failing pivot only the rows before it are the factor's: the paths leave
      // different partial sums in the rest.
      std::int64_t failed = n;
      auto same_rows = [&](const std::vector<double>& F, const std::vector<double>& G) {
        for (std::int64_t i = 0; i < failed; ++i)
          for (std::int64_t k = 0; k <= (i < W - 1 ? i : W - 1); ++k)
            if (!SameBitsOrNaN(&F[(i - k) * W + k], &G[(i - k) * W + k], 1)) return false;
        return true;
      };
      if (want != 0) {
        std::vector<double> literal(n * w);
        kvtest::LiteralBandChol(w, n, literal.data(), c.A.data(), &failed);
      }
      for (int threads : quick ? std::vector<int>{2, 7} : std::vector<int>{2, 3, 4, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<double> Lt(n * W, NAN), yt(n, NAN);
        ASSERT_EQ(
            BandFactorTeamOn(path, threads, w, n, Lt.data(), c.A.data(), c.b.data(), yt.data()),
            want);
        EXPECT_TRUE(same_rows(Lt, L)) << "factor differs";
        EXPECT_TRUE(SameBitsOrNaN(yt.data(), y.data(), failed)) << "y differs";
        if (w <= n) {
          std::vector<double> A = c.A, b = c.b;
          ASSERT_EQ(BandFactorTeamOn(path, threads, w, n, A.data(), A.data(), b.data(), b.data()),
                    want);
          EXPECT_TRUE(same_rows(A, Ai)) << "factor in place differs";
          EXPECT_TRUE(SameBitsOrNaN(b.data(), bi.data(), failed)) << "y in place differs";
        }
        if (want != 0) continue;
        std::vector<double> Zt = L, u(W, NAN);
        Rt.assign(n * W, NAN);
        BandSelInvTeamOn(path, threads, w, n, Zt.data(), Rt.data(), u.data());
        EXPECT_TRUE(kvtest::SameBits(Zt, Z)) << "selected inverse differs";
        std::int64_t mismatches = 0;
        for (std::int64_t i = 0; i < n; ++i)
          for (std::int64_t p = 0; p < W && p <= i; ++p)
            if (!kvtest::SameBits(&Rt[i * W + W - 1 - p], &R[i * W + W - 1 - p], 1)) ++mismatches;
        EXPECT_EQ(mismatches, 0) << "rows of the selected inverse differ";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

// The code paths above are those that run here; the others are named here, as a skipped test,
// so that a run says which paths it could not check (the eight-place kernels of the AVX-512 path
// are checked above all the same, compiled for this processor).
TEST(BandIdentity, PathsThatCannotRunHere) {
  const std::string missing = kvtest::VecPathsNotRun();
  if (!missing.empty()) GTEST_SKIP() << "not run here: " << missing;
}

}  // namespace
}  // namespace kervel
