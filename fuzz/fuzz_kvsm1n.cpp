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
  const double rate = kvfuzz::PenaltyRate(in);
  const double l = kvfuzz::TableFactor(in);
  const int problems = count > 0 ? count : 0;
  const int fail_at = in.Byte() < 192 ? 0 : in.Range(1, 4 * problems + 1);
  const bool shape_rejected =
      static_cast<std::int64_t>(n) < 2 * static_cast<std::int64_t>(order) + 1 || order < 1 ||
      order > 4;
  if (n > 40 && !shape_rejected) return 0;  // the arrays would have to hold count*n values
  const std::size_t cells = n > 0 && n <= 40 ? static_cast<std::size_t>(n) : 0;
  const kvfuzz::BatchInputs d =
      kvfuzz::ReadBatchInputs(in, cells * static_cast<std::size_t>(problems), l);
  kvfuzz::BatchBlocks b(d, cells, count);

  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const std::int32_t result = KVSM1N(
      count, n, order, h, rate, l, b.raw.As<double>(), b.weight.As<double>(), b.grad.As<double>(),
      b.stat.As<double>(), b.stdwt_or_null, b.stdv_or_null, b.status.As<std::int32_t>());
  kvtest::HeapPlaceAt(0);
  const std::vector<std::size_t> batch_requests = kvtest::HeapRequestSizes();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM1N(count %d, n %d, order %d, h %g, rate %g, l %g, refuse %d, offset %zu) = "
                 "%d, %zu requests\n",
                 count, n, order, h, rate, l, fail_at, offset, result, batch_requests.size());
  if (!kvfuzz::CheckBatchCall(count, result, batch_requests, d, b)) return 0;

  // Each problem alone, on its slices (all at the start of the empty arrays of a vector that
  // no call reads).
  const auto single = [&](int k, double* g, double* st) {
    const std::size_t at = static_cast<std::size_t>(k) * cells;
    char msg[KVSM1_MSG_SIZE];
    return KVSM1(n, order, h, rate, l, b.raw.As<double>() + at, b.weight.As<double>() + at, g, st,
                 d.absent ? nullptr : b.stdwt.As<double>() + at,
                 d.absent ? nullptr : b.stdv.As<double>() + at, msg);
  };
  kvfuzz::CheckAgainstSingles(result, batch_requests, problems, cells, fail_at, d, b, single);
  return 0;
}
