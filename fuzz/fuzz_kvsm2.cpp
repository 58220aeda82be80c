// Fuzz target for KVSM2: the table's shape (fewer rows than columns takes the transposed route),
// both orders, factors and rates, l, every array and a refused heap request come from the input.
// Besides the sanitizers' own checks it holds the library to its promises: the status is the
// documented one for the arguments and the route, a failure leaves grad and stat as they were
// and writes exactly its message within KVSM2_MSG_SIZE bytes, a success leaves msg untouched and
// reports the criterion from the stored statistics, no input array is written, and every heap
// block is released.
#include <cstdint>

#include "fault_heap.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace {

// The validation status of the core for the caller's table, in the documented order of the
// tests (on the transposed route the core tests the same pairs and gives the same status).
int Validation(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder,
               double h, double v, double l, const double* weight, const double* stdwt) {
  if (static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1) return 11;
  if (static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1) return 11;
  if (horder < 1 || horder > 4) return 12;
  if (vorder < 1 || vorder > 4) return 12;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  for (std::int64_t j = 0; j < n; ++j)
    if (weight[j] < 0.0) return 13;
  if (h <= 0.0 || v <= 0.0) return 14;
  if (l < 0.0 || l > 1.0) return 15;
  if (l != 0.0)
    for (std::int64_t j = 0; j < n; ++j)
      if (stdwt[j] < 0.0) return 16;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::Reader in(data, size);
  const std::int32_t row = in.Int(-2, 14);
  const std::int32_t col = in.Int(-2, 14);
  const std::int32_t horder = in.Int(-1, 5);
  const std::int32_t vorder = in.Int(-1, 5);
  const double h = in.Real(0.0, 1e3);
  const double v = in.Real(0.0, 1e3);
  const double hrate = kvfuzz::PenaltyRate(in);
  const double vrate = kvfuzz::PenaltyRate(in);
  const double l = kvfuzz::TableFactor(in);
  const int fail_at = in.Byte() < 176 ? 0 : in.Range(1, 11);
  // The caller's arrays hold row*col doubles each (none when that is zero or less).
  const std::int64_t cells = static_cast<std::int64_t>(row) * col;
  const bool small = row >= -2 && row <= 14 && col >= -2 && col <= 14;
  if (!small && cells > 0) return 0;  // the arrays would have to hold row*col values
  const std::size_t count = cells > 0 ? static_cast<std::size_t>(cells) : 0;
  const std::vector<double> raw = in.Reals(count, -1e3, 1e3);
  const std::vector<double> weight = in.Reals(count, 0.0, 100.0);
  const std::vector<double> stdwt = in.Reals(count, 0.0, 100.0);
  const std::vector<double> stdv = in.Reals(count, -1e3, 1e3);
  const bool absent = l == 0.0 && in.Byte() < 128;  // stdwt and std may be null when l = 0

  const std::size_t bytes = count * sizeof(double);
  const kvfuzz::Block raw_b(raw.data(), bytes), weight_b(weight.data(), bytes);
  const kvfuzz::Block stdwt_b(stdwt.data(), bytes), std_b(stdv.data(), bytes);
  kvfuzz::Block grad(bytes, in.Byte());
  kvfuzz::Block stat(5 * sizeof(double), in.Byte());
  kvfuzz::Block msg(KVSM2_MSG_SIZE, '#');
  const kvfuzz::Block grad0(grad.As<double>(), grad.size());
  const kvfuzz::Block stat0(stat.As<double>(), stat.size());
  const kvfuzz::Block msg0(msg.As<char>(), msg.size());

  // The call, made with the heap's blocks at the offset the input picks.
  const auto call = [&](double* g, double* st, char* m) {
    return KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, raw_b.As<double>(),
                 weight_b.As<double>(), g, st, absent ? nullptr : stdwt_b.As<double>(),
                 absent ? nullptr : std_b.As<double>(), m);
  };
  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const int status = call(grad.As<double>(), stat.As<double>(), msg.As<char>());
  kvtest::HeapPlaceAt(0);
  const int requests = kvtest::HeapRequests();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM2(%d x %d, orders %d %d, h %g, v %g, rates %g %g, l %g, refuse %d) = %d, "
                 "%d requests\n",
                 row, col, horder, vorder, h, v, hrate, vrate, l, fail_at, status, requests);
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);

  KVFUZZ_CHECK(raw_b.Same(kvfuzz::Block(raw.data(), bytes)));
  KVFUZZ_CHECK(weight_b.Same(kvfuzz::Block(weight.data(), bytes)));
  KVFUZZ_CHECK(stdwt_b.Same(kvfuzz::Block(stdwt.data(), bytes)));
  KVFUZZ_CHECK(std_b.Same(kvfuzz::Block(stdv.data(), bytes)));

  // The transposed route first makes its copies (raw, weight, result; stdwt and std when
  // l != 0), before any validation; a negative row*col cannot size them. Then the core
  // validates and requests its band (-11), right-hand side (-12) and vertical band (-5), all
  // before anything is solved, and no request after them.
  const bool transposed = row < col;
  const int copies = transposed ? (l != 0.0 ? 5 : 3) : 0;
  const int invalid = Validation(row, col, horder, vorder, h, v, l, weight.data(), stdwt.data());
  if (transposed && cells < 0) {
    KVFUZZ_CHECK(status == -31);
    KVFUZZ_CHECK(requests == 0);
  } else if (fail_at >= 1 && fail_at <= copies) {
    KVFUZZ_CHECK(status == -31);
    KVFUZZ_CHECK(requests == fail_at);
  } else if (invalid != 0) {
    KVFUZZ_CHECK(status == invalid);
    KVFUZZ_CHECK(requests == copies);
  } else if (fail_at > copies && fail_at <= copies + 3) {
    static const int codes[] = {-11, -12, -5};
    KVFUZZ_CHECK(status == codes[fail_at - copies - 1]);
    KVFUZZ_CHECK(requests == fail_at);
  } else {
    KVFUZZ_CHECK(status == 0 || status == -21);
    KVFUZZ_CHECK(requests == copies + 3);
  }

  if (status != 0) {
    KVFUZZ_CHECK(grad.Same(grad0));
    KVFUZZ_CHECK(stat.Same(stat0));
    kvfuzz::CheckMessage(msg, status, 2);
  } else {
    KVFUZZ_CHECK(msg.Same(msg0));
    const double* s = stat.As<double>();
    if (l == 0.0) KVFUZZ_CHECK(s[4] == 0.0);
    // F + h*Sh + v*Sv + l*T from the stored elements, summed in the core's order: on the
    // transposed route the core's horizontal direction is the caller's vertical one.
    const double criterion = transposed ? ((v * s[3] + s[1]) + h * s[2]) + l * s[4]
                                        : ((h * s[2] + s[1]) + v * s[3]) + l * s[4];
    KVFUZZ_CHECK(kvfuzz::SameReal(s[0], criterion));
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
