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
  const double hrate = in.Byte() < 128 ? 0.0 : in.Real(-2.0, 2.0);
  const double vrate = in.Byte() < 128 ? 0.0 : in.Real(-2.0, 2.0);
  const std::uint8_t lmode = in.Byte();
  const double l = lmode < 96 ? 0.0 : lmode < 112 ? -0.0 : in.Real(0.0, 1.0);
  const int problems = count > 0 ? count : 0;
  // Up to ten requests a table (five copies on the transposed route with l != 0, then five).
  const int fail_at = in.Byte() < 176 ? 0 : in.Range(1, 10 * problems + 1);
  const std::int64_t shape = static_cast<std::int64_t>(row) * col;
  const bool small = row >= -2 && row <= 12 && col >= -2 && col <= 12;
  const bool never_reads = NeverReads(row, col, horder, vorder);
  if (!small && !never_reads) return 0;  // the arrays would have to hold count*row*col values
  const std::size_t cells = small && shape > 0 ? static_cast<std::size_t>(shape) : 0;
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
  const std::int32_t result = KVSM2N(count, row, col, horder, vorder, h, v, hrate, vrate, l,
                                     raw_b.As<double>(), weight_b.As<double>(), grad.As<double>(),
                                     stat.As<double>(), stdwt_p, std_p, status.As<std::int32_t>());
  kvtest::HeapPlaceAt(0);
  const std::vector<std::size_t> batch_requests = kvtest::HeapRequestSizes();
  if (kvfuzz::Tracing())
    std::fprintf(stderr,
                 "KVSM2N(count %d, %d x %d, orders %d %d, h %g, v %g, rates %g %g, l %g, "
                 "refuse %d, offset %zu) = %d, %zu requests\n",
                 count, row, col, horder, vorder, h, v, hrate, vrate, l, fail_at, offset, result,
                 batch_requests.size());
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);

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

  // Each table alone, on its slices (all at the start of the empty arrays of a table that no
  // call reads).
  const auto single = [&](int k, double* g, double* st) {
    const std::size_t at = static_cast<std::size_t>(k) * cells;
    char msg[KVSM2_MSG_SIZE];
    return KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, raw_b.As<double>() + at,
                 weight_b.As<double>() + at, g, st, absent ? nullptr : stdwt_b.As<double>() + at,
                 absent ? nullptr : std_b.As<double>() + at, msg);
  };
  const std::vector<kvfuzz::SingleResult> singles =
      kvfuzz::RunSingles(problems, cells, fail_at, grad_fill, stat_fill, single);
  kvfuzz::CheckBatch(result, singles, cells, grad, stat, status, batch_requests);
  return 0;
}
