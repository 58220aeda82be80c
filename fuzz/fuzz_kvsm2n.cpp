// Fuzz target for KVSM2N: the count of problems (0 to 9, or negative), the shared shape (fewer
// rows than columns takes the transposed route), orders, factors, rates and l, every array (NaNs
// of distinct payloads among the values), the heap offset and a refused heap request come from
// the input. The batch is called once, then the single call KVSM2 on each table's slices, one
// after another with the same request refused; the run stops when any bit of a problem's
// status, grad or stat differs from its single call's, when the result is not the number of
// nonzero statuses, when the heap requests are not the single calls' in the same order, when an
// input is written or a block left unreleased. A negative count must return KV_BAD_COUNT having
// requested, read and written nothing. A table larger than the arrays can hold is taken only
// when no call reads it: on the direct route a shape rejected before anything is read (11, 12),
// on the transposed route copies larger than the test heap serves (-31); the arrays are then
// empty blocks, so that any read of them is an overrun.
#include <cstdint>
#include <vector>

#include "fault_heap.h"
#include "fuzz_batch.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace {

// True when the single call on a row x col table with these orders reads none of its arrays
// whatever the heap does, in the documented order of its steps.
bool NeverReads(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder) {
  const std::int64_t cells = static_cast<std::int64_t>(row) * col;
  if (cells <= 0) return true;  // nothing to read (the copies of a negative count are refused)
  if (row < col) {
    // The transposed route copies first: the test heap refuses more than 2^40 bytes.
    return static_cast<std::uint64_t>(cells) > (std::uint64_t{1} << 40) / sizeof(double);
  }
  return static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1 ||
         static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1 || horder < 1 ||
         horder > 4 || vorder < 1 || vorder > 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::Reader in(data, size);
  const std::int32_t count = kvfuzz::BatchCount(in);
  const std::int32_t row = in.Int(-2, 12);
  const std::int32_t col = in.Int(-2, 12);
  const std::int32_t horder = in.Int(-1, 5);
  const std::int32_t vorder = in.Int(-1, 5);
  const double h = in.Real(0.0, 1e3);
  const double v = in.Real(0.0, 1e3);
  const double hrate = kvfuzz::PenaltyRate(in);
  const double vrate = kvfuzz::PenaltyRate(in);
  const double l = kvfuzz::TableFactor(in);
  const int problems = count > 0 ? count : 0;
  // Up to ten requests a table (five copies on the transposed route with l != 0, then five).
  const int fail_at = in.Byte() < 176 ? 0 : in.Range(1, 10 * problems + 1);
  const std::int64_t shape = static_cast<std::int64_t>(row) * col;
  const bool small = row >= -2 && row <= 12 && col >= -2 && col <= 12;
  const bool never_reads = NeverReads(row, col, horder, vorder);
  if (!small && !never_reads) return 0;  // the arrays would have to hold count*row*col values
  const std::size_t cells = small && shape > 0 ? static_cast<std::size_t>(shape) : 0;
  const kvfuzz::BatchInputs d =
      kvfuzz::ReadBatchInputs(in, cells * static_cast<std::size_t>(problems), l);
  kvfuzz::BatchBlocks b(d, cells, count);

  const std::size_t offset = kvfuzz::HeapOffset(in);
  kvtest::HeapPlaceAt(offset);
  kvtest::HeapReset(fail_at);
  const std::int32_t result =
      KVSM2N(count, row, col, horder, vorder, h, v, hrate, vrate, l, b.raw.As<double>(),
             b.weight.As<double>(), b.grad.As<double>(), b.stat.As<double>(), b.stdwt_or_null,
             b.stdv_or_null, b.status.As<std::int32_t>());
  kvtest::HeapPlaceAt(0);
  const std::vector<std::size_t> batch_requests = kvtest::HeapRequestSizes();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM2N(count %d, %d x %d, orders %d %d, h %g, v %g, rates %g %g, l %g, "
                 "refuse %d, offset %zu) = %d, %zu requests\n",
                 count, row, col, horder, vorder, h, v, hrate, vrate, l, fail_at, offset, result,
                 batch_requests.size());
  if (!kvfuzz::CheckBatchCall(count, result, batch_requests, d, b)) return 0;

  // Each table alone, on its slices (all at the start of the empty arrays of a table that no
  // call reads).
  const auto single = [&](int k, double* g, double* st) {
    const std::size_t at = static_cast<std::size_t>(k) * cells;
    char msg[KVSM2_MSG_SIZE];
    return KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, b.raw.As<double>() + at,
                 b.weight.As<double>() + at, g, st, d.absent ? nullptr : b.stdwt.As<double>() + at,
                 d.absent ? nullptr : b.stdv.As<double>() + at, msg);
  };
  kvfuzz::CheckAgainstSingles(result, batch_requests, problems, cells, fail_at, d, b, single);
  return 0;
}
