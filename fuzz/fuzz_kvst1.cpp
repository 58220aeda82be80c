// Fuzz target for KVST1: the size, order, criterion, factor, rate, dispersion, search range,
// observations and weights (zero, subnormal, huge, infinite and NaN values among them), which
// outputs are NULL and a refused heap request come from the input. Besides the sanitizers' own
// checks it holds the library to kervel.h: the status is the one the documented order of the
// checks gives, a failure writes nothing but its message, a success keeps every promise of
// "What a success guarantees", and the same call gives the same bits again.
#include <cstdint>

#include "fuzz_stat_common.h"

namespace {

int Invoke(const kvstat::Call& c, const kvstat::Args& a) {
  return KVST1(c.col, c.horder, c.crit, a.h, c.hrate, c.disp, a.range, a.y, a.wt, a.grad, a.se,
               a.dinv, a.stat, a.msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kvstat::Fuzz(data, size, kvstat::kKvst1, Invoke);
}
