#include "graduation/penalty.h"

namespace kervel {

// Copies block row PenBandSource(i) to band row i, for every row.
void PenBand(int order, int m, int places, std::int64_t n, std::int64_t w, const double* block,
             double* band) {
  for (std::int64_t i = 0; i < n; ++i) {
    const double* from = block + PenBandSource(order, m, n, i) * places;
    double* to = band + i * w;
    for (int k = 0; k < places; ++k) to[k] = from[k];
  }
}

// The horizontal block spread over every table row; the vertical block spread over the rows of
// V, whose row r then goes to band rows r*col .. r*col + col - 1, its diagonal added to theirs
// and its place k assigned to their place k*col; the weights added to the diagonal last.
void PenTableBand(const TablePenalty& p, const double* weight, std::int64_t w, double* V,
                  double* A) {
  const std::int64_t col = p.col;
  double block[kPenaltyBlockSize];
  const int m = PenBlock(p.horder, col, p.h, p.hrate, block);
  for (std::int64_t r = 0; r < p.row; ++r)
    PenBand(p.horder, m, p.horder + 1, col, w, block, A + r * col * w);
  if (p.vorder > 0) {
    const int vw = p.vorder + 1;
    const int mv = PenBlock(p.vorder, p.row, p.v, p.vrate, block);
    PenBand(p.vorder, mv, vw, p.row, vw, block, V);
    for (std::int64_t r = 0; r < p.row; ++r) {
      const double* vr = V + r * vw;
      for (std::int64_t c = 0; c < col; ++c) {
        double& d = A[(r * col + c) * w];
        d = d + vr[0];
      }
      for (int k = 1; k <= p.vorder; ++k)
        for (std::int64_t c = 0; c < col; ++c) A[(r * col + c) * w + k * col] = vr[k];
    }
  }
  if (weight != nullptr)
    for (std::int64_t j = 0; j < p.row * col; ++j) {
      double& d = A[j * w];
      d = d + weight[j];
    }
}

}  // namespace kervel
