// The LAPACK routines that the benchmarks compare against, opened at run time from two builds:
// OpenBLAS, held to one thread, and the reference LAPACK on the reference BLAS.
#ifndef KERVEL_BENCH_LAPACK_H
#define KERVEL_BENCH_LAPACK_H

#include <cstddef>

namespace kvbench {

using Dpbsv = void (*)(const char* uplo, const int* n, const int* kd, const int* nrhs, double* ab,
                       const int* ldab, double* b, const int* ldb, int* info, std::size_t);
using Dgetrf = void (*)(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                        int* info);
using Dgetrs = void (*)(const char* trans, const int* n, const int* nrhs, const double* a,
                        const int* lda, const int* ipiv, double* b, const int* ldb, int* info,
                        std::size_t);

struct Lapack {
  const char* name;  // "openblas" or "reflapack"
  const char* path;
  Dpbsv dpbsv;
  Dgetrf dgetrf;
  Dgetrs dgetrs;
};

// Opens both builds once (paths from the build, or from KERVEL_BENCH_OPENBLAS,
// KERVEL_BENCH_REFLAPACK and KERVEL_BENCH_REFBLAS) and returns those that loaded, at most two;
// the reason for any that did not is printed.
int OpenLapacks(Lapack* out);

}  // namespace kvbench

#endif
