// Fuzz target for KVST2: the table's shape (fewer rows than columns takes the transposed
// route), both orders, the criterion, factors, rates, dispersion, search ranges, observations
// and weights (zero, subnormal, huge, infinite and NaN values among them, the data in one row or
// one column), which outputs are NULL and a refused heap request come from the input. Besides
// the sanitizers' own checks it holds the library to kervel.h: the status is the one the
// documented order of the checks gives, a failure writes nothing but its message, a success
// keeps every promise of "What a success guarantees" (a search within KV_MAX_EVALUATIONS_2D
// graduations), and the same call gives the same bits again.
#include <cstdint>

#include "fuzz_stat_common.h"

namespace {

int Invoke(const kvstat::Call& c, const kvstat::Args& a) {
  return KVST2(c.row, c.col, c.horder, c.vorder, c.crit, a.h, a.v, c.hrate, c.vrate, c.disp,
               a.range, a.y, a.wt, a.grad, a.se, a.dinv, a.stat, a.msg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kvstat::Fuzz(data, size, kvstat::kKvst2, Invoke);
}
