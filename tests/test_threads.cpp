// The entry points that share a call among threads (KVSM2T, KVST2T, KVPO2T) against the plain ones
// over the shared case table and the sweep of wide tables: at every thread count every result
// line, and so every output bit and status, is the plain entry point's, and each message is the
// plain one's status line with the T entry point's declaration. The band kernels' teams are held
// to the calling thread's doubles in test_band_identity.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "case_runner.h"
#include "kervel.h"
#include "messages/messages.h"
#include "test_size.h"

namespace {

// The thread count of a runner's calls (0: the plain entry points), and the messages that broke
// the rule.
struct Team {
  int threads;
  std::vector<std::string> faults;
};

// Checks the T entry point's message against the plain one's (the same text up to its
// declaration, which names the T entry point), then hands the plain message to the runner.
void PlainMessage(Team* team, const char* name, const char* threaded, const char* plain,
                  char* msg) {
  const char* cut = std::strstr(plain, "C Declare:\n");
  const std::size_t head = cut == nullptr ? 0 : cut - plain + std::strlen("C Declare:\n");
  const std::string declared = std::string("int ") + name + "(";
  if (cut == nullptr || std::strncmp(threaded, plain, head) != 0 ||
      std::strncmp(threaded + head, declared.c_str(), declared.size()) != 0)
    team->faults.push_back(std::string(name) + ": " + threaded);
  std::strcpy(msg, plain);
}

int32_t CallKvsm1(void*, int32_t n, int32_t order, double h, double rate, double l,
                  const double* raw, const double* weight, double* grad, double* stat,
                  const double* stdwt, const double* std, char* msg) {
  return KVSM1(n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, msg);
}

double CallSolvEq(void*, int32_t n, const double* a, const double* b, double* x, int32_t trans) {
  return SolvEq(n, a, b, x, trans);
}

int32_t CallKvsm2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, double h,
                  double v, double hrate, double vrate, double l, const double* raw,
                  const double* weight, double* grad, double* stat, const double* stdwt,
                  const double* std, char* msg) {
  Team* team = static_cast<Team*>(ctx);
  if (team->threads == 0)
    return KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat, stdwt,
                 std, msg);
  char threaded[KVSM2T_MSG_SIZE], plain[KVSM2T_MSG_SIZE];
  const int32_t status =
      KVSM2T(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat, stdwt, std,
             msg == nullptr ? nullptr : threaded, team->threads);
  if (status != 0 && msg != nullptr) {
    kervel::GraduationMessage(status, kervel::kKvsm2Entry, plain);
    PlainMessage(team, "KVSM2T", threaded, plain, msg);
  }
  return status;
}

int32_t CallKvst2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, double disp,
                  const double* range, const double* raw, const double* weight, double* grad,
                  double* se, double* dinv, double* stat, char* msg) {
  Team* team = static_cast<Team*>(ctx);
  if (team->threads == 0)
    return KVST2(row, col, horder, vorder, crit, h, v, hrate, vrate, disp, range, raw, weight, grad,
                 se, dinv, stat, msg);
  char threaded[KVSTT_MSG_SIZE], plain[KVSTT_MSG_SIZE];
  const int32_t status =
      KVST2T(row, col, horder, vorder, crit, h, v, hrate, vrate, disp, range, raw, weight, grad, se,
             dinv, stat, msg == nullptr ? nullptr : threaded, team->threads);
  if (status != 0 && msg != nullptr) {
    kervel::StatisticsMessage(status, kervel::kKvst2Entry, plain);
    PlainMessage(team, "KVST2T", threaded, plain, msg);
  }
  return status;
}

int32_t CallKvpo2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, const double* range,
                  const double* deaths, const double* expo, double* grad, double* se, double* dinv,
                  double* stat, char* msg) {
  Team* team = static_cast<Team*>(ctx);
  if (team->threads == 0)
    return KVPO2(row, col, horder, vorder, crit, h, v, hrate, vrate, range, deaths, expo, grad, se,
                 dinv, stat, msg);
  char threaded[KVSTT_MSG_SIZE], plain[KVSTT_MSG_SIZE];
  const int32_t status =
      KVPO2T(row, col, horder, vorder, crit, h, v, hrate, vrate, range, deaths, expo, grad, se,
             dinv, stat, msg == nullptr ? nullptr : threaded, team->threads);
  if (status != 0 && msg != nullptr) {
    kervel::StatisticsMessage(status, kervel::kKvpo2Entry, plain);
    PlainMessage(team, "KVPO2T", threaded, plain, msg);
  }
  return status;
}

void Collect(void* sink, const char* name, const char* line, int kept, const char* why) {
  auto* lines = static_cast<std::vector<std::string>*>(sink);
  lines->push_back(line);
  EXPECT_TRUE(kept) << name << ": " << why;
}

// The lines of the case table and of the wide sweep through the runner's entry points.
std::vector<std::string> Lines(Team* team) {
  KvCaller caller{};
  caller.ctx = team;
  caller.kvsm1 = CallKvsm1;
  caller.kvsm2 = CallKvsm2;
  caller.solveq = CallSolvEq;
  caller.kvst2 = CallKvst2;
  caller.kvpo2 = CallKvpo2;
  std::vector<std::string> lines;
  EXPECT_EQ(KvRunAll(&caller, Collect, &lines), 0);
  EXPECT_EQ(KvRunWide(&caller, Collect, &lines, kvtest::QuickTests()), 0);
  return lines;
}

TEST(Threads, EveryThreadCountGivesThePlainEntryPointsLines) {
  Team plain{0, {}};
  const std::vector<std::string> want = Lines(&plain);
  const std::vector<int> counts =
      kvtest::QuickTests() ? std::vector<int>{2, 7} : std::vector<int>{-1, 1, 2, 3, 4, 7};
  for (int threads : counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Team team{threads, {}};
    const std::vector<std::string> got = Lines(&team);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
    EXPECT_TRUE(team.faults.empty()) << (team.faults.empty() ? "" : team.faults.front());
  }
}

// Graduations and statistics of tables whose bands a team shares (the case table's are
// narrower): KVSM2T with and without the standard table, and the statistics at given factors
// (both models) and chosen by REML, both routes; every output byte and the factors are those of
// the plain entry points at every thread count.
TEST(Threads, StatisticsOfWideTablesGiveThePlainBytes) {
  struct Shape {
    int32_t row, col, horder, vorder;
  };
  // Bands 257 wide: direct (col*vorder + 1) and transposed (row*horder + 1).
  const Shape shapes[] = {{66, 64, 2, 4}, {64, 66, 4, 2}};
  // Under valgrind, which runs one thread at a time and makes every meeting of a team a switch
  // of threads, the graduations alone, on the direct route.
  const bool quick = kvtest::QuickTests(), slow = kvtest::UnderValgrind();
  for (const Shape& t : shapes) {
    if (slow && &t != shapes) continue;
    const std::int64_t n = static_cast<std::int64_t>(t.row) * t.col;
    std::vector<double> y(n), wt(n);
    for (std::int64_t j = 0; j < n; ++j) {
      const double r = static_cast<double>(j / t.col), c = static_cast<double>(j % t.col);
      wt[j] = j % 11 == 4 ? 0.0 : 50.0 + static_cast<double>((j * 37) % 101);
      y[j] = std::floor(wt[j] * (0.01 + 0.0004 * r * r + 0.002 * c) *
                        (1.0 + 0.3 * static_cast<double>((j * 53) % 17 - 8) / 8.0));
    }
    const std::vector<int> counts = quick ? std::vector<int>{3} : std::vector<int>{2, 4, 7};
    std::vector<double> stdwt(n), stdval(n);
    for (std::int64_t j = 0; j < n; ++j) {
      stdwt[j] = 1.0 + static_cast<double>(j % 3);
      stdval[j] = wt[j] > 0.0 ? y[j] / wt[j] : 0.0;
    }
    for (double l : {0.0, 0.25}) {
      auto graduate = [&](int threads, std::vector<double>* out) {
        std::vector<double> raw(n);
        for (std::int64_t j = 0; j < n; ++j) raw[j] = wt[j] > 0.0 ? y[j] / wt[j] : 0.0;
        out->assign(n + 5, -1.0);
        char msg[KVSM2T_MSG_SIZE];
        const int32_t status =
            threads == 0
                ? KVSM2(t.row, t.col, t.horder, t.vorder, 30.0, 5.0, 0.01, 0.0, l, raw.data(),
                        wt.data(), out->data(), out->data() + n, stdwt.data(), stdval.data(), msg)
                : KVSM2T(t.row, t.col, t.horder, t.vorder, 30.0, 5.0, 0.01, 0.0, l, raw.data(),
                         wt.data(), out->data(), out->data() + n, stdwt.data(), stdval.data(), msg,
                         threads);
        EXPECT_EQ(status, 0) << msg;
      };
      std::vector<double> want, got;
      graduate(0, &want);
      for (int threads : counts) {
        graduate(threads, &got);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
            << "KVSM2T, l = " << l << ", " << threads << " threads";
      }
    }
    for (int poisson : {0, 1})
      for (int crit : {0, KV_CRIT_REML}) {
        if (slow) continue;
        if (poisson && crit != 0) continue;  // a Poisson choice repeats the same solves
        SCOPED_TRACE(testing::Message()
                     << t.row << "x" << t.col << (poisson ? " Poisson" : " Gaussian")
                     << ", criterion " << crit);
        auto run = [&](int threads, std::vector<double>* out) {
          double h = 30.0, v = 5.0;
          std::vector<double> grad(n, -1.0), se(n, -1.0), dinv(n, -1.0), stat(KV_STAT_SIZE, -1.0);
          char msg[KVSTT_MSG_SIZE];
          int32_t status;
          if (threads == 0)
            status = poisson ? KVPO2(t.row, t.col, t.horder, t.vorder, crit, &h, &v, 0.0, 0.0,
                                     nullptr, y.data(), wt.data(), grad.data(), se.data(),
                                     dinv.data(), stat.data(), msg)
                             : KVST2(t.row, t.col, t.horder, t.vorder, crit, &h, &v, 0.0, 0.0, 0.0,
                                     nullptr, y.data(), wt.data(), grad.data(), se.data(),
                                     dinv.data(), stat.data(), msg);
          else
            status = poisson ? KVPO2T(t.row, t.col, t.horder, t.vorder, crit, &h, &v, 0.0, 0.0,
                                      nullptr, y.data(), wt.data(), grad.data(), se.data(),
                                      dinv.data(), stat.data(), msg, threads)
                             : KVST2T(t.row, t.col, t.horder, t.vorder, crit, &h, &v, 0.0, 0.0, 0.0,
                                      nullptr, y.data(), wt.data(), grad.data(), se.data(),
                                      dinv.data(), stat.data(), msg, threads);
          EXPECT_EQ(status, 0) << msg;
          *out = grad;
          out->insert(out->end(), se.begin(), se.end());
          out->insert(out->end(), dinv.begin(), dinv.end());
          out->insert(out->end(), stat.begin(), stat.end());
          out->push_back(h);
          out->push_back(v);
        };
        std::vector<double> want, got;
        run(0, &want);
        for (int threads : crit == 0 ? counts : std::vector<int>{4}) {
          run(threads, &got);
          ASSERT_EQ(got.size(), want.size());
          EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
              << threads << " threads";
        }
      }
  }
}

}  // namespace
