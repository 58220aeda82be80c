// Every heap request of the statistics entry points refused in turn, on each route: the requests
// in the order they are made, with the status that refusing each gives and its byte size.
// Each refusal must give that status and its message, leave every output as it was, make no
// further request and release every block; the call refused nothing makes exactly these.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kervel.h"
#include "refusal.h"

namespace {

constexpr std::uint64_t kD = sizeof(double);

struct Request {
  int status;
  std::uint64_t bytes;
};

struct Route {
  const char* name;
  int entry;  // 1 KVST1, 2 KVST2, 3 KVPO1, 4 KVPO2
  int row, col, horder, vorder, crit;
  std::vector<Request> requests;
};

std::vector<Route> Routes() {
  // One dimension, n = 11, order 2: band and factor n*(order+1), vectors 5n + (order+1), the
  // band of D D^T and its factor 2*(n-2)*3.
  const std::vector<Request> one = {{-41, 33 * kD}, {-42, 33 * kD}, {-43, 58 * kD}, {-44, 54 * kD}};
  // 9 rows of 7, horder 2, vorder 3: band width 7*3 + 1 = 22 over 63 unknowns; the penalty's
  // work holds the horizontal operator (5 x 7) and its 5 eigenvalues, and three double-double
  // bands of the vertical side, 9 rows of 4 pairs each.
  const std::vector<Request> two = {{-41, 63 * 22 * kD},
                                    {-42, 63 * 22 * kD},
                                    {-43, (5 * 63 + 22) * kD},
                                    {-44, (35 + 5 + 6 * 9 * 4) * kD}};
  std::vector<Request> flipped = two;
  flipped.insert(flipped.begin(), {-45, 2 * 63 * kD});
  return {
      {"KVST1 at a given factor", 1, 1, 11, 2, 0, 0, one},
      {"KVST1 by GCV", 1, 1, 11, 2, 0, KV_CRIT_GCV, one},
      {"KVPO1 by REML", 3, 1, 11, 2, 0, KV_CRIT_REML, one},
      {"KVST2 direct", 2, 9, 7, 2, 3, 0, two},
      {"KVST2 transposed by AIC", 2, 7, 9, 3, 2, KV_CRIT_AIC, flipped},
      {"KVPO2 transposed", 4, 7, 9, 3, 2, 0, flipped},
  };
}

TEST(StatisticsAllocationFailures, EveryRequestOfEveryRouteRefusedInTurn) {
  for (const Route& route : Routes()) {
    SCOPED_TRACE(route.name);
    const int n = route.row * route.col;
    std::vector<double> y(n), wt(n);
    for (int i = 0; i < n; ++i) {
      wt[i] = route.entry >= 3 ? 100.0 + 7.0 * (i % 5) : 1.0 + 0.1 * (i % 3);
      y[i] = route.entry >= 3 ? 3.0 + (i % 4) : 0.5 * (i % 7) + 0.01 * i;
    }
    std::vector<kvtest::Request> requests;
    for (const Request& r : route.requests) requests.push_back({double(r.status), r.bytes});
    kvtest::RefuseEachRequestInTurn(requests, [&](int refused) {
      std::vector<double> grad(n, -3.5), se(n, -3.5), dinv(n, -3.5), stat(KV_STAT_SIZE, -3.5);
      std::vector<char> msg(KVST_MSG_SIZE, '#');
      const std::vector<double> before = grad, stat_before = stat;
      double h = 2.0, v = 3.0;
      int status = 0;
      switch (route.entry) {
        case 1:
          status = KVST1(n, route.horder, route.crit, &h, 0.01, 0.0, nullptr, y.data(), wt.data(),
                         grad.data(), se.data(), dinv.data(), stat.data(), msg.data());
          break;
        case 2:
          status = KVST2(route.row, route.col, route.horder, route.vorder, route.crit, &h, &v, 0.01,
                         -0.02, 0.0, nullptr, y.data(), wt.data(), grad.data(), se.data(),
                         dinv.data(), stat.data(), msg.data());
          break;
        case 3:
          status = KVPO1(n, route.horder, route.crit, &h, 0.0, nullptr, y.data(), wt.data(),
                         grad.data(), se.data(), dinv.data(), stat.data(), msg.data());
          break;
        default:
          status = KVPO2(route.row, route.col, route.horder, route.vorder, route.crit, &h, &v, 0.0,
                         0.0, nullptr, y.data(), wt.data(), grad.data(), se.data(), dinv.data(),
                         stat.data(), msg.data());
      }
      if (refused == 0) {
        EXPECT_EQ(status, 0) << msg.data();
        EXPECT_EQ(msg, std::vector<char>(KVST_MSG_SIZE, '#'));
        return double(status);
      }
      // A refusal leaves every output as it was and writes the storage message.
      EXPECT_EQ(grad, before);
      EXPECT_EQ(se, before);
      EXPECT_EQ(dinv, before);
      EXPECT_EQ(stat, stat_before);
      EXPECT_EQ(h, 2.0);
      EXPECT_EQ(v, 3.0);
      const std::string line = "rc=" + std::to_string(status) +
                               ".  Program cannot allocate sufficient space.\r\nC Declare:\n";
      EXPECT_EQ(std::string(msg.data()).rfind(line, 0), 0u) << msg.data();
      return double(status);
    });
  }
}

}  // namespace
