// Shared pieces of the fuzz targets of the statistics entry points KVST1, KVST2, KVPO1 and KVPO2:
// the decoding of a call from the fuzzer's bytes, the status that the documented order of the
// checks gives for it, the call itself with its outputs filled with a pattern beforehand, and
// the checks of what kervel.h promises after a failure and after a success, including that the
// same call, with its unread arguments changed, gives the same bits again.
//
// Every broken promise prints its reason and the call as C source, then stops the run (the
// fuzzer saves the input). With KVFUZZ_KEEP_GOING set in the environment it is counted instead,
// once per input and reason, the first input of each reason printed, and the counts are listed
// when the process exits: a survey of what an implementation gets wrong (KVFUZZ_KEEP_GOING=1,
// or the name of a file that receives one line per input and reason).
#ifndef KERVEL_FUZZ_STAT_COMMON_H
#define KERVEL_FUZZ_STAT_COMMON_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_heap.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace kvstat {

// The standard error the library reports for a dispersion and a diagonal element of the
// inverse: the root of their product, or the product of their roots where the product leaves
// the normal range.
inline double StandardError(double dispersion, double dinv) {
  const double product = dispersion * dinv;
  if (product >= 2.2250738585072014e-308 && product <= 1.7976931348623157e308)
    return std::sqrt(product);
  return std::sqrt(dispersion) * std::sqrt(dinv);
}

enum Entry { kKvst1 = 1, kKvst2 = 2, kKvpo1 = 3, kKvpo2 = 4 };

// The largest arrays a decoded call has: small enough that every call, a search of a table
// included, takes well under a second under the sanitizers.
constexpr std::int32_t kMaxN = 60;
constexpr std::int32_t kMaxSide = 12;
// A table's search makes up to KV_MAX_EVALUATIONS_2D graduations, each of a band of n values
// and width w at about n w^2 operations (a Poisson fit several times that): searches are made
// only up to these n w^2, and repeated only up to a third of them.
constexpr double kSearchWork = 8000.0;
constexpr double kSearchWorkPoisson = 3000.0;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call of an entry point. A vector is held as a table of one row: n in col, order in horder.
struct Call {
  Entry entry = kKvst1;
  bool table = false, poisson = false;
  std::int32_t row = 1, col = 0, horder = 0, vorder = 0, crit = 0;
  double h = 1.0, v = 1.0;          // the factors given, read only with crit 0
  double hrate = 0.0, vrate = 0.0;  // a vector has only hrate
  double disp = 0.0;                // KVST only
  bool has_range = false;
  double range[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t count = 0;  // positions the arrays hold: row*col, or 0 when a size is out of bounds
  std::vector<double> y, wt;  // raw and weight (KVST) or deaths and expo (KVPO)
  bool want_se = true, want_dinv = true;
  int fail_at = 0;           // the heap request to refuse, 0 for none
  std::uint8_t fill = 0xA5;  // the byte every output is filled with before the call
  std::size_t offset = 0;    // where the heap places the call's blocks past a 64-byte boundary
};

// The pointers of one call.
struct Args {
  const double* range;
  const double* y;
  const double* wt;
  double* h;
  double* v;
  double* grad;
  double* se;
  double* dinv;
  double* stat;
  char* msg;
};

// Makes the call of the target's entry point with the given pointers.
using Invoke = int (*)(const Call&, const Args&);

inline const char* Name(Entry e) {
  static const char* names[] = {"", "KVST1", "KVST2", "KVPO1", "KVPO2"};
  return names[e];
}

// ---------------------------------------------------------------------------------------------
// The call as C source, to reproduce a failure outside the fuzzer.

inline std::string CReal(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

inline void PrintArray(std::FILE* f, const char* name, const std::vector<double>& a) {
  std::fprintf(f, "  double %s[%zu] = {", name, a.empty() ? std::size_t{1} : a.size());
  if (a.empty()) std::fprintf(f, "0");
  for (std::size_t i = 0; i < a.size(); ++i)
    std::fprintf(f, "%s%s", i == 0 ? "" : i % 8 == 0 ? ",\n      " : ", ", CReal(a[i]).c_str());
  std::fprintf(f, "};\n");
}

inline void PrintCall(std::FILE* f, const Call& c) {
  const char* yname = c.poisson ? "deaths" : "raw";
  const char* wname = c.poisson ? "expo" : "weight";
  PrintArray(f, yname, c.y);
  PrintArray(f, wname, c.wt);
  const std::size_t out = c.count ? c.count : 1;
  if (c.has_range)
    std::fprintf(
        f, c.table ? "  double range[4] = {%s, %s, %s, %s};\n" : "  double range[2] = {%s, %s};\n",
        CReal(c.range[0]).c_str(), CReal(c.range[1]).c_str(), CReal(c.range[2]).c_str(),
        CReal(c.range[3]).c_str());
  std::fprintf(f, "  double h = %s", c.crit == 0 ? CReal(c.h).c_str() : "0 /* not read */");
  if (c.table) std::fprintf(f, ", v = %s", c.crit == 0 ? CReal(c.v).c_str() : "0 /* not read */");
  std::fprintf(f, ", grad[%zu], se[%zu], dinv[%zu], stat[KV_STAT_SIZE];\n", out, out, out);
  std::fprintf(f, "  char msg[KVST_MSG_SIZE];\n  %s(", Name(c.entry));
  if (c.table)
    std::fprintf(f, "%d, %d, %d, %d, %d, &h, &v, %s, %s, ", c.row, c.col, c.horder, c.vorder,
                 c.crit, CReal(c.hrate).c_str(), CReal(c.vrate).c_str());
  else
    std::fprintf(f, "%d, %d, %d, &h, %s, ", c.col, c.horder, c.crit, CReal(c.hrate).c_str());
  if (!c.poisson) std::fprintf(f, "%s, ", CReal(c.disp).c_str());
  std::fprintf(f, "%s, %s, %s, grad, %s, %s, stat, msg);", c.has_range ? "range" : "NULL", yname,
               wname, c.want_se ? "se" : "NULL", c.want_dinv ? "dinv" : "NULL");
  if (c.fail_at != 0) std::fprintf(f, "  /* heap request %d refused */", c.fail_at);
  std::fprintf(f, "\n");
}

// ---------------------------------------------------------------------------------------------
// Reporting a broken promise.

struct Survey {
  const Call* call = nullptr;          // the call being checked
  std::set<std::string> this_input;    // reasons already counted for it
  std::map<std::string, long> inputs;  // reason -> inputs that broke it
  long checked = 0, failed = 0;
  bool failed_this_input = false;
  bool called = false;  // the call was made, and gave:
  int status = 0;
  double h = 0.0, v = 0.0, stat[KV_STAT_SIZE] = {};
};

inline Survey& TheSurvey() {
  static Survey survey;
  return survey;
}

inline bool KeepGoing() {
  static const bool on = std::getenv("KVFUZZ_KEEP_GOING") != nullptr;
  return on;
}

// With KVFUZZ_KEEP_GOING naming a file (anything but "1"), each reason counted is also appended
// to it as a line, so that the counts of runs that a sanitizer ended are not lost.
inline std::FILE* SurveyLog() {
  static std::FILE* log = [] {
    const char* name = std::getenv("KVFUZZ_KEEP_GOING");
    return name != nullptr && std::strcmp(name, "1") != 0 ? std::fopen(name, "a") : nullptr;
  }();
  return log;
}

// What the call of the survey gave: its status and, on success, the factors and statistics.
inline void PrintResult(const Survey& s) {
  std::fprintf(stderr, "  /* gave %d", s.status);
  if (s.status == 0) {
    std::fprintf(stderr, ", h %s", CReal(s.h).c_str());
    if (s.call->table) std::fprintf(stderr, ", v %s", CReal(s.v).c_str());
    std::fprintf(stderr, ", stat {");
    for (int k = 0; k < KV_STAT_SIZE; ++k)
      std::fprintf(stderr, "%s%s", k ? ", " : "", CReal(s.stat[k]).c_str());
    std::fprintf(stderr, "}");
  }
  std::fprintf(stderr, " */\n");
}

// The call of the survey as C source and, once made, what it gave.
inline void PrintReport(const Survey& s) {
  if (s.call == nullptr) return;
  PrintCall(stderr, *s.call);
  if (s.called) PrintResult(s);
}

inline void PrintSurvey() {
  const Survey& s = TheSurvey();
  std::fprintf(stderr, "\n%ld inputs checked, %ld broke a promise\n", s.checked, s.failed);
  for (const auto& [reason, inputs] : s.inputs)
    std::fprintf(stderr, "%8ld  %s\n", inputs, reason.c_str());
}

// Reports that the call broke the promise `reason`: stops the run, or with KVFUZZ_KEEP_GOING
// counts it and carries on with the next check.
inline void Broken(const char* file, int line, const std::string& reason) {
  Survey& s = TheSurvey();
  if (!KeepGoing()) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, reason.c_str());
    PrintReport(s);
    std::abort();
  }
  if (!s.this_input.insert(reason).second) return;
  if (std::FILE* log = SurveyLog()) {
    std::fprintf(log, "%s\n", reason.c_str());
    std::fflush(log);
  }
  if (!s.failed_this_input) ++s.failed;
  s.failed_this_input = true;
  if (s.inputs.empty()) std::atexit(PrintSurvey);
  if (s.inputs[reason]++ == 0) {
    std::fprintf(stderr, "%s:%d: broken promise (first time): %s\n", file, line, reason.c_str());
    PrintReport(s);
  }
}

#define KVSTAT_CHECK(cond, reason)                                        \
  do {                                                                    \
    if (!(cond)) kvstat::Broken(__FILE__, __LINE__, std::string(reason)); \
  } while (0)

// ---------------------------------------------------------------------------------------------
// Decoding.

// Values of the scalar arguments beyond the ordinary ones.
inline double Special(std::uint8_t b) {
  static const double values[16] = {0.0,   -0.0,  -1.0,    kInf,  -kInf, kNaN, 4.9e-324, 1e-300,
                                    1e300, 1e308, DBL_MAX, 1e-12, 1e12,  1e20, -1e-300,  1.0};
  return values[b % 16];
}

// Values of the arrays beyond the ordinary ones: zeros of both signs, the tiny, subnormal and
// huge, the infinities, NaN, negatives and a few plain numbers.
inline double Palette(std::uint8_t b) {
  static const double values[24] = {0.0,   -0.0, 1e-10,   4.9e-324, 1e-300, 1e300, 1e308,   kInf,
                                    -kInf, kNaN, -1.0,    -1e-300,  1.0,    2.0,   3.5,     10.0,
                                    100.0, 1e6,  DBL_MAX, 0.5,      -2.5,   1e-5,  DBL_MIN, 7.0};
  return values[b % 24];
}

inline double Decades(double lo, double hi, std::uint8_t b) {
  return std::pow(10.0, lo + (hi - lo) * (b / 255.0));
}

// An order: mostly 1 to 4, sometimes one outside.
inline std::int32_t Order(kvfuzz::Reader& in) {
  const std::uint8_t b = in.Byte();
  if (b < 216) return 1 + b % 4;
  static const std::int32_t others[8] = {0, 5, -1, INT32_MAX, INT32_MIN, 1 << 30, 6, -2};
  return others[b % 8];
}

inline std::int32_t Clamp32(std::int64_t x) {
  return static_cast<std::int32_t>(x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x);
}

// A size for a direction of the given order: mostly large enough for it and at most `most`,
// sometimes any small one, sometimes 0, negative, huge or one past the checks' boundary.
inline std::int32_t Size(kvfuzz::Reader& in, std::int32_t order, std::int32_t most) {
  const std::uint8_t b = in.Byte();
  const std::int32_t least = order >= 1 && order <= 4 ? 2 * order + 1 : 1;
  if (b < 160) return least + b % (most - least + 1);
  if (b < 232) return b % (most + 1);
  const std::int32_t others[8] = {0,
                                  -1,
                                  INT32_MIN,
                                  INT32_MAX,
                                  1 << 30,
                                  most + 1,
                                  Clamp32(2 * static_cast<std::int64_t>(order)),
                                  Clamp32(2 * static_cast<std::int64_t>(order) + 1)};
  return others[b % 8];
}

// A criterion: 0 (given factors) or a search, sometimes one outside 0 to 4.
inline std::int32_t Criterion(kvfuzz::Reader& in) {
  const std::uint8_t b = in.Byte();
  if (b < 96) return 0;
  if (b < 224) return 1 + b % 4;
  static const std::int32_t others[8] = {-1, 5, INT32_MIN, INT32_MAX, 6, 100, -2, 1 << 16};
  return others[b % 8];
}

inline double Factor(kvfuzz::Reader& in) {
  const std::uint8_t b = in.Byte();
  return b < 200 ? Decades(-6.0, 8.0, in.Byte()) : Special(b);
}

inline double Rate(kvfuzz::Reader& in) {
  const std::uint8_t b = in.Byte();
  if (b < 128) return 0.0;
  return b < 224 ? -2.0 + 4.0 * (in.Byte() / 255.0) : Special(b);
}

inline double Dispersion(kvfuzz::Reader& in) {
  const std::uint8_t b = in.Byte();
  if (b < 160) return 0.0;
  return b < 224 ? Decades(-3.0, 3.0, in.Byte()) : Special(b);
}

// The search range: mostly none (the default), else ordered pairs of factors or any values.
inline void Range(kvfuzz::Reader& in, Call& c) {
  const std::uint8_t b = in.Byte();
  const int pairs = c.table ? 2 : 1;
  if (b < 176) return;
  c.has_range = true;
  for (int p = 0; p < pairs; ++p) {
    if (b < 240) {
      const double x = Decades(-8.0, 10.0, in.Byte()), y = Decades(-8.0, 10.0, in.Byte());
      c.range[2 * p] = x < y ? x : y;
      c.range[2 * p + 1] = x < y ? y : x;
    } else {
      for (int k = 0; k < 2; ++k) {
        const std::uint8_t e = in.Byte();
        c.range[2 * p + k] = e < 128 ? Decades(-8.0, 10.0, 2 * e) : Special(e);
      }
    }
  }
}

enum Kind { kRaw, kWeight, kDeaths, kExpo };

// An ordinary value of an array at place j along its row: raw values on a trend with
// noise, weights of 0.1 to 100, exposures of 1 to 10^4, deaths about 10^-3 to 1 times the
// exposure (whole numbers).
inline double Ordinary(Kind kind, std::uint8_t b, std::size_t j, double expo) {
  switch (kind) {
    case kRaw:
      return 0.1 * static_cast<double>(j) + (4.0 * (b / 255.0) - 2.0);
    case kWeight:
      return Decades(-1.0, 2.0, b);
    case kExpo:
      return Decades(0.0, 4.0, b);
    default:
      if (std::isfinite(expo) && expo > 0.0 && expo < 1e6)
        return std::floor(expo * Decades(-3.0, 0.0, b) + 0.5);
      return std::floor(b / 4.0);
  }
}

// The values of an array: all ordinary, ordinary with palette values among them, all from the
// palette, or one value throughout. Deaths are drawn against the exposures `expo`.
inline std::vector<double> Values(kvfuzz::Reader& in, const Call& c, Kind kind,
                                  const std::vector<double>* expo) {
  std::vector<double> a(c.count);
  const std::uint8_t mode = in.Byte();
  const std::uint8_t one = mode >= 224 ? in.Byte() : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    const std::size_t j = i % static_cast<std::size_t>(c.col);
    const double e = expo != nullptr ? (*expo)[i] : 0.0;
    if (mode < 128) {
      a[i] = Ordinary(kind, in.Byte(), j, e);
    } else if (mode < 192) {
      const std::uint8_t b = in.Byte();
      a[i] = b < 232 ? Ordinary(kind, b, j, e) : Palette(b);
    } else if (mode < 224) {
      a[i] = Palette(in.Byte());
    } else {
      a[i] = one < 232 ? Ordinary(kind, one, 0, e) : Palette(one);
    }
  }
  return a;
}

// A pattern of unobserved positions laid over the weights (exposures): none, many zeros, the
// data in one row or one column (a vector: one stretch, or a stretch followed by padding), no
// data at all, empty margins, -0.0 for zero, just about as many positions as the null space
// needs, or a sparse diagonal.
inline void Unobserved(kvfuzz::Reader& in, const Call& c, std::vector<double>& wt) {
  const std::uint8_t p = in.Byte();
  if (p < 128 || c.count == 0) return;
  const std::size_t n = c.count, row = static_cast<std::size_t>(c.row),
                    col = static_cast<std::size_t>(c.col);
  auto keep_if = [&](auto observed) {
    for (std::size_t i = 0; i < n; ++i)
      if (!observed(i / col, i % col, i)) wt[i] = 0.0;
  };
  switch (p % 8) {
    case 0:
    case 5: {
      std::vector<std::uint8_t> bits((n + 7) / 8);
      for (auto& b : bits) b = in.Byte();
      for (std::size_t i = 0; i < n; ++i)
        if (bits[i / 8] >> (i % 8) & 1) wt[i] = p % 8 == 0 ? 0.0 : -0.0;
      break;
    }
    case 1: {
      const std::size_t a = in.Byte() % n, len = 1 + in.Byte() % n;
      if (c.table) {
        keep_if([&](std::size_t r, std::size_t, std::size_t) { return r == a % row; });
      } else {
        keep_if([&](std::size_t, std::size_t, std::size_t i) { return i >= a && i < a + len; });
      }
      break;
    }
    case 2: {
      const std::size_t a = in.Byte();
      if (c.table) {
        keep_if([&](std::size_t, std::size_t k, std::size_t) { return k == a % col; });
      } else {
        keep_if([&](std::size_t, std::size_t, std::size_t i) { return i < a % (n + 1); });
      }
      break;
    }
    case 3:
      keep_if([](std::size_t, std::size_t, std::size_t) { return false; });
      break;
    case 4: {
      const std::size_t a = in.Byte(), b = in.Byte();
      if (c.table) {
        keep_if([&](std::size_t r, std::size_t k, std::size_t) {
          return r >= a % (row / 2 + 1) && k + b % (col / 2 + 1) < col;
        });
      } else {
        keep_if([&](std::size_t, std::size_t, std::size_t i) {
          return i >= a % (n / 2 + 1) && i + b % (n / 2 + 1) < n;
        });
      }
      break;
    }
    case 6: {
      auto valid = [](std::int32_t z) { return z >= 1 && z <= 4 ? std::size_t(z) : 1; };
      const std::size_t q = valid(c.horder) * (c.table ? valid(c.vorder) : 1);
      const std::size_t k = in.Byte() % (q + 3);
      std::size_t seen = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (wt[i] > 0.0 && seen++ >= k) wt[i] = 0.0;
      break;
    }
    default: {
      const std::size_t step = 2 + in.Byte() % 3;
      keep_if([&](std::size_t r, std::size_t k, std::size_t i) {
        return c.table ? (k + step * row - r) % step == 0 : i % step == 0;
      });
      break;
    }
  }
}

// What the observations are besides their values: raw values at unobserved positions not
// finite, raw values on a polynomial that the penalty leaves free (no residual), one value
// throughout, a huge offset; deaths all 0, deaths at one observed position only, negative or NaN
// deaths at the unexposed positions.
inline void Observations(kvfuzz::Reader& in, const Call& c, std::vector<double>& y,
                         const std::vector<double>& wt) {
  const std::uint8_t p = in.Byte();
  if (p < 192 || c.count == 0) return;
  const std::size_t n = c.count, col = static_cast<std::size_t>(c.col);
  if (!c.poisson) {
    switch (p % 4) {
      case 0:
        for (std::size_t i = 0; i < n; ++i)
          if (wt[i] == 0.0) y[i] = i % 2 ? kNaN : -kInf;
        break;
      case 1: {
        const double a = in.Byte() - 128.0, b = (in.Byte() - 128.0) / 16.0,
                     d = (in.Byte() - 128.0) / 16.0;
        for (std::size_t i = 0; i < n; ++i)
          y[i] = a + (c.horder >= 2 ? b * static_cast<double>(i % col) : 0.0) +
                 (c.table && c.vorder >= 2 ? d * static_cast<double>(i / col) : 0.0);
        break;
      }
      case 2: {
        const std::uint8_t b = in.Byte();
        for (double& x : y) x = b < 232 ? Ordinary(kRaw, b, 0, 0.0) : Palette(b);
        break;
      }
      default:
        for (double& x : y) x += 1e12;
        break;
    }
    return;
  }
  switch (p % 4) {
    case 0:
      for (double& x : y) x = 0.0;
      break;
    case 1: {
      const std::size_t k = in.Byte() % n;
      for (std::size_t i = 0; i < n; ++i)
        if (i != k) y[i] = 0.0;
      break;
    }
    default:
      for (std::size_t i = 0; i < n; ++i)
        if (wt[i] == 0.0) y[i] = p % 4 == 2 ? -1.0 - static_cast<double>(i) : kNaN;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The documented order of the checks.

inline bool Finite(double x) {
  return std::isfinite(x);
}

inline bool RangeValid(double lo, double hi) {
  return lo > 0.0 && hi >= lo && hi < kInf;
}

// The statuses of the sizes, orders and criterion, which are decided without reading an array;
// empty when these pass.
inline std::vector<int> EarlyStatus(const Call& c) {
  if (static_cast<std::int64_t>(c.col) < 2 * static_cast<std::int64_t>(c.horder) + 1) return {11};
  if (c.table && static_cast<std::int64_t>(c.row) < 2 * static_cast<std::int64_t>(c.vorder) + 1)
    return {11};
  if (c.horder < 1 || c.horder > 4) return {12};
  if (c.table && (c.vorder < 1 || c.vorder > 4)) return {12};
  if (c.crit < 0 || c.crit > 4) return {17};
  return {};
}

// The statuses the checks may give, in the documented order; empty when every check passes. Two
// codes where one check covers two arguments whose order the header leaves open.
inline std::vector<int> CheckStatus(const Call& c) {
  std::vector<int> early = EarlyStatus(c);
  if (!early.empty()) return early;
  const std::size_t n = c.count, col = static_cast<std::size_t>(c.col);
  const double* y = c.y.data();
  const double* wt = c.wt.data();
  for (std::size_t i = 0; i < n; ++i)
    if (wt[i] < 0.0) return {13};
  if (c.poisson)
    for (std::size_t i = 0; i < n; ++i)
      if (wt[i] > 0.0 && y[i] < 0.0) return {21};
  for (std::size_t i = 0; i < n; ++i)
    if (!Finite(wt[i]) || (wt[i] > 0.0 && !Finite(y[i]))) return {22};
  if (c.crit == 0) {
    if (c.h <= 0.0) return {14};
    if (!Finite(c.h))
      return c.table && c.v <= 0.0 ? std::vector<int>{14, 22} : std::vector<int>{22};
    if (c.table && c.v <= 0.0) return {14};
    if (c.table && !Finite(c.v)) return {22};
  }
  if (!Finite(c.hrate) || (c.table && !Finite(c.vrate))) return {22};
  if (!c.poisson) {
    if (c.disp < 0.0) return {18};
    if (!Finite(c.disp)) return {22};
  }
  if (c.crit != 0 && c.has_range) {
    if (!RangeValid(c.range[0], c.range[1])) return {20};
    if (c.table && !RangeValid(c.range[2], c.range[3])) return {20};
  }
  const std::int64_t q = c.table ? static_cast<std::int64_t>(c.horder) * c.vorder
                                 : static_cast<std::int64_t>(c.horder);
  std::int64_t m = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (wt[i] > 0.0) ++m;
  if (m <= q) return {19};
  // Distinct rows and columns holding an observed position (with deaths > 0 when `deaths`).
  auto lines = [&](bool deaths, std::int64_t* rows, std::int64_t* cols) {
    std::set<std::size_t> r, k;
    for (std::size_t i = 0; i < n; ++i)
      if (wt[i] > 0.0 && (!deaths || y[i] > 0.0)) {
        r.insert(i / col);
        k.insert(i % col);
      }
    *rows = static_cast<std::int64_t>(r.size());
    *cols = static_cast<std::int64_t>(k.size());
  };
  std::int64_t rows, cols;
  if (c.table) {
    lines(false, &rows, &cols);
    if (rows < c.vorder) return {24};
    if (cols < c.horder) return {25};
  }
  if (c.poisson) {
    if (c.table) {
      lines(true, &rows, &cols);
      if (rows < c.vorder || cols < c.horder) return {23};
    } else {
      std::int64_t k = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (wt[i] > 0.0 && y[i] > 0.0) ++k;
      if (k < c.horder) return {23};
    }
  }
  return {};
}

// Whether the status is one that the header documents for the entry point.
inline bool Documented(Entry e, int status) {
  const bool table = e == kKvst2 || e == kKvpo2, poisson = e == kKvpo1 || e == kKvpo2;
  switch (status) {
    case 0:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 19:
    case 20:
    case 22:
    case -21:
    case -23:
    case -24:
    case -41:
    case -42:
    case -43:
    case -44:
      return true;
    case 18:
      return !poisson;
    case 21:
    case 23:
    case -22:
      return poisson;
    case 24:
    case 25:
    case -45:
      return table;
    default:
      return false;
  }
}

inline std::string Codes(const std::vector<int>& codes) {
  std::string s;
  for (int k : codes) s += (s.empty() ? "" : " or ") + std::to_string(k);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The call and its checks.

// The outputs of one call, each a block of exactly its size, filled beforehand.
struct Outputs {
  kvfuzz::Block grad, se, dinv, stat, h, v, msg;
  Outputs(const Call& c, double h0, double v0)
      : grad(c.count * sizeof(double), c.fill),
        se(c.count * sizeof(double), c.fill),
        dinv(c.count * sizeof(double), c.fill),
        stat(KV_STAT_SIZE * sizeof(double), c.fill),
        h(&h0, sizeof h0),
        v(&v0, sizeof v0),
        msg(KVST_MSG_SIZE, '#') {}
};

// A double whose bytes are all `fill`: what *h (and *v) hold before a search.
inline double Filled(std::uint8_t fill) {
  double x;
  std::memset(&x, fill, sizeof x);
  return x;
}

inline int CallOnce(const Call& c, Invoke invoke, const kvfuzz::Block& y, const kvfuzz::Block& wt,
                    const double* range, Outputs& o, std::size_t offset, int* requests) {
  const Args a{range,
               y.As<double>(),
               wt.As<double>(),
               o.h.As<double>(),
               c.table ? o.v.As<double>() : nullptr,
               o.grad.As<double>(),
               c.want_se ? o.se.As<double>() : nullptr,
               c.want_dinv ? o.dinv.As<double>() : nullptr,
               o.stat.As<double>(),
               o.msg.As<char>()};
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(c.fail_at);
  const int status = invoke(c, a);
  kvtest::HeapPlaceAt(0);
  *requests = kvtest::HeapRequests();
  KVSTAT_CHECK(kvtest::HeapOutstanding() == 0, "a heap block is left unreleased");
  return status;
}

// The C declaration that the message of every nonzero status ends with.
inline std::string Declaration(Entry e) {
  switch (e) {
    case kKvst1:
      return "int KVST1(int n, int order, int crit, double *h, double rate, double disp,\n"
             "   double *range, double *raw, double *weight,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    case kKvst2:
      return "int KVST2(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate, double disp,\n"
             "   double *range, double *raw, double *weight,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    case kKvpo1:
      return "int KVPO1(int n, int order, int crit, double *h, double rate,\n"
             "   double *range, double *deaths, double *expo,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    default:
      return "int KVPO2(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate,\n"
             "   double *range, double *deaths, double *expo,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
  }
}

// The message of a nonzero status: "rc=<status>." opens its status line, which ends in "\r\n";
// then "C Declare:\n" and the declaration; NUL-terminated within KVST_MSG_SIZE bytes, and no
// byte written past the NUL.
inline void CheckMessage(const Call& c, const kvfuzz::Block& msg, int status) {
  const char* text = msg.As<char>();
  const char* nul = static_cast<const char*>(std::memchr(text, '\0', msg.size()));
  KVSTAT_CHECK(nul != nullptr, "msg not NUL-terminated within KVST_MSG_SIZE");
  if (nul == nullptr) return;
  for (const char* p = nul + 1; p < text + msg.size(); ++p)
    KVSTAT_CHECK(*p == '#', "msg written past its NUL");
  const std::string s(text, nul);
  const std::string head = "rc=" + std::to_string(status) + ".";
  KVSTAT_CHECK(s.compare(0, head.size(), head) == 0,
               "msg of status " + std::to_string(status) + " does not open with " + head);
  const std::string tail = "\r\nC Declare:\n" + Declaration(c.entry);
  KVSTAT_CHECK(s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0,
               "msg does not end with its status line's \\r\\n, C Declare: and the declaration");
}

// What a success guarantees (kervel.h), and what the statistics vector holds besides.
inline void CheckSuccess(const Call& c, const Outputs& o) {
  const double* s = o.stat.As<double>();
  const double* grad = o.grad.As<double>();
  const double* se = o.se.As<double>();
  const double* dinv = o.dinv.As<double>();
  const double h = *o.h.As<double>(), v = *o.v.As<double>();
  KVSTAT_CHECK(o.msg.Same(kvfuzz::Block(KVST_MSG_SIZE, '#')), "msg written on success");
  for (std::size_t i = 0; i < c.count; ++i) {
    KVSTAT_CHECK(Finite(grad[i]), "grad not finite");
    if (c.want_dinv) KVSTAT_CHECK(Finite(dinv[i]) && dinv[i] > 0.0, "dinv not finite and > 0");
    if (c.want_se) {
      KVSTAT_CHECK(Finite(se[i]) && se[i] >= 0.0, "se not finite and >= 0");
      KVSTAT_CHECK(se[i] > 0.0, "se 0 where dinv > 0");
      if (c.want_dinv)
        KVSTAT_CHECK(kvfuzz::SameReal(se[i], StandardError(s[KV_STAT_DISPERSION], dinv[i])),
                     "se not sqrt(dispersion * dinv)");
    }
  }
  double m = 0.0;
  for (std::size_t i = 0; i < c.count; ++i)
    if (c.wt[i] > 0.0) m += 1.0;
  const double q = c.table ? static_cast<double>(c.horder) * c.vorder : c.horder;
  const double edf = s[KV_STAT_EDF];
  KVSTAT_CHECK(s[KV_STAT_OBSERVATIONS] == m, "stat[OBSERVATIONS] not the positive weights' count");
  KVSTAT_CHECK(edf >= 0.0 && edf <= m, "edf outside [0, m]");
  KVSTAT_CHECK(edf >= q - 1e-9 * m, "edf below the null space's dimension q");
  KVSTAT_CHECK(Finite(s[KV_STAT_FIT]) && s[KV_STAT_FIT] >= 0.0, "fit not finite and >= 0");
  for (int k = KV_STAT_REML; k <= KV_STAT_BIC; ++k)
    KVSTAT_CHECK(Finite(s[k]), "criterion " + std::to_string(k) + " not finite");
  KVSTAT_CHECK(Finite(s[KV_STAT_LOGDET_A]), "log det A not finite");
  KVSTAT_CHECK(Finite(s[KV_STAT_LOGDET_PEN]), "penalty's log-determinant not finite");
  KVSTAT_CHECK(Finite(s[KV_STAT_DISPERSION]) && s[KV_STAT_DISPERSION] > 0.0,
               "dispersion not finite and > 0");
  if (c.poisson) KVSTAT_CHECK(s[KV_STAT_DISPERSION] == 1.0, "KVPO dispersion not 1");
  if (!c.poisson && c.disp > 0.0)
    KVSTAT_CHECK(s[KV_STAT_DISPERSION] == c.disp, "dispersion not the disp given");
  KVSTAT_CHECK(Finite(s[KV_STAT_SMOOTH_H]) && s[KV_STAT_SMOOTH_H] >= 0.0,
               "smoothness not finite and >= 0");
  KVSTAT_CHECK(Finite(s[KV_STAT_SMOOTH_V]) && s[KV_STAT_SMOOTH_V] >= 0.0,
               "vertical smoothness not finite and >= 0");
  for (int k = 21; k < KV_STAT_SIZE; ++k) KVSTAT_CHECK(s[k] == 0.0, "stat[21..23] not 0");
  if (!c.table)
    KVSTAT_CHECK(s[KV_STAT_SMOOTH_V] == 0.0 && s[KV_STAT_V] == 0.0 && s[KV_STAT_V_LOW] == 0.0 &&
                     s[KV_STAT_V_HIGH] == 0.0,
                 "a vector's vertical statistics not 0");

  // The factors used: finite, positive, returned through *h (*v) too.
  KVSTAT_CHECK(Finite(s[KV_STAT_H]) && s[KV_STAT_H] > 0.0, "h not finite and > 0");
  KVSTAT_CHECK(kvfuzz::SameReal(h, s[KV_STAT_H]), "*h not stat[H]");
  if (c.table) {
    KVSTAT_CHECK(Finite(s[KV_STAT_V]) && s[KV_STAT_V] > 0.0, "v not finite and > 0");
    KVSTAT_CHECK(kvfuzz::SameReal(v, s[KV_STAT_V]), "*v not stat[V]");
  }
  const double evals = s[KV_STAT_EVALUATIONS], bound = s[KV_STAT_AT_BOUND];
  KVSTAT_CHECK(Finite(evals) && evals >= 1.0 && evals == std::floor(evals),
               "evaluations not a positive whole number");
  KVSTAT_CHECK(bound == std::floor(bound) && bound >= 0.0 && bound <= (c.table ? 15.0 : 3.0),
               "bound flags not a sum of the documented flags");
  const double its = s[KV_STAT_ITERATIONS];
  if (c.poisson)
    KVSTAT_CHECK(its == std::floor(its) && its >= 0.0 && its <= 100.0,
                 "Newton steps not a whole number within 100");
  else
    KVSTAT_CHECK(its == 0.0, "KVST's Newton steps not 0");

  if (c.crit == 0) {
    KVSTAT_CHECK(kvfuzz::SameReal(s[KV_STAT_H], c.h), "stat[H] not the h given");
    if (c.table) KVSTAT_CHECK(kvfuzz::SameReal(s[KV_STAT_V], c.v), "stat[V] not the v given");
    KVSTAT_CHECK(s[KV_STAT_H_LOW] == 0.0 && s[KV_STAT_H_HIGH] == 0.0 && s[KV_STAT_V_LOW] == 0.0 &&
                     s[KV_STAT_V_HIGH] == 0.0,
                 "search range not 0 at given factors");
    KVSTAT_CHECK(evals == 1.0, "more than one graduation at given factors");
    KVSTAT_CHECK(bound == 0.0, "bound flags at given factors");
    return;
  }
  if (c.table)
    KVSTAT_CHECK(evals <= KV_MAX_EVALUATIONS_2D + 1,
                 "a table's search made more than KV_MAX_EVALUATIONS_2D graduations");
  // Each factor within the range of the search, and the flags of a factor at its bound.
  const int dirs = c.table ? 2 : 1;
  for (int d = 0; d < dirs; ++d) {
    const double x = s[d == 0 ? KV_STAT_H : KV_STAT_V];
    const double lo = s[d == 0 ? KV_STAT_H_LOW : KV_STAT_V_LOW];
    const double hi = s[d == 0 ? KV_STAT_H_HIGH : KV_STAT_V_HIGH];
    const std::string f = d == 0 ? "h" : "v";
    KVSTAT_CHECK(Finite(lo) && Finite(hi) && lo > 0.0 && lo <= hi,
                 "search range of " + f + " not finite, positive and ordered");
    KVSTAT_CHECK(x >= lo && x <= hi, f + " outside the search range in stat");
    if (c.has_range)
      KVSTAT_CHECK(x >= c.range[2 * d] && x <= c.range[2 * d + 1],
                   f + " outside the caller's range");
    else
      KVSTAT_CHECK(lo >= 1e-300 && hi <= 1e300,
                   "default range of " + f + " beyond [1e-300, 1e300]");
    const int flags = static_cast<int>(bound) >> (2 * d) & 3;
    const double to_lo = std::fabs(std::log10(x / lo)), to_hi = std::fabs(std::log10(hi / x));
    if (to_lo < 0.999e-3) KVSTAT_CHECK(flags & 1, f + " at its lower bound not flagged");
    if (to_lo > 1.001e-3) KVSTAT_CHECK(!(flags & 1), f + " flagged at its lower bound");
    if (to_hi < 0.999e-3) KVSTAT_CHECK(flags & 2, f + " at its upper bound not flagged");
    if (to_hi > 1.001e-3) KVSTAT_CHECK(!(flags & 2), f + " flagged at its upper bound");
  }
}

// The n w^2 of a table's band: a table with fewer rows than columns is graduated transposed,
// so w is the shorter side times the order along the longer one, plus 1.
inline double Work(const Call& c) {
  const double row = c.row, col = c.col;
  const double w = (c.row < c.col ? row * c.horder : col * c.vorder) + 1.0;
  return row * col * w * w;
}

// Whether the call is repeated with its unread arguments changed: every one but the searches of
// the larger tables, which cost the most.
inline bool Repeated(const Call& c) {
  return !c.table || c.crit == 0 || 3.0 * Work(c) <= (c.poisson ? kSearchWorkPoisson : kSearchWork);
}

// Makes the call and checks it: the status against the documented checks and storage codes,
// the outputs, the message, the inputs and the heap, and then the same call again with what it
// may not read changed (raw values or deaths at unobserved positions NaN, *h and *v NaN before a
// search, a range of NaNs at given factors) and its blocks elsewhere on the heap: the same status
// and the same bits.
inline void Check(const Call& c, Invoke invoke) {
  Survey& survey = TheSurvey();
  survey.call = &c;
  survey.this_input.clear();
  survey.failed_this_input = false;
  survey.called = false;
  ++survey.checked;

  const std::size_t bytes = c.count * sizeof(double);
  const kvfuzz::Block y(c.y.data(), bytes), wt(c.wt.data(), bytes);
  const kvfuzz::Block range(c.range, (c.table ? 4 : 2) * sizeof(double));
  const double h0 = c.crit == 0 ? c.h : Filled(c.fill), v0 = c.crit == 0 ? c.v : Filled(c.fill);
  Outputs o(c, h0, v0);
  const Outputs before(c, h0, v0);
  int requests = 0;
  if (kvfuzz::Tracing()) PrintCall(stderr, c);
  const int status = CallOnce(c, invoke, y, wt, c.has_range ? range.As<double>() : nullptr, o,
                              c.offset, &requests);
  survey.called = true;
  survey.status = status;
  std::memcpy(&survey.h, o.h.As<double>(), sizeof survey.h);
  std::memcpy(&survey.v, o.v.As<double>(), sizeof survey.v);
  std::memcpy(survey.stat, o.stat.As<double>(), sizeof survey.stat);
  if (kvfuzz::Tracing()) PrintResult(survey);

  KVSTAT_CHECK(
      y.Same(kvfuzz::Block(c.y.data(), bytes)) && wt.Same(kvfuzz::Block(c.wt.data(), bytes)),
      "an input array written");
  KVSTAT_CHECK(range.Same(kvfuzz::Block(c.range, range.size())), "range written");

  // The status: the documented checks first, nothing obtained before them; then a refused heap
  // request gives a storage code, and otherwise the computation succeeds or reports -21, -22
  // (Poisson), -23 or -24.
  KVSTAT_CHECK(Documented(c.entry, status),
               "status " + std::to_string(status) + " not documented for " + Name(c.entry));
  const std::vector<int> checks = CheckStatus(c);
  const bool storage = status <= -41 && status >= -45;
  if (!checks.empty()) {
    bool listed = false;
    for (int k : checks) listed = listed || k == status;
    KVSTAT_CHECK(listed,
                 "status " + std::to_string(status) + " where the checks give " + Codes(checks));
    KVSTAT_CHECK(requests == 0, "memory obtained before the checks");
  } else if (c.fail_at != 0 && c.fail_at <= requests) {
    KVSTAT_CHECK(storage, "status " + std::to_string(status) + " after a refused heap request");
  } else {
    KVSTAT_CHECK(status == 0 || status == -21 || status == -23 || status == -24 ||
                     (c.poisson && status == -22),
                 "status " + std::to_string(status) + " where the checks pass");
  }
  if (storage) KVSTAT_CHECK(c.fail_at != 0 && c.fail_at <= requests, "storage code unrefused");
  if (status == -45) KVSTAT_CHECK(c.row < c.col, "-45 without transposed copies");

  if (status != 0) {
    KVSTAT_CHECK(o.grad.Same(before.grad), "grad written on failure");
    KVSTAT_CHECK(o.se.Same(before.se), "se written on failure");
    KVSTAT_CHECK(o.dinv.Same(before.dinv), "dinv written on failure");
    KVSTAT_CHECK(o.stat.Same(before.stat), "stat written on failure");
    KVSTAT_CHECK(o.h.Same(before.h), "*h written on failure");
    KVSTAT_CHECK(o.v.Same(before.v), "*v written on failure");
    CheckMessage(c, o.msg, status);
  } else {
    if (!c.want_se) KVSTAT_CHECK(o.se.Same(before.se), "se written although NULL was passed");
    if (!c.want_dinv)
      KVSTAT_CHECK(o.dinv.Same(before.dinv), "dinv written although NULL was passed");
    CheckSuccess(c, o);
  }

  if (!Repeated(c)) return;
  std::vector<double> y2 = c.y;
  for (std::size_t i = 0; i < c.count; ++i)
    if (c.wt[i] == 0.0) y2[i] = kNaN;
  const double nans[4] = {kNaN, kNaN, kNaN, kNaN};
  const kvfuzz::Block yb2(y2.data(), bytes), nan_range(nans, range.size());
  const double* range2 = c.crit == 0   ? nan_range.As<double>()
                         : c.has_range ? range.As<double>()
                                       : nullptr;
  Outputs o2(c, c.crit == 0 ? c.h : kNaN, c.crit == 0 ? c.v : kNaN);
  int requests2 = 0;
  const int status2 = CallOnce(c, invoke, yb2, wt, range2, o2, (c.offset + 24) % 64, &requests2);
  KVSTAT_CHECK(status2 == status, "the call repeated gives another status");
  if (status2 != status) return;
  if (status == 0) {
    KVSTAT_CHECK(o2.grad.Same(o.grad), "the call repeated gives other grad");
    KVSTAT_CHECK(o2.se.Same(o.se), "the call repeated gives other se");
    KVSTAT_CHECK(o2.dinv.Same(o.dinv), "the call repeated gives other dinv");
    KVSTAT_CHECK(o2.stat.Same(o.stat), "the call repeated gives other stat");
    KVSTAT_CHECK(o2.h.Same(o.h) && (!c.table || o2.v.Same(o.v)),
                 "the call repeated gives other factors");
  } else {
    KVSTAT_CHECK(o2.msg.Same(o.msg), "the call repeated gives another message");
  }
}

// Decodes a call of `entry` from the input, front to back. Returns false when the sizes lie
// beyond the arrays the fuzzer gives and no early check refuses them (the call would read more
// than the caller holds), and for the searches of tables beyond kSearchWork (the checks
// passed: a refused table costs nothing).
inline bool Decode(kvfuzz::Reader& in, Entry entry, Call& c) {
  c.entry = entry;
  c.table = entry == kKvst2 || entry == kKvpo2;
  c.poisson = entry == kKvpo1 || entry == kKvpo2;
  if (c.table) {
    c.horder = Order(in);
    c.vorder = Order(in);
    c.row = Size(in, c.vorder, kMaxSide);
    c.col = Size(in, c.horder, kMaxSide);
  } else {
    c.horder = Order(in);
    c.row = 1;
    c.col = Size(in, c.horder, kMaxN);
  }
  c.crit = Criterion(in);
  c.h = Factor(in);
  if (c.table) c.v = Factor(in);
  c.hrate = Rate(in);
  if (c.table) c.vrate = Rate(in);
  if (!c.poisson) c.disp = Dispersion(in);
  Range(in, c);
  const std::uint8_t out = in.Byte();
  if (out >= 160) {
    c.want_se = out % 3 == 1;
    c.want_dinv = out % 3 == 0;
  }
  const std::uint8_t fail = in.Byte();
  c.fail_at = fail < 224 ? 0 : 1 + fail % 6;
  static const std::uint8_t fills[4] = {0xA5, 0xFF, 0x7F, 0x3C};
  c.fill = fills[in.Byte() % 4];

  const bool in_bounds = c.row >= 1 && c.col >= 1 && c.row <= (c.table ? kMaxSide : 1) &&
                         c.col <= (c.table ? kMaxSide : kMaxN);
  if (!in_bounds && EarlyStatus(c).empty()) return false;
  c.count = in_bounds ? static_cast<std::size_t>(c.row) * static_cast<std::size_t>(c.col) : 0;
  if (c.poisson) {
    c.wt = Values(in, c, kExpo, nullptr);
    Unobserved(in, c, c.wt);
    c.y = Values(in, c, kDeaths, &c.wt);
  } else {
    c.wt = Values(in, c, kWeight, nullptr);
    Unobserved(in, c, c.wt);
    c.y = Values(in, c, kRaw, nullptr);
  }
  Observations(in, c, c.y, c.wt);
  c.offset = kvfuzz::HeapOffset(in);
  return !(c.table && c.crit != 0 && CheckStatus(c).empty() &&
           Work(c) > (c.poisson ? kSearchWorkPoisson : kSearchWork));
}

// Decodes the call of `entry` and checks it; the body of each target.
inline int Fuzz(const std::uint8_t* data, std::size_t size, Entry entry, Invoke invoke) {
  kvfuzz::Reader in(data, size);
  Call c;
  if (!Decode(in, entry, c)) return 0;
  Check(c, invoke);
  return 0;
}

}  // namespace kvstat

#endif
