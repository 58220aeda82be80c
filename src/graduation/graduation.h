// Whittaker-Henderson graduation in one and two dimensions, and the status messages of the
// graduation entry points. l is the blend factor of the fit to the standard table (stdwt, stdval),
// as in kervel.h; every status is one of kervel.h's KV_ codes.
#ifndef KERVEL_GRADUATION_GRADUATION_H
#define KERVEL_GRADUATION_GRADUATION_H

#include <cstdint>

#include "platform/cpu.h"

namespace kervel {

// Graduates n values: validates, assembles ((1-l)W + lS + h D^T D) grad = (1-l)W raw + lS stdval
// in band form, solves it and writes the five statistics. Returns KV_OK, KV_TOO_FEW_ELEMENTS ..
// KV_BAD_L (11..15) for a rejected argument, KV_NO_MEMORY_BAND / KV_NO_MEMORY_RHS when the band /
// right-hand side cannot be obtained (the only two requests: both are solved in place), or
// KV_NOT_POSITIVE_DEFINITE. grad and stat are written only on success; stdwt and stdval are read
// only when l != 0.
int Smooth1D(std::int32_t n, std::int32_t order, double h, double rate, double l, const double* raw,
             const double* weight, double* grad, double* stat, const double* stdwt,
             const double* stdval);

// The arguments of Smooth1D checked in their fixed order: GraduationCheck (graduation/shape.h)
// for a vector of n values. Returns 0 or the status of the first rejected argument
// (KV_TOO_FEW_ELEMENTS .. KV_BAD_L).
int Smooth1DCheck(std::int32_t n, std::int32_t order, double h, double l, const double* weight);

// The first two checks of Smooth1DCheck, which read no array: ShapeCheck for a vector of n
// values (KV_TOO_FEW_ELEMENTS, else KV_BAD_ORDER, else 0).
int Smooth1DShapeCheck(std::int32_t n, std::int32_t order);

// True when a graduation of the row x col table would read or write its arrays: on the
// transposed route (TableTransposed) whenever row*col > 0, since its copies come before the
// checks; on the direct route when the table's ShapeCheck passes.
bool Smooth2DReadsArrays(std::int32_t row, std::int32_t col, std::int32_t horder,
                         std::int32_t vorder);

// True when an array that a graduation needs is NULL: raw, weight, grad or stat, or with
// l != 0 (a NaN l counts as nonzero) stdwt or stdval.
bool GraduationArraysMissing(double l, const double* raw, const double* weight, const double* grad,
                             const double* stat, const double* stdwt, const double* stdval);

// Writes the five statistics of the graduated values grad of raw: stat[1] the fit
// sum w (grad - raw)^2, stat[2] the smoothness, stat[3] = 0, stat[4] the fit to the standard
// table (0 when l == 0) and stat[0] = ((1-l) stat[1] + h stat[2]) + l stat[4].
void Smooth1DMeasure(std::int32_t n, std::int32_t order, double h, double rate, double l,
                     const double* raw, const double* weight, const double* grad,
                     const double* stdwt, const double* stdval, double* stat);

// Graduates count problems of n values lying one after another (problem k at index k*n, its
// statistics at 5*k), each giving exactly the grad, stat and status of Smooth1D on its slices,
// and the heap requests of the single calls in the same order. The weights of problem k lie at
// index k*weight_stride: weight_stride is n, or 0 when every problem has the same n weights. A
// shape that Smooth1DShapeCheck rejects fails every problem with its status, no slice formed
// and nothing read. A run of consecutive problems whose matrices are bitwise the same (the same
// weights and, with l != 0, the same standard weights) is factored once and its right-hand
// sides substituted side by side (Smooth1DShared); other problems are solved side by side in
// the lanes of the fastest path of this processor (vectors of up to 65536 values; longer ones
// one at a time); every path gives the same doubles. Where two NaNs may meet in a sum, the NaN
// that survives is the compiler's choice of operand order, so such a problem takes the single
// call's own instructions: one whose right-hand side adds two NaNs is graduated by Smooth1D
// itself, and one whose statistics come out NaN is measured by Smooth1DMeasure. Writes
// status[k] and returns the number of nonzero statuses.
int Smooth1DMany(std::int32_t count, std::int32_t n, std::int32_t order, double h, double rate,
                 double l, const double* raw, const double* weight, std::int64_t weight_stride,
                 double* grad, double* stat, const double* stdwt, const double* stdval,
                 std::int32_t* status);

// Smooth1DMany on the given path (VecLanes(path) problems side by side).
int Smooth1DManyOn(VecPath path, std::int32_t count, std::int32_t n, std::int32_t order, double h,
                   double rate, double l, const double* raw, const double* weight,
                   std::int64_t weight_stride, double* grad, double* stat, const double* stdwt,
                   const double* stdval, std::int32_t* status);

// Graduates the row x col table (row by row) in its given orientation: validates, assembles
// h (I (x) Dh^T Dh) + v (Dv^T Dv (x) I) + diag((1-l) weight + l stdwt) as one band of width
// col*vorder + 1, solves it and writes the five statistics, stat[0] = ((h Sh + F) + v Sv) + l T.
// Returns KV_OK, 11..16 for a rejected argument, KV_NO_MEMORY_BAND2 / KV_NO_MEMORY_RHS2 /
// KV_NO_MEMORY_VBAND when the band / right-hand side / vertical band cannot be obtained (the band
// and right-hand side are solved in place), or KV_NOT_POSITIVE_DEFINITE. grad and stat are
// written only on success; stdwt and stdval are read only when l != 0. The factorisation shares
// its columns among up to `threads` threads (band.h, BandTeamSize; 1: the calling thread alone),
// with the same doubles whatever their number.
int Smooth2D(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder, double h,
             double v, double hrate, double vrate, double l, const double* raw,
             const double* weight, double* grad, double* stat, const double* stdwt,
             const double* stdval, int threads);

// The pieces of Smooth2D that its batch shares, each out of line so that every caller runs the
// same instructions. Smooth2DBand: the penalty of the row x col table with the diagonal of the
// fit (and, with l != 0, of the standard table) into the zero-filled band A (rows w apart), the
// vertical band of one column formed in V (row*(vorder+1) doubles). Smooth2DRhs: the right-hand
// side b(j) = raw weight, or (1-l) (raw weight) + l (stdval stdwt). Smooth2DMeasure: the five
// statistics of grad, the columns of grad turned into `turned` (row*col doubles) for the
// vertical sum.
void Smooth2DBand(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder,
                  double h, double v, double hrate, double vrate, double l, const double* weight,
                  const double* stdwt, std::int64_t w, double* V, double* A);
void Smooth2DRhs(std::int64_t n, double l, const double* raw, const double* weight,
                 const double* stdwt, const double* stdval, double* b);
void Smooth2DMeasure(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder,
                     double h, double v, double hrate, double vrate, double l, const double* raw,
                     const double* weight, const double* grad, const double* stdwt,
                     const double* stdval, double* turned, double* stat);

// Graduates the row x col table through its transpose, so that the band width is
// row*horder + 1: copies, calls Smooth2D with every per-direction argument exchanged,
// transposes the result back and exchanges stat[2] and stat[3]. Returns KV_OK,
// KV_NO_MEMORY_TRANSPOSE when a copy cannot be obtained (before any validation), or the status of
// Smooth2D (threads as there).
int Smooth2DT(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder,
              double h, double v, double hrate, double vrate, double l, const double* raw,
              const double* weight, double* grad, double* stat, const double* stdwt,
              const double* stdval, int threads);

// Graduates count row x col tables lying one after another (table k at index k*row*col, its
// statistics at 5*k), each giving exactly the grad, stat and status of its single call (Smooth2DT
// when TableTransposed, else Smooth2D) and its heap requests, in the order of the tables; the
// shape has passed ShapeCheck. A run of consecutive tables whose weights (and, with l != 0,
// standard weights) are equal bit for bit is factored once, by the first of them that obtains
// its blocks, and each table's right-hand side is substituted with that factor (forward, then
// back), VecLanes(path) tables to a vector; a table whose neighbour has other weights is solved
// as its single call solves it. Writes status[k] and returns the number of nonzero statuses.
int Smooth2DMany(VecPath path, std::int32_t count, std::int32_t row, std::int32_t col,
                 std::int32_t horder, std::int32_t vorder, double h, double v, double hrate,
                 double vrate, double l, const double* raw, const double* weight, double* grad,
                 double* stat, const double* stdwt, const double* stdval, std::int32_t* status);

}  // namespace kervel

#endif
