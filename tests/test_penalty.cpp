// The difference penalty: the coefficient table, the penalty blocks, their spreading into a
// band of any length, and the smoothness measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graduation/penalty.h"
#include "oracle.h"

namespace kervel {
namespace {

// Runs PenBlock at n = 2 * order + 1 and returns its rows packed with order + 1 values each: the
// diagonal first, then the places to its right. The buffer starts at -7.0, so an entry PenBlock
// left unwritten would show up in a comparison. The final resize keeps only the used part, 15
// values for order 2.
std::vector<double> Block(int order, double h, double rate) {
  std::vector<double> block(kPenaltyBlockSize, -7.0);
  EXPECT_EQ(PenBlock(order, 2 * order + 1, h, rate, block.data()), 2 * order + 1);
  block.resize((2 * order + 1) * (order + 1));
  return block;
}

TEST(PenBlock, BlocksOfEveryOrderAreExact) {
  struct Case {
    int order;
    double rate;
    std::vector<double> want;
  };
  // With order 1 and rate 0.5 a difference row is (-1.5, 1), so the diagonal runs 1.5^2 = 2.25,
  // then 2.25 + 1 = 3.25, then 1, with -1.5 beside it. The closing 0 is the place past the matrix
  // edge. At order 2 the rate changes just one of the two difference factors, giving the row (1.5,
  // -2.5, 1).
  const Case cases[] = {
      {1, 0.0, {1, -1, 2, -1, 1, 0}},
      {2, 0.0, {1, -2, 1, 5, -4, 1, 6, -4, 1, 5, -2, 0, 1, 0, 0}},
      {3, 0.0, {1, -3, 3,  -1,  10, -12, 6,  -1, 19, -15, 6, -1, 20, -15,
                6, -1, 19, -12, 3,  0,   10, -3, 0,  0,   1, 0,  0,  0}},
      {4, 0.0, {1,  -4,  6,  -4, 1, 17, -28, 22, -8, 1, 53, -52, 28, -8, 1,
                69, -56, 28, -8, 1, 70, -56, 28, -8, 1, 69, -52, 22, -4, 0,
                53, -28, 6,  0,  0, 17, -4,  0,  0,  0, 1,  0,   0,  0,  0}},
      {1, 0.5, {2.25, -1.5, 3.25, -1.5, 1, 0}},
      {2, 0.5, {2.25, -3.75, 1.5, 8.5, -6.25, 1.5, 9.5, -6.25, 1.5, 7.25, -2.5, 0, 1, 0, 0}},
      {2, -0.0, {1, -2, 1, 5, -4, 1, 6, -4, 1, 5, -2, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " rate " << c.rate);
    // Exact comparison works because these entries are small integers or binary fractions, which
    // doubles hold without rounding.
    EXPECT_EQ(Block(c.order, 1.0, c.rate), c.want);
    std::vector<double> twice = c.want;
    for (double& v : twice) v *= 2;
    EXPECT_EQ(Block(c.order, 2.0, c.rate), twice);
  }
}

TEST(PenBlock, NanRatePoisonsEveryEntryOfTheBand) {
  for (int order = 1; order <= 4; ++order) {
    const std::vector<double> block = Block(order, 1.0, NAN);
    // The condition a + k <= 2 * order skips places past the matrix edge: at order 1, row 2 has
    // only its diagonal.
    for (int a = 0; a <= 2 * order; ++a)
      for (int k = 0; a + k <= 2 * order && k <= order; ++k)
        EXPECT_TRUE(std::isnan(block[a * (order + 1) + k]));
  }
}

TEST(DiffCoef, OrdersOutsideTheTableWriteNothing) {
  double c[5] = {9, 9, 9, 9, 9};
  DiffCoef(5, c);
  DiffCoef(-1, c);
  for (double v : c) EXPECT_EQ(v, 9);
  // A valid order clears the unused tail as well: order 3 has four coefficients, and the fifth
  // place changes from 9 to 0.
  DiffCoef(3, c);
  EXPECT_EQ(std::vector<double>(c, c + 5), (std::vector<double>{-1, 3, -3, 1, 0}));
}

// The band spread by PenBand is the band of h*D^T*D built from the full difference matrix, and
// PenBand writes the first order+1 places of each row only.
TEST(PenBand, EqualsTheBandOfTheFullPenaltyMatrix) {
  for (int order = 1; order <= 4; ++order)
    for (double rate : {0.0, 0.5, -1.25, 3.0})
      for (int n = 2 * order + 1; n <= 40; ++n) {
        SCOPED_TRACE(testing::Message() << "order " << order << " rate " << rate << " n " << n);
        const double h = 3.0;
        double block[kPenaltyBlockSize];
        const int m = PenBlock(order, n, h, rate, block);
        // Two places per row more than PenBand may write; they hold 42.0 so that a write past the
        // diagonals is caught.
        const int stride = order + 3;
        std::vector<double> band(n * stride, 42.0);
        PenBand(order, m, order + 1, n, stride, block, band.data());
        const kvtest::Dense G = kvtest::Gram(n - order, n, kvtest::DiffMatrix(order, n, rate));
        for (int i = 0; i < n; ++i) {
          for (int k = 0; k <= order; ++k) {
            // Near the last rows i + k runs past the matrix, and there the band must hold 0 rather
            // than keep its 42.0.
            const long double want = i + k < n ? h * G[i * n + i + k] : 0.0L;
            ASSERT_LE(kvtest::RelDiff(band[i * stride + k], want, 1.0L), 1e-14) << i << "," << k;
          }
          EXPECT_EQ(band[i * stride + order + 1], 42.0);
          EXPECT_EQ(band[i * stride + order + 2], 42.0);
        }
      }
}

TEST(SmoothMeas, KnownValues) {
  struct Case {
    const char* name;
    int order;
    double rate;
    std::vector<double> u;
    double want;
  };
  // The impulse has second differences 1, -2, 1, whose squares add up to 6. With n equal to the
  // order there are no differences at all, so the sum is 0.
  const Case cases[] = {
      {"impulse, order 2", 2, 0.0, {0, 0, 1, 0, 0}, 6.0},
      {"line under order 2", 2, 0.0, {3, 5, 7, 9, 11, 13}, 0.0},
      {"cubic under order 4", 4, 0.0, {0, 1, 8, 27, 64, 125, 216}, 0.0},
      {"geometric under rate 1", 1, 1.0, {1, 2, 4, 8}, 0.0},
      {"first differences", 1, 0.0, {1, 2, 4, 8}, 1 + 4 + 16},
      {"n equal to the order", 3, 0.0, {1, 5, 2}, 0.0},
      {"rate -0.0 is rate 0", 1, -0.0, {1, 2, 4, 8}, 21.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SmoothMeas(c.order, static_cast<int>(c.u.size()), c.rate, c.u.data()), c.want);
  }
  const double u[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(std::isnan(SmoothMeas(2, 5, NAN, u)));
}

// The measure is u^T D^T D u of the same operator the penalty uses.
TEST(SmoothMeas, IsTheQuadraticFormOfThePenalty) {
  for (int order = 1; order <= 4; ++order)
    for (double rate : {0.0, 0.3, -2.0}) {
      const int n = 17;
      std::vector<double> u(n);
      for (int i = 0; i < n; ++i) u[i] = std::sin(1.3 * i) + 0.1 * i;
      const kvtest::Dense G = kvtest::Gram(n - order, n, kvtest::DiffMatrix(order, n, rate));
      // Sums all n * n products straight from the definition, in long double, so that the
      // reference adds little rounding of its own to the 1e-12 bound.
      long double want = 0;
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) want += u[a] * G[a * n + b] * u[b];
      EXPECT_LE(kvtest::RelDiff(SmoothMeas(order, n, rate, u.data()), want), 1e-12);
    }
}

}  // namespace
}  // namespace kervel
