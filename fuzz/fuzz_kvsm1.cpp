// Fuzz target for KVSM1: sizes, orders, factors, rates, l, every array and a refused heap request
// come from the input. Besides the sanitizers' own checks it holds the library to its promises:
// the status is the documented one for the arguments, a failure leaves grad and stat as they
// were and writes exactly its message within KVSM1_MSG_SIZE bytes, a success leaves msg
// untouched and reports stat[3] = 0 and the criterion from the stored statistics, no input array
// is written, and every heap block is released.
#include <cstdint>

#include "fault_heap.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace {

// The validation status of the arguments, in the documented order of the tests.
int Validation(std::int32_t n, std::int32_t order, double h, double l, const double* weight) {
  if (static_cast<std::int64_t>(n) < 2 * static_cast<std::int64_t>(order) + 1) return 11;
  if (order < 1 || order > 4) return 12;
  for (std::int32_t i = 0; i < n; ++i)
    if (weight[i] < 0.0) return 13;
  if (h <= 0.0) return 14;
  if (l < 0.0 || l > 1.0) return 15;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::Reader in(data, size);
  const std::int32_t n = in.Int(-3, 40);
  const std::int32_t order = in.Int(-1, 6);
  const double h = in.Real(0.0, 1e4);
  const double rate = kvfuzz::PenaltyRate(in);
  const double l = kvfuzz::TableFactor(in);
  const int fail_at = in.Byte() < 192 ? 0 : in.Range(1, 5);
  // The caller's arrays hold n doubles each (none for a count of zero or less).
  const std::size_t count = n > 0 && n <= 40 ? static_cast<std::size_t>(n) : 0;
  if (n > 40) return 0;  // the arrays would have to hold n values
  const std::vector<double> raw = in.Reals(count, -1e3, 1e3);
  const std::vector<double> weight = in.Reals(count, 0.0, 100.0);
  const std::vector<double> stdwt = in.Reals(count, 0.0, 100.0);
  const std::vector<double> stdv = in.Reals(count, -1e3, 1e3);
  const bool absent = l == 0.0 && in.Byte() < 128;  // stdwt and std may be null when l = 0

  const kvfuzz::Block raw_b(raw.data(), count * sizeof(double));
  const kvfuzz::Block weight_b(weight.data(), count * sizeof(double));
  const kvfuzz::Block stdwt_b(stdwt.data(), count * sizeof(double));
  const kvfuzz::Block std_b(stdv.data(), count * sizeof(double));
  kvfuzz::Block grad(count * sizeof(double), in.Byte());
  kvfuzz::Block stat(5 * sizeof(double), in.Byte());
  kvfuzz::Block msg(KVSM1_MSG_SIZE, '#');
  const kvfuzz::Block grad0(grad.As<double>(), grad.size());
  const kvfuzz::Block stat0(stat.As<double>(), stat.size());
  const kvfuzz::Block msg0(msg.As<char>(), msg.size());

  // The call, made with the heap's blocks at the offset the input picks.
  const auto call = [&](double* g, double* st, char* m) {
    return KVSM1(n, order, h, rate, l, raw_b.As<double>(), weight_b.As<double>(), g, st,
                 absent ? nullptr : stdwt_b.As<double>(), absent ? nullptr : std_b.As<double>(), m);
  };
  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const int status = call(grad.As<double>(), stat.As<double>(), msg.As<char>());
  kvtest::HeapPlaceAt(0);
  const int requests = kvtest::HeapRequests();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM1(n %d, order %d, h %g, rate %g, l %g, refuse %d) = %d, %d requests\n", n,
                 order, h, rate, l, fail_at, status, requests);
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);

  // Inputs are never written.
  KVFUZZ_CHECK(raw_b.Same(kvfuzz::Block(raw.data(), count * sizeof(double))));
  KVFUZZ_CHECK(weight_b.Same(kvfuzz::Block(weight.data(), count * sizeof(double))));
  KVFUZZ_CHECK(stdwt_b.Same(kvfuzz::Block(stdwt.data(), count * sizeof(double))));
  KVFUZZ_CHECK(std_b.Same(kvfuzz::Block(stdv.data(), count * sizeof(double))));

  // The status: a rejected argument before any request; otherwise the band (-2) and the
  // right-hand side (-3), both made before anything is solved, and no request after them.
  const int invalid = Validation(n, order, h, l, weight.data());
  if (invalid != 0) {
    KVFUZZ_CHECK(status == invalid);
    KVFUZZ_CHECK(requests == 0);
  } else if (fail_at >= 1 && fail_at <= 2) {
    static const int codes[] = {-2, -3};
    KVFUZZ_CHECK(status == codes[fail_at - 1]);
    KVFUZZ_CHECK(requests == fail_at);
  } else {
    KVFUZZ_CHECK(status == 0 || status == -21);
    KVFUZZ_CHECK(requests == 2);
  }

  if (status != 0) {
    KVFUZZ_CHECK(grad.Same(grad0));
    KVFUZZ_CHECK(stat.Same(stat0));
    kvfuzz::CheckMessage(msg, status, 1);
  } else {
    KVFUZZ_CHECK(msg.Same(msg0));
    const double* s = stat.As<double>();
    KVFUZZ_CHECK(s[3] == 0.0);
    if (l == 0.0) KVFUZZ_CHECK(s[4] == 0.0);
    KVFUZZ_CHECK(kvfuzz::SameReal(s[0], ((1.0 - l) * s[1] + h * s[2]) + l * s[4]));
  }
  // Where the heap put the call's blocks may not change a stored bit.
  if (offset != 0 && status == 0) {
    kvfuzz::Block grad1(grad.size(), 0), stat1(stat.size(), 0), msg1(msg.size(), '#');
    kvtest::HeapReset();
    KVFUZZ_CHECK(call(grad1.As<double>(), stat1.As<double>(), msg1.As<char>()) == 0);
    KVFUZZ_CHECK(grad1.Same(grad) && stat1.Same(stat));
  }
  return 0;
}
