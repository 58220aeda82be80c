// A published benchmark computed elsewhere: the smoother's author's own outputs for a 1024-point
// spectrum, which KVSM1 must reproduce.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kervel.h"
#include "oracle.h"

#ifndef KERVEL_TEST_DATA
#error "KERVEL_TEST_DATA must name the test data folder"
#endif

namespace {

// Reads a comma-separated file of numbers, one inner vector per line. A header line would make
// std::stod throw, and a blank line becomes an empty row that still counts. A file that cannot be
// opened is only recorded as a failure, because ASSERT cannot be used in a function that returns a
// value; the size checks in the caller then stop the test.
std::vector<std::vector<double>> ReadCsv(const std::string& name) {
  std::ifstream in(std::string(KERVEL_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

TEST(Published, EilersNmrSpectrum) {
  const auto input = ReadCsv("eilers_nmr/input.csv");
  ASSERT_EQ(input.size(), 1024u);
  struct Case {
    const char* file;
    int order;
    int weight_column;  // -1: unit weights
  };
  const Case cases[] = {
      {"eilers_nmr/expected_unit_weights_order2.csv", 2, -1},
      {"eilers_nmr/expected_unit_weights_order3.csv", 3, -1},
      {"eilers_nmr/expected_01_weights_order2.csv", 2, 2},
      {"eilers_nmr/expected_random_weights_order3.csv", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto expected = ReadCsv(c.file);
    ASSERT_EQ(expected.size(), input.size());
    const int n = static_cast<int>(input.size());
    std::vector<double> raw(n), weight(n), grad(n);
    for (int i = 0; i < n; ++i) {
      // Column 1 holds the signal; columns 2 and 3 hold the weights that the cases select.
      raw[i] = input[i][1];
      weight[i] = c.weight_column < 0 ? 1.0 : input[i][c.weight_column];
    }
    double stat[5];
    char msg[KVSM1_MSG_SIZE];
    ASSERT_EQ(KVSM1(n, c.order, 2e4, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat,
                    nullptr, nullptr, msg),
              0);
    // Relative to the size of the signal: single values pass through zero.
    double scale = 0, worst = 0;
    // The largest expected magnitude sets the scale for the worst absolute error, so a peak of 50
    // would allow deviations below 5e-9 at every point.
    for (int i = 0; i < n; ++i) scale = std::max(scale, std::fabs(expected[i][0]));
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(grad[i] - expected[i][0]));
    EXPECT_LT(worst / scale, 1e-10);
  }
}

}  // namespace
