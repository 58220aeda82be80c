// Fuzz target for KVSM1N: the count of problems (0 to 9, or negative), the shared n, order,
// factor, rate and l, every array (NaNs of distinct payloads among the values), the heap offset
// and a refused heap request come from the input. The batch is called once, then the single
// call KVSM1 on each problem's slices, one after another with the same request refused; the run
// stops when any bit of a problem's status, grad or stat differs from its single call's, when
// the result is not the number of nonzero statuses, when the heap requests are not the single
// calls' in the same order, when an input is written or a block left unreleased. A negative
// count must return KV_BAD_COUNT having requested, read and written nothing. A vector longer
// than the arrays can hold is taken only when every call rejects its shape before reading
// (order outside 1..4, or fewer than 2*order + 1 values): then the arrays are empty blocks, so
// that any read of them is an overrun.
#include <cstdint>
#include <vector>

#include "fault_heap.h"
#include "fuzz_batch.h"
#include "fuzz_common.h"
#include "kervel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::Reader in(data, size);
  const std::int32_t count = kvfuzz::BatchCount(in);
  const std::int32_t n = in.Int(-3, 40);
  const std::int32_t order = in.Int(-1, 6);
  const double h = in.Real(0.0, 1e4);
  const double rate = in.Byte() < 128 ? 0.0 : in.Real(-2.0, 2.0);
  const std::uint8_t lmode = in.Byte();
  const double l = lmode < 96 ? 0.0 : lmode < 112 ? -0.0 : in.Real(0.0, 1.0);
  const int problems = count > 0 ? count : 0;
  const int fail_at = in.Byte() < 192 ? 0 : in.Range(1, 4 * problems + 1);
  const bool shape_rejected =
      static_cast<std::int64_t>(n) < 2 * static_cast<std::int64_t>(order) + 1 || order < 1 ||
      order > 4;
  if (n > 40 && !shape_rejected) return 0;  // the arrays would have to hold count*n values
  const std::size_t cells = n > 0 && n <= 40 ? static_cast<std::size_t>(n) : 0;
  const std::size_t total = cells * static_cast<std::size_t>(problems);
  std::vector<double> raw = in.Reals(total, -1e3, 1e3);
  std::vector<double> weight = in.Reals(total, 0.0, 100.0);
  std::vector<double> stdwt = in.Reals(total, 0.0, 100.0);
  std::vector<double> stdv = in.Reals(total, -1e3, 1e3);
  std::vector<double>* const arrays[] = {&raw, &weight, &stdwt, &stdv};
  kvfuzz::PokeNaNs(in, arrays, 4);
  const bool absent = l == 0.0 && in.Byte() < 128;  // stdwt and stdval may be null when l = 0
  const std::uint8_t grad_fill = in.Byte(), stat_fill = in.Byte(), status_fill = in.Byte();

  const std::size_t bytes = total * sizeof(double);
  const kvfuzz::Block raw_b(raw.data(), bytes), weight_b(weight.data(), bytes);
  const kvfuzz::Block stdwt_b(stdwt.data(), bytes), std_b(stdv.data(), bytes);
  // A negative count gets one problem's worth of outputs, which must stay untouched.
  const std::size_t out_problems = count < 0 ? 1 : static_cast<std::size_t>(problems);
  kvfuzz::Block grad(cells * out_problems * sizeof(double), grad_fill);
  kvfuzz::Block stat(5 * out_problems * sizeof(double), stat_fill);
  kvfuzz::Block status(out_problems * sizeof(std::int32_t), status_fill);
  const kvfuzz::Block grad0(grad.As<double>(), grad.size());
  const kvfuzz::Block stat0(stat.As<double>(), stat.size());
  const kvfuzz::Block status0(status.As<std::int32_t>(), status.size());
  const double* stdwt_p = absent ? nullptr : stdwt_b.As<double>();
  const double* std_p = absent ? nullptr : std_b.As<double>();

  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const std::int32_t result =
      KVSM1N(count, n, order, h, rate, l, raw_b.As<double>(), weight_b.As<double>(),
             grad.As<double>(), stat.As<double>(), stdwt_p, std_p, status.As<std::int32_t>());
  kvtest::HeapPlaceAt(0);
  const std::vector<std::size_t> batch_requests = kvtest::HeapRequestSizes();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM1N(count %d, n %d, order %d, h %g, rate %g, l %g, refuse %d, offset %zu) = "
                 "%d, %zu requests\n",
                 count, n, order, h, rate, l, fail_at, offset, result, batch_requests.size());
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);

  // Inputs are never written.
  KVFUZZ_CHECK(raw_b.Same(kvfuzz::Block(raw.data(), bytes)));
  KVFUZZ_CHECK(weight_b.Same(kvfuzz::Block(weight.data(), bytes)));
  KVFUZZ_CHECK(stdwt_b.Same(kvfuzz::Block(stdwt.data(), bytes)));
  KVFUZZ_CHECK(std_b.Same(kvfuzz::Block(stdv.data(), bytes)));

  if (count < 0) {
    KVFUZZ_CHECK(result == KV_BAD_COUNT);
    KVFUZZ_CHECK(batch_requests.empty());
    KVFUZZ_CHECK(grad.Same(grad0) && stat.Same(stat0) && status.Same(status0));
    return 0;
  }

  // Each problem alone, on its slices (all at the start of the empty arrays of a vector that
  // no call reads).
  const auto single = [&](int k, double* g, double* st) {
    const std::size_t at = static_cast<std::size_t>(k) * cells;
    char msg[KVSM1_MSG_SIZE];
    return KVSM1(n, order, h, rate, l, raw_b.As<double>() + at, weight_b.As<double>() + at, g, st,
                 absent ? nullptr : stdwt_b.As<double>() + at,
                 absent ? nullptr : std_b.As<double>() + at, msg);
  };
  const std::vector<kvfuzz::SingleResult> singles =
      kvfuzz::RunSingles(problems, cells, fail_at, grad_fill, stat_fill, single);
  kvfuzz::CheckBatch(result, singles, cells, grad, stat, status, batch_requests);
  return 0;
}
