// Fuzz target for SolvEq: the order, the transposition flag, the matrix and right-hand side
// (NaN, infinities, signed zeros, huge and tiny values among them) and a refused heap request
// come from the input. It checks that a and b are never written, that the result is the
// documented code for the arguments (or, after a solve, the largest residual, recomputed here,
// or NaN), that x is untouched where the code says so, and that every heap block is released.
#include <cmath>
#include <cstdint>

#include "fault_heap.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace {

// True when some row of the system matrix (a, or a transposed) has no entry whose magnitude
// compares greater than zero.
bool HasEmptyRow(std::int32_t n, const double* a, bool transposed) {
  for (std::int32_t i = 0; i < n; ++i) {
    bool nonzero = false;
    for (std::int32_t j = 0; j < n; ++j)
      if (std::fabs(transposed ? a[j * n + i] : a[i * n + j]) > 0.0) nonzero = true;
    if (!nonzero) return true;
  }
  return false;
}

// The largest |sum_j sys(i,j) x[j] - b[i]|, the products added in ascending j; NaN when some
// residual is NaN.
double Residual(std::int32_t n, const double* a, bool transposed, const double* b,
                const double* x) {
  double res = 0.0;
  bool nan = false;
  for (std::int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < n; ++j) s += (transposed ? a[j * n + i] : a[i * n + j]) * x[j];
    const double r = std::fabs(s - b[i]);
    if (r > res) res = r;
    if (std::isnan(r)) nan = true;
  }
  return nan ? NAN : res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::Reader in(data, size);
  const std::int32_t n = in.Int(-2, 12);
  const std::uint8_t tmode = in.Byte();
  const std::int32_t trans = tmode < 110 ? 0 : tmode < 220 ? 1 : in.Int(-3, 5);
  const int fail_at = in.Byte() < 192 ? 0 : in.Range(1, 5);
  if (n > 12) return 0;  // the arrays would have to hold n*n values
  const std::size_t m = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<double> a = in.Reals(m * m, -10.0, 10.0);
  // Some matrices with structure: zero rows or columns, a repeated row.
  const std::uint8_t shape = in.Byte();
  if (m > 1 && shape >= 200) {
    const std::size_t k = shape % m;
    for (std::size_t j = 0; j < m; ++j) {
      if (shape % 3 == 0) a[k * m + j] = 0.0;
      if (shape % 3 == 1) a[j * m + k] = 0.0;
      if (shape % 3 == 2) a[k * m + j] = a[((k + 1) % m) * m + j];
    }
  }
  const std::vector<double> b = in.Reals(m, -10.0, 10.0);
  const kvfuzz::Block a_b(a.data(), m * m * sizeof(double));
  const kvfuzz::Block b_b(b.data(), m * sizeof(double));
  kvfuzz::Block x(m * sizeof(double), in.Byte());
  const kvfuzz::Block x0(x.As<double>(), x.size());

  // The call, made with the heap's blocks at the offset the input picks.
  const auto call = [&](double* xs) {
    return SolvEq(n, a_b.As<double>(), b_b.As<double>(), xs, trans);
  };
  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const double result = call(x.As<double>());
  kvtest::HeapPlaceAt(0);
  const int requests = kvtest::HeapRequests();
  if (kvfuzz::Tracing())
    std::fprintf(stderr, "SolvEq(n %d, trans %d, refuse %d) = %g, %d requests\n", n, trans, fail_at,
                 result, requests);
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);

  // a and b are never written.
  KVFUZZ_CHECK(a_b.Same(kvfuzz::Block(a.data(), m * m * sizeof(double))));
  KVFUZZ_CHECK(b_b.Same(kvfuzz::Block(b.data(), m * sizeof(double))));

  // Requests: pivot list (-11), work copy (-12), then trans is examined (-9), the transposed
  // copy (-13, trans 1 only) and the scale factors of the factorisation (-13).
  const bool transposed = trans == 1;
  const int copy = transposed ? 3 : -1;  // request number of the transposed copy
  const int scale = transposed ? 4 : 3;  // request number of the scale factors
  const bool x_is_b =
      x.size() == b_b.size() && std::memcmp(x.As<double>(), b_b.As<double>(), x.size()) == 0;
  if (n < 0) {
    KVFUZZ_CHECK(result == -11.0);
    KVFUZZ_CHECK(requests == 0);
  } else if (fail_at == 1 || fail_at == 2) {
    KVFUZZ_CHECK(result == (fail_at == 1 ? -11.0 : -12.0));
    KVFUZZ_CHECK(requests == fail_at);
  } else if (trans != 0 && trans != 1) {
    KVFUZZ_CHECK(result == -9.0);
    KVFUZZ_CHECK(requests == 2);
  } else if (fail_at == copy) {
    KVFUZZ_CHECK(result == -13.0);
    KVFUZZ_CHECK(requests == copy);
  } else if (fail_at == scale) {
    KVFUZZ_CHECK(result == -13.0);
    KVFUZZ_CHECK(requests == scale);
    KVFUZZ_CHECK(x_is_b);
  } else if (HasEmptyRow(n, a.data(), transposed)) {
    KVFUZZ_CHECK(result == -1.0);
    KVFUZZ_CHECK(x_is_b);
  } else {
    KVFUZZ_CHECK(requests == scale);
    KVFUZZ_CHECK(std::isnan(result) || result >= 0.0);
    KVFUZZ_CHECK(
        kvfuzz::SameReal(result, Residual(n, a.data(), transposed, b.data(), x.As<double>())));
    return 0;
  }
  // Every failure before the copy of b leaves x untouched.
  if (result != -1.0 && !(result == -13.0 && fail_at == scale)) KVFUZZ_CHECK(x.Same(x0));
  // Where the heap put the call's blocks may not change a stored bit.
  if (offset != 0 && result >= 0.0) {
    kvfuzz::Block x1(x.size(), 0);
    kvtest::HeapReset();
    const double again = call(x1.As<double>());
    KVFUZZ_CHECK(std::memcmp(&again, &result, sizeof result) == 0 && x1.Same(x));
  }
  return 0;
}
