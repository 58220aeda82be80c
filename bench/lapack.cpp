#include "lapack.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kvbench {
namespace {

const char* PathFrom(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Opens a library by its full path; an empty path (not found when building) opens nothing.
void* Open(const char* path) {
  if (*path == '\0') {
    std::fprintf(stderr, "no path for a LAPACK library: ");
    return nullptr;
  }
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

bool Resolve(void* handle, Lapack* lib) {
  lib->dpbsv = reinterpret_cast<Dpbsv>(dlsym(handle, "dpbsv_"));
  lib->dgetrf = reinterpret_cast<Dgetrf>(dlsym(handle, "dgetrf_"));
  lib->dgetrs = reinterpret_cast<Dgetrs>(dlsym(handle, "dgetrs_"));
  return lib->dpbsv != nullptr && lib->dgetrf != nullptr && lib->dgetrs != nullptr;
}

}  // namespace

int OpenLapacks(Lapack* out) {
  int count = 0;
  // OpenBLAS: one thread, set before it starts its pool and again through its own call.
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  const char* openblas = PathFrom("KERVEL_BENCH_OPENBLAS", KERVEL_BENCH_OPENBLAS);
  if (void* h = Open(openblas)) {
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(dlsym(h, "openblas_set_num_threads"))) set(1);
    out[count] = Lapack{"openblas", openblas, nullptr, nullptr, nullptr};
    if (Resolve(h, &out[count])) ++count;
  } else {
    std::fprintf(stderr, "OpenBLAS not loaded: %s\n", *openblas ? dlerror() : "");
  }
  // The reference LAPACK needs the BLAS by its soname; opening the reference BLAS first makes
  // the loader bind to it rather than to whichever BLAS the system selects.
  const char* refblas = PathFrom("KERVEL_BENCH_REFBLAS", KERVEL_BENCH_REFBLAS);
  const char* reflapack = PathFrom("KERVEL_BENCH_REFLAPACK", KERVEL_BENCH_REFLAPACK);
  if (Open(refblas) == nullptr) {
    std::fprintf(stderr, "reference BLAS not loaded: %s\n", *refblas ? dlerror() : "");
  } else if (void* h = Open(reflapack)) {
    out[count] = Lapack{"reflapack", reflapack, nullptr, nullptr, nullptr};
    if (Resolve(h, &out[count])) ++count;
  } else {
    std::fprintf(stderr, "reference LAPACK not loaded: %s\n", *reflapack ? dlerror() : "");
  }
  return count;
}

}  // namespace kvbench
