// Shared pieces of the fuzz targets of the batch entry points (KVSM1N, KVSM2N): the count of
// problems, the arrays with NaNs of distinct payloads poked among them (so that which NaN a sum
// keeps is checked too) on blocks of their exact size, the checks of the inputs and of a negative
// count, the single calls run one after another under the refusal of the same heap request as the
// batch, and the bit-for-bit comparison of every problem with its single call.
#ifndef KERVEL_FUZZ_BATCH_H
#define KERVEL_FUZZ_BATCH_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fault_heap.h"
#include "fuzz_common.h"
#include "kervel.h"

namespace kvfuzz {

// The number of problems: 0 to 9, or now and then a negative count (the batch then reads and
// writes nothing and returns KV_BAD_COUNT).
inline std::int32_t BatchCount(Reader& in) {
  const std::uint8_t mode = in.Byte();
  if (mode < 248) return mode % 10;
  static const std::int32_t negative[] = {-1, -2, std::numeric_limits<std::int32_t>::min(), -1000};
  return negative[mode % 4];
}

// Overwrites up to seven elements of the arrays with NaNs whose payloads (and signs, quiet or
// signalling) the input chooses: where two meet in a sum or product, the NaN a lane keeps must be
// the one its single call keeps.
inline void PokeNaNs(Reader& in, std::vector<double>* const* arrays, int array_count) {
  const int pokes = in.Byte() % 8;
  for (int p = 0; p < pokes; ++p) {
    std::vector<double>& a = *arrays[in.Byte() % array_count];
    const std::size_t at = static_cast<std::size_t>(in.Byte()) << 8 | in.Byte();
    const std::uint8_t kind = in.Byte();
    const std::uint64_t payload = static_cast<std::uint64_t>(in.Byte()) << 8 | in.Byte();
    if (a.empty()) continue;
    // Quiet (bit 51 set) or signalling (bit 51 clear, payload nonzero), either sign.
    std::uint64_t bits = 0x7FF0000000000000u | (payload << 20) | (payload + 1);
    if ((kind & 1u) != 0)
      bits |= std::uint64_t{1} << 51;
    else
      bits &= ~(std::uint64_t{1} << 51);
    if ((kind & 2u) != 0) bits |= std::uint64_t{1} << 63;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    a[at % a.size()] = v;
  }
}

// What the input gives of a batch's arrays once its arguments are read: raw, weight, stdwt and
// stdval of `total` values each (NaNs of distinct payloads poked among them), whether stdwt and
// stdval are passed null (only when l = 0), and the patterns the outputs start with.
struct BatchInputs {
  std::vector<double> raw, weight, stdwt, stdv;
  bool absent;
  std::uint8_t grad_fill, stat_fill, status_fill;
};

// Reads the arrays of a batch of `total` values from the input, in the order of BatchInputs.
inline BatchInputs ReadBatchInputs(Reader& in, std::size_t total, double l) {
  BatchInputs d;
  d.raw = in.Reals(total, -1e3, 1e3);
  d.weight = in.Reals(total, 0.0, 100.0);
  d.stdwt = in.Reals(total, 0.0, 100.0);
  d.stdv = in.Reals(total, -1e3, 1e3);
  std::vector<double>* const arrays[] = {&d.raw, &d.weight, &d.stdwt, &d.stdv};
  PokeNaNs(in, arrays, 4);
  d.absent = l == 0.0 && in.Byte() < 128;
  d.grad_fill = in.Byte();
  d.stat_fill = in.Byte();
  d.status_fill = in.Byte();
  return d;
}

// The arrays of a batch call of `count` problems of `cells` values, each on a block of exactly
// its size: the inputs, and the outputs (one problem's worth for a negative count, which must
// leave them as they were) filled with the input's patterns, with copies of what they first hold.
struct BatchBlocks {
  BatchBlocks(const BatchInputs& d, std::size_t cells, std::int32_t count)
      : raw(d.raw.data(), d.raw.size() * sizeof(double)),
        weight(d.weight.data(), d.weight.size() * sizeof(double)),
        stdwt(d.stdwt.data(), d.stdwt.size() * sizeof(double)),
        stdv(d.stdv.data(), d.stdv.size() * sizeof(double)),
        grad(cells * Problems(count) * sizeof(double), d.grad_fill),
        stat(5 * Problems(count) * sizeof(double), d.stat_fill),
        status(Problems(count) * sizeof(std::int32_t), d.status_fill),
        grad0(grad.As<double>(), grad.size()),
        stat0(stat.As<double>(), stat.size()),
        status0(status.As<std::int32_t>(), status.size()),
        stdwt_or_null(d.absent ? nullptr : stdwt.As<double>()),
        stdv_or_null(d.absent ? nullptr : stdv.As<double>()) {}

  // The number of problems whose outputs the call is given.
  static std::size_t Problems(std::int32_t count) {
    return count < 0 ? 1 : static_cast<std::size_t>(count);
  }

  const Block raw, weight, stdwt, stdv;
  Block grad, stat, status;
  const Block grad0, stat0, status0;
  const double* const stdwt_or_null;  // what the call is given: stdwt, or null when absent
  const double* const stdv_or_null;
};

// Checks what a batch call keeps whatever its problems: every block released, no input written,
// and for a negative count KV_BAD_COUNT with no heap request and no output written. Returns
// whether there are problems to compare with their single calls (the count is not negative).
inline bool CheckBatchCall(std::int32_t count, std::int32_t result,
                           const std::vector<std::size_t>& requests, const BatchInputs& d,
                           const BatchBlocks& b) {
  KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);
  KVFUZZ_CHECK(b.raw.Same(Block(d.raw.data(), d.raw.size() * sizeof(double))));
  KVFUZZ_CHECK(b.weight.Same(Block(d.weight.data(), d.weight.size() * sizeof(double))));
  KVFUZZ_CHECK(b.stdwt.Same(Block(d.stdwt.data(), d.stdwt.size() * sizeof(double))));
  KVFUZZ_CHECK(b.stdv.Same(Block(d.stdv.data(), d.stdv.size() * sizeof(double))));
  if (count >= 0) return true;
  KVFUZZ_CHECK(result == KV_BAD_COUNT);
  KVFUZZ_CHECK(requests.empty());
  KVFUZZ_CHECK(b.grad.Same(b.grad0) && b.stat.Same(b.stat0) && b.status.Same(b.status0));
  return false;
}

// What one single call leaves: its status, grad (cells doubles) and stat (5 doubles) as bytes,
// and the sizes of its heap requests.
struct SingleResult {
  std::int32_t status;
  std::vector<std::uint8_t> grad, stat;
  std::vector<std::size_t> requests;
};

// Runs the single calls of problems 0 .. count-1 one after another, as the batch makes their
// requests: the batch's request number fail_at (0: none) is refused in the call that makes it.
// call(k, grad, stat) makes the single call of problem k into the given outputs, which start
// filled with the batch's patterns.
template <typename Call>
std::vector<SingleResult> RunSingles(int count, std::size_t cells, int fail_at,
                                     std::uint8_t grad_fill, std::uint8_t stat_fill, Call call) {
  std::vector<SingleResult> out;
  int remaining = fail_at;  // the number of the refused request among those still to come
  for (int k = 0; k < count; ++k) {
    Block grad(cells * sizeof(double), grad_fill), stat(5 * sizeof(double), stat_fill);
    kvtest::HeapReset(remaining > 0 ? remaining : 0);
    const std::int32_t status = call(k, grad.As<double>(), stat.As<double>());
    KVFUZZ_CHECK(kvtest::HeapOutstanding() == 0);
    const int made = kvtest::HeapRequests();
    remaining = remaining > made ? remaining - made : 0;
    SingleResult r{
        status,
        std::vector<std::uint8_t>(grad.As<std::uint8_t>(), grad.As<std::uint8_t>() + grad.size()),
        std::vector<std::uint8_t>(stat.As<std::uint8_t>(), stat.As<std::uint8_t>() + stat.size()),
        kvtest::HeapRequestSizes()};
    out.push_back(r);
  }
  return out;
}

// Compares every bit of the batch's outputs with the single calls': each problem's status, grad
// and stat, the result (the number of nonzero statuses), and the heap requests, which must be
// the single calls' in the same order.
inline void CheckBatch(std::int32_t result, const std::vector<SingleResult>& singles,
                       std::size_t cells, const Block& grad, const Block& stat, const Block& status,
                       const std::vector<std::size_t>& batch_requests) {
  std::int32_t failed = 0;
  std::vector<std::size_t> requests;
  for (std::size_t k = 0; k < singles.size(); ++k) {
    const SingleResult& one = singles[k];
    std::int32_t got_status;
    std::memcpy(&got_status, status.As<std::uint8_t>() + k * sizeof(std::int32_t),
                sizeof got_status);
    if (Tracing())
      std::fprintf(stderr, "  problem %zu: batch %d, single %d\n", k, got_status, one.status);
    if (Tracing()) {
      // Every double that differs, as bits: batch, then single.
      const auto differing = [](const char* what, const std::uint8_t* got,
                                const std::vector<std::uint8_t>& want) {
        for (std::size_t i = 0; i + sizeof(double) <= want.size(); i += sizeof(double)) {
          std::uint64_t a, b;
          std::memcpy(&a, got + i, sizeof a);
          std::memcpy(&b, want.data() + i, sizeof b);
          if (a != b)
            std::fprintf(stderr, "    %s[%zu]: batch %016llx, single %016llx\n", what,
                         i / sizeof(double), static_cast<unsigned long long>(a),
                         static_cast<unsigned long long>(b));
        }
      };
      differing("grad", grad.As<std::uint8_t>() + k * cells * sizeof(double), one.grad);
      differing("stat", stat.As<std::uint8_t>() + 5 * k * sizeof(double), one.stat);
    }
    KVFUZZ_CHECK(got_status == one.status);
    KVFUZZ_CHECK(one.grad.empty() ||
                 std::memcmp(grad.As<std::uint8_t>() + k * cells * sizeof(double), one.grad.data(),
                             one.grad.size()) == 0);
    KVFUZZ_CHECK(std::memcmp(stat.As<std::uint8_t>() + 5 * k * sizeof(double), one.stat.data(),
                             one.stat.size()) == 0);
    if (one.status != 0) ++failed;
    requests.insert(requests.end(), one.requests.begin(), one.requests.end());
  }
  KVFUZZ_CHECK(result == failed);
  KVFUZZ_CHECK(batch_requests == requests);
}

// Runs the single calls of the batch's problems (RunSingles, call(k, grad, stat) making the
// one of problem k) and compares every bit of the batch's outputs and requests with theirs
// (CheckBatch).
template <typename Call>
void CheckAgainstSingles(std::int32_t result, const std::vector<std::size_t>& requests,
                         int problems, std::size_t cells, int fail_at, const BatchInputs& d,
                         const BatchBlocks& b, Call call) {
  const std::vector<SingleResult> singles =
      RunSingles(problems, cells, fail_at, d.grad_fill, d.stat_fill, call);
  CheckBatch(result, singles, cells, b.grad, b.stat, b.status, requests);
}

}  // namespace kvfuzz

#endif
