#include "graduation/shape.h"

namespace kervel {

// Row by row through `from`, so that the reads are contiguous.
void TransposeTable(std::int64_t row, std::int64_t col, const double* from, double* to) {
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) to[c * row + r] = from[r * col + c];
}

}  // namespace kervel
