// The shipped library under a heap that it cannot see: this program replaces malloc, calloc,
// realloc and free for the whole process, loads libKervel.so as a host does, and refuses the
// first heap request that a call makes, then the second, and so on until the call succeeds. Each
// refusal must give the documented status with its message, leave every output as it was and
// release every block the call obtained. The same sequences are checked inside the test build
// against its own fault heap; this checks the real heap layer of the shipped library.
//
// Then the heap hands out blocks that start 8, 16, ..., 56 bytes past a 64-byte boundary, as a
// heap of 8-byte granules does (a 32-bit Windows heap), and random graduations of vectors and of
// tables with band widths up to several hundred, and random dense systems, must store the same
// bits as with line-aligned blocks; the dense solutions must also match the literal LU.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kervel.h"
#include "literal_lu.h"

// glibc's own allocator, which the replacements below forward to.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

// The ledger of the calls under test. Nothing here allocates: the blocks live in a fixed table.
struct Ledger {
  bool armed = false;
  int fail_at = 0;
  int requests = 0;
  int refused_other = 0;   // requests of a kind the library is not expected to make
  std::size_t offset = 0;  // blocks start this many bytes past a 64-byte boundary
  std::size_t sizes[64] = {};
  void* live[64] = {};
  void* under[64] = {};  // the block of glibc's that each live block lies in
  int live_count = 0;
  int foreign_frees = 0;  // blocks freed that were not obtained during the call
};
Ledger ledger;

bool Refuse(std::size_t bytes) {
  if (ledger.requests < 64) ledger.sizes[ledger.requests] = bytes;
  return ++ledger.requests == ledger.fail_at;
}

// Obtains a block from glibc, placed at the ledger's offset, and tracks it.
void* Obtain(std::size_t bytes, bool zeroed) {
  char* under = static_cast<char*>(__libc_malloc(bytes + 128));
  if (under == nullptr) return nullptr;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(under);
  char* p = under + ((at + 63) / 64 * 64 - at) + ledger.offset;
  std::memset(p, zeroed ? 0 : 0xFF, bytes);  // uninitialised storage reads as NaN
  if (ledger.live_count < 64) {
    ledger.live[ledger.live_count] = p;
    ledger.under[ledger.live_count++] = under;
  }
  return p;
}

}  // namespace

extern "C" void* malloc(std::size_t bytes) {
  if (!ledger.armed) return __libc_malloc(bytes);
  if (Refuse(bytes)) return nullptr;
  return Obtain(bytes, false);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (!ledger.armed) return __libc_calloc(count, size);
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) ++ledger.refused_other;
  if (Refuse(bytes)) return nullptr;
  return Obtain(bytes, true);
}

extern "C" void* realloc(void* old, std::size_t bytes) {
  if (ledger.armed) ++ledger.refused_other;
  return ledger.armed ? nullptr : __libc_realloc(old, bytes);
}

extern "C" void free(void* p) {
  if (ledger.armed && p != nullptr) {
    int k = 0;
    while (k < ledger.live_count && ledger.live[k] != p) ++k;
    if (k < ledger.live_count) {
      __libc_free(ledger.under[k]);
      --ledger.live_count;
      ledger.live[k] = ledger.live[ledger.live_count];
      ledger.under[k] = ledger.under[ledger.live_count];
      return;
    }
    ++ledger.foreign_frees;
  }
  __libc_free(p);
}

namespace {

using Kvsm1 = decltype(&KVSM1);
using Kvsm2 = decltype(&KVSM2);
using SolvEqFn = decltype(&SolvEq);

Kvsm1 kvsm1;
Kvsm2 kvsm2;
SolvEqFn solveq;
int failures = 0;

void Fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++failures;
}

struct Route {
  std::string name;
  int entry;  // 1 KVSM1, 2 KVSM2, 3 SolvEq
  int a, b, c, d;
  double l;
  std::vector<int> statuses;  // of refusing request 1, 2, ...
};

std::string StorageLine(int status) {
  return status >= -5 && status <= -2
             ? "rc=" + std::to_string(status) + ".  Program cannot allocate sufficient space.\r\n"
             : "Unknown return code.  rc=" + std::to_string(status) + "\r\n";
}

void Check(const Route& r) {
  const std::size_t n = static_cast<std::size_t>(r.entry == 2 ? r.a * r.b : r.a);
  const std::size_t in_count = r.entry == 3 ? n * n : n;
  std::vector<double> raw(in_count), weight(n), stdwt(n), stdv(n);
  for (std::size_t i = 0; i < in_count; ++i) raw[i] = 1.0 + 0.3 * static_cast<double>(i % 5);
  for (std::size_t i = 0; i < n; ++i) {
    weight[i] = 2.0 + static_cast<double>(i % 3);
    stdwt[i] = 1.5;
    stdv[i] = 1.2 + 0.01 * static_cast<double>(i);
    if (r.entry == 3) raw[i * n + i] += 10.0;
  }
  const std::size_t calls = r.statuses.size() + 1;
  for (std::size_t fail = 1; fail <= calls; ++fail) {
    const std::string where = r.name + ", request " + std::to_string(fail) + " refused";
    std::vector<double> grad(n, -3.5), stat(5, 6.5);
    std::vector<char> msg(256, '#');
    const std::vector<double> raw0 = raw, weight0 = weight, grad0 = grad, stat0 = stat;
    const bool standard = r.l != 0.0;
    double result = 0;
    ledger = Ledger();
    ledger.fail_at = static_cast<int>(fail);
    ledger.armed = true;
    if (r.entry == 1)
      result =
          kvsm1(r.a, r.b, 3.0, 0.0, r.l, raw.data(), weight.data(), grad.data(), stat.data(),
                standard ? stdwt.data() : nullptr, standard ? stdv.data() : nullptr, msg.data());
    else if (r.entry == 2)
      result = kvsm2(r.a, r.b, r.c, r.d, 3.0, 2.0, 0.0, 0.0, r.l, raw.data(), weight.data(),
                     grad.data(), stat.data(), standard ? stdwt.data() : nullptr,
                     standard ? stdv.data() : nullptr, msg.data());
    else
      result = solveq(r.a, raw.data(), weight.data(), grad.data(), r.b);
    ledger.armed = false;

    if (ledger.live_count != 0) Fail(where + ": " + std::to_string(ledger.live_count) + " leaked");
    if (ledger.foreign_frees != 0) Fail(where + ": freed a block it did not obtain");
    if (ledger.refused_other != 0) Fail(where + ": used realloc");
    if (raw != raw0 || weight != weight0) Fail(where + ": an input was written");
    const bool last = fail == calls;
    const int made = ledger.requests;
    if (made != static_cast<int>(last ? fail - 1 : fail))
      Fail(where + ": made " + std::to_string(made) + " requests");
    if (last) {
      if (r.entry == 3 ? !(result >= 0.0 && result < 1e-10) : result != 0.0)
        Fail(where + ": no success, " + std::to_string(result));
      if (msg != std::vector<char>(256, '#')) Fail(where + ": msg touched on success");
      continue;
    }
    const int want = r.statuses[fail - 1];
    if (result != want)
      Fail(where + ": result " + std::to_string(result) + ", want " + std::to_string(want));
    if (stat != stat0) Fail(where + ": stat written");
    const bool x_is_b = r.entry == 3 && static_cast<int>(fail) == static_cast<int>(calls) - 1;
    if (x_is_b ? grad != weight : grad != grad0) Fail(where + ": grad or x not as documented");
    if (r.entry != 3) {
      const std::string head = StorageLine(want) + "C Declare:\n";
      if (std::string(msg.data()).compare(0, head.size(), head) != 0)
        Fail(where + ": message " + std::string(msg.data()));
    }
  }
}

// A small generator of exact pseudo-random doubles.
struct Rng {
  unsigned long long s;
  double Next() {  // uniform in [0, 1)
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  int Below(int m) { return static_cast<int>(Next() * m); }
};

// What one call stored: its result and every output double.
struct Outcome {
  double result = 0.0;
  std::vector<double> out;
  bool operator==(const Outcome& o) const {
    return std::memcmp(&result, &o.result, sizeof result) == 0 && out.size() == o.out.size() &&
           std::memcmp(out.data(), o.out.data(), out.size() * sizeof(double)) == 0;
  }
};

// Random case k: a vector, a table or a dense system, called with the heap at `offset`.
Outcome RandomCall(unsigned k, std::size_t offset, std::string* name) {
  Rng r{1000u + k};
  Outcome o;
  ledger = Ledger();
  ledger.offset = offset;
  const int kind = static_cast<int>(k % 3);
  if (kind == 0 || kind == 1) {
    const int horder = 1 + r.Below(4), vorder = 1 + r.Below(4);
    int row = 1, col = 2 * horder + 1 + r.Below(kind == 0 ? 3000 : 90);
    if (kind == 1) row = 2 * vorder + 1 + r.Below(90);
    const int n = row * col;
    std::vector<double> raw(n), weight(n), stdwt(n), stdv(n), stat(5, 0.0);
    for (int i = 0; i < n; ++i) {
      raw[i] = 10.0 + 10.0 * r.Next();
      weight[i] = r.Below(9) == 0 ? 0.0 : 0.5 + r.Next();
      stdwt[i] = 1.0 + r.Next();
      stdv[i] = 12.0 + 5.0 * r.Next();
    }
    const double h = std::ldexp(1.0, r.Below(20) - 6), v = std::ldexp(1.0, r.Below(20) - 6);
    const double rate = r.Below(3) == 0 ? 0.1 * r.Next() : 0.0, l = r.Below(3) == 0 ? 0.3 : 0.0;
    o.out.assign(n, 0.0);
    char msg[256];
    ledger.armed = true;
    o.result = kind == 0
                   ? kvsm1(col, horder, h, rate, l, raw.data(), weight.data(), o.out.data(),
                           stat.data(), stdwt.data(), stdv.data(), msg)
                   : kvsm2(row, col, horder, vorder, h, v, rate, 0.0, l, raw.data(), weight.data(),
                           o.out.data(), stat.data(), stdwt.data(), stdv.data(), msg);
    ledger.armed = false;
    o.out.insert(o.out.end(), stat.begin(), stat.end());
    *name = (kind == 0 ? "KVSM1 n = " + std::to_string(col)
                       : "KVSM2 " + std::to_string(row) + " x " + std::to_string(col)) +
            ", orders " + std::to_string(horder) + "," + std::to_string(vorder);
  } else {
    const int n = 1 + r.Below(150), trans = r.Below(2);
    std::vector<double> a(static_cast<std::size_t>(n) * n), b(n);
    for (double& x : a) x = 2.0 * r.Next() - 1.0;
    for (double& x : b) x = 2.0 * r.Next() - 1.0;
    o.out.assign(n, 0.0);
    ledger.armed = true;
    o.result = solveq(n, a.data(), b.data(), o.out.data(), trans);
    ledger.armed = false;
    *name = "SolvEq n = " + std::to_string(n) + ", trans " + std::to_string(trans);
    // The literal LU of the system matrix must give the same solution.
    std::vector<double> sys(a.size());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        sys[static_cast<std::size_t>(i) * n + j] =
            trans ? a[static_cast<std::size_t>(j) * n + i] : a[static_cast<std::size_t>(i) * n + j];
    std::vector<std::int32_t> piv(n);
    std::vector<double> x = b;
    if (kvtest::LiteralLUDecomp(sys, n, piv) == 0.0) {
      kvtest::LiteralLUBackSub(sys, n, piv, x);
      if (std::memcmp(x.data(), o.out.data(), x.size() * sizeof(double)) != 0)
        Fail(*name + ", heap offset " + std::to_string(offset) + ": not the literal LU's solution");
    }
  }
  if (ledger.live_count != 0) Fail(*name + ": a block leaked");
  ledger.offset = 0;
  return o;
}

// Every random case stores the same bits at every offset of the heap's blocks. Returns the
// number of calls made.
int CheckPlacement() {
  const unsigned kCases = 60;
  int calls = 0;
  for (unsigned k = 0; k < kCases; ++k) {
    std::string name;
    const Outcome want = RandomCall(k, 0, &name);
    ++calls;
    for (std::size_t offset = 8; offset < 64; offset += 8, ++calls)
      if (!(RandomCall(k, offset, &name) == want))
        Fail(name + ": other bits with the heap's blocks " + std::to_string(offset) +
             " bytes past a line");
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s libKervel.so\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  kvsm1 = reinterpret_cast<Kvsm1>(dlsym(lib, "KVSM1"));
  kvsm2 = reinterpret_cast<Kvsm2>(dlsym(lib, "KVSM2"));
  solveq = reinterpret_cast<SolvEqFn>(dlsym(lib, "SolvEq"));
  if (!kvsm1 || !kvsm2 || !solveq) {
    std::fprintf(stderr, "an entry point is missing\n");
    return 2;
  }
  const std::vector<int> core = {-11, -12, -5};
  std::vector<int> copies3 = {-31, -31, -31}, copies5 = {-31, -31, -31, -31, -31};
  copies3.insert(copies3.end(), core.begin(), core.end());
  copies5.insert(copies5.end(), core.begin(), core.end());
  const Route routes[] = {
      {"KVSM1 l = 0", 1, 13, 3, 0, 0, 0.0, {-2, -3}},
      {"KVSM1 l != 0", 1, 13, 3, 0, 0, 0.25, {-2, -3}},
      {"KVSM2 direct l = 0", 2, 8, 6, 2, 2, 0.0, core},
      {"KVSM2 direct l != 0", 2, 8, 6, 2, 2, 0.25, core},
      {"KVSM2 transposed l = 0", 2, 6, 8, 2, 2, 0.0, copies3},
      {"KVSM2 transposed l != 0", 2, 6, 8, 2, 2, 0.25, copies5},
      {"SolvEq trans 0", 3, 7, 0, 0, 0, 0.0, {-11, -12, -13}},
      {"SolvEq trans 1", 3, 7, 1, 0, 0, 0.0, {-11, -12, -13, -13}},
  };
  int calls = 0;
  for (const Route& r : routes) {
    Check(r);
    calls += static_cast<int>(r.statuses.size()) + 1;
  }
  const int placed = CheckPlacement();
  dlclose(lib);
  if (failures != 0) {
    std::fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  std::printf("every heap request of %d calls on 8 routes refused in turn: all as documented\n",
              calls);
  std::printf("%d random calls with the heap's blocks at every 8-byte offset: the same bits\n",
              placed);
  return 0;
}
