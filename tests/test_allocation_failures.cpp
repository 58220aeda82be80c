// Every heap request of every entry point refused in turn. For each route the table lists the
// requests in the order they are made, with the status that refusing each one gives and its
// byte size; the harness of tests/support refuses them one by one and checks the requests made
// and released. Each refusal must also give its message, leave every output as the caller left
// it (SolvEq: x holds the copy of b after the factorisation's own refusal), and the call that is
// refused nothing must succeed with msg untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kervel.h"
#include "refusal.h"

namespace {

enum class Entry { kKvsm1, kKvsm2, kSolvEq };

using kvtest::Request;

struct Route {
  const char* name;
  Entry entry;
  int a, b, c, d;  // KVSM1: n, order; KVSM2: row, col, horder, vorder; SolvEq: n, trans
  double l;
  std::vector<Request> requests;
};

constexpr std::uint64_t kDouble = sizeof(double);

// The message of a storage status, composed here from its documented parts.
std::string StorageMessage(int status, int dimension) {
  std::string line =
      status >= -5 && status <= -2
          ? "rc=" + std::to_string(status) + ".  Program cannot allocate sufficient space.\r\n"
          : "Unknown return code.  rc=" + std::to_string(status) + "\r\n";
  return line + "C Declare:\n" +
         (dimension == 1
              ? "int KVSM1(long n, long order, double h,\n"
              : "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n") +
         "   double *raw, double *weight,\n" + "   double *grad, double *stat, char *msg)\n";
}

std::vector<double> Series(std::size_t count, double base, double step) {
  std::vector<double> v(count);
  for (std::size_t i = 0; i < count; ++i)
    v[i] = base + step * static_cast<double>(i % 7) + 0.01 * i;
  return v;
}

// Bytes of an array, to compare outputs exactly, NaN patterns included.
template <typename T>
std::vector<unsigned char> Bytes(const std::vector<T>& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  return std::vector<unsigned char>(p, p + v.size() * sizeof(T));
}

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = [] {
    std::vector<Route> r;
    // KVSM1, n = 11, order 2: band n*(order+1) and right-hand side n, factored and substituted
    // in place; the standard table takes no storage of its own.
    const std::vector<Request> vector_route = {{-2, 11 * 3 * kDouble}, {-3, 11 * kDouble}};
    r.push_back({"KVSM1, l = 0", Entry::kKvsm1, 11, 2, 0, 0, 0.0, vector_route});
    r.push_back({"KVSM1, l != 0", Entry::kKvsm1, 11, 2, 0, 0, 0.5, vector_route});
    // KVSM2 on the direct route, 9 rows of 7 with horder 2 and vorder 3: band W*row*col with
    // W = col*vorder + 1 = 22, right-hand side row*col and vertical band row*(vorder+1); the
    // band and right-hand side are factored and substituted in place. The standard table takes
    // no storage on this route.
    const std::vector<Request> core = {
        {-11, 22 * 63 * kDouble}, {-12, 63 * kDouble}, {-5, 9 * 4 * kDouble}};
    r.push_back({"KVSM2 direct, l = 0", Entry::kKvsm2, 9, 7, 2, 3, 0.0, core});
    r.push_back({"KVSM2 direct, l != 0", Entry::kKvsm2, 9, 7, 2, 3, 0.5, core});
    // The same table transposed, 7 rows of 9 with horder 3 and vorder 2: the copies of raw and
    // weight and the transposed result come first, then (l != 0) those of stdwt and std, each
    // row*col doubles; then the core, on the 9 x 7 table, makes the requests above.
    std::vector<Request> copies(3, {-31, 63 * kDouble});
    copies.insert(copies.end(), core.begin(), core.end());
    r.push_back({"KVSM2 transposed, l = 0", Entry::kKvsm2, 7, 9, 3, 2, 0.0, copies});
    copies.insert(copies.begin() + 3, 2, {-31, 63 * kDouble});
    r.push_back({"KVSM2 transposed, l != 0", Entry::kKvsm2, 7, 9, 3, 2, 0.5, copies});
    // SolvEq, n = 6: pivot list (n 32-bit indices), work copy n*n, with trans 1 the transposed
    // copy n*n, then the factorisation's n scale factors, the last request, made after b was
    // copied into x.
    r.push_back({"SolvEq, trans 0",
                 Entry::kSolvEq,
                 6,
                 0,
                 0,
                 0,
                 0.0,
                 {{-11, 6 * 4}, {-12, 36 * kDouble}, {-13, 6 * kDouble}}});
    r.push_back({"SolvEq, trans 1",
                 Entry::kSolvEq,
                 6,
                 1,
                 0,
                 0,
                 0.0,
                 {{-11, 6 * 4}, {-12, 36 * kDouble}, {-13, 36 * kDouble}, {-13, 6 * kDouble}}});
    return r;
  }();
  return routes;
}

// The caller's arrays of one call, filled with recognisable contents.
struct Arrays {
  std::vector<double> raw, weight, stdwt, stdv, grad, stat;
  std::vector<char> msg;
};

// The arrays of the route; for SolvEq raw holds the matrix a (n*n, diagonally dominant), weight
// the right-hand side b and grad the solution x.
Arrays MakeArrays(const Route& route) {
  const std::size_t count =
      static_cast<std::size_t>(route.entry == Entry::kKvsm2 ? route.a * route.b : route.a);
  Arrays x;
  x.raw = Series(route.entry == Entry::kSolvEq ? count * count : count, 3.0, 0.7);
  if (route.entry == Entry::kSolvEq)
    for (std::size_t i = 0; i < count; ++i) x.raw[i * count + i] += 40.0;
  x.weight = Series(count, 20.0, 5.0);
  x.stdwt = Series(count, 4.0, 1.0);
  x.stdv = Series(count, 3.1, 0.6);
  x.grad.assign(count, -123.5);
  x.stat.assign(5, 77.25);
  x.msg.assign(256, '#');
  return x;
}

// Makes the call of the route; returns its status (SolvEq: its result, which is a code or a
// residual of 0 or more).
double CallRoute(const Route& route, Arrays* x) {
  const bool standard = route.l != 0.0;
  switch (route.entry) {
    case Entry::kKvsm1:
      return KVSM1(route.a, route.b, 4.0, 0.05, route.l, x->raw.data(), x->weight.data(),
                   x->grad.data(), x->stat.data(), standard ? x->stdwt.data() : nullptr,
                   standard ? x->stdv.data() : nullptr, x->msg.data());
    case Entry::kKvsm2:
      return KVSM2(route.a, route.b, route.c, route.d, 4.0, 2.5, 0.05, -0.1, route.l, x->raw.data(),
                   x->weight.data(), x->grad.data(), x->stat.data(),
                   standard ? x->stdwt.data() : nullptr, standard ? x->stdv.data() : nullptr,
                   x->msg.data());
    case Entry::kSolvEq:
      return SolvEq(route.a, x->raw.data(), x->weight.data(), x->grad.data(), route.b);
  }
  return 0;
}

TEST(AllocationFailures, EveryRequestOfEveryRouteRefusedInTurn) {
  for (const Route& route : Routes()) {
    SCOPED_TRACE(route.name);
    kvtest::RefuseEachRequestInTurn(route.requests, [&route](int refused) {
      Arrays x = MakeArrays(route);
      const Arrays before = x;
      const double result = CallRoute(route, &x);
      EXPECT_EQ(x.raw, before.raw);
      EXPECT_EQ(x.weight, before.weight);
      EXPECT_EQ(x.stdwt, before.stdwt);
      EXPECT_EQ(x.stdv, before.stdv);
      if (refused == 0 || route.entry == Entry::kSolvEq) {
        EXPECT_EQ(x.msg, before.msg) << "msg touched";
      }
      if (refused == 0) {
        if (route.entry == Entry::kSolvEq) {
          EXPECT_GE(result, 0.0);
          EXPECT_LT(result, 1e-12);
        } else {
          EXPECT_EQ(result, 0.0);
        }
        return result;
      }
      const Request& want = route.requests[refused - 1];
      EXPECT_EQ(Bytes(x.stat), Bytes(before.stat));
      if (route.entry == Entry::kSolvEq) {
        if (refused == static_cast<int>(route.requests.size())) {
          EXPECT_EQ(Bytes(x.grad), Bytes(before.weight)) << "x is not the copy of b";
        } else {
          EXPECT_EQ(Bytes(x.grad), Bytes(before.grad)) << "x written";
        }
        return result;
      }
      EXPECT_EQ(Bytes(x.grad), Bytes(before.grad));
      const int dimension = route.entry == Entry::kKvsm1 ? 1 : 2;
      const std::string message = StorageMessage(static_cast<int>(want.status), dimension);
      EXPECT_EQ(std::string(x.msg.data()), message);
      // Nothing is written past the terminating NUL.
      for (std::size_t k = message.size() + 1; k < x.msg.size(); ++k)
        EXPECT_EQ(x.msg[k], '#') << "byte " << k;
      return result;
    });
  }
}

}  // namespace
