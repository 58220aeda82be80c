#include <cstddef>
#include <cstdint>
#include <cstring>

#include "band/band.h"
#include "band/band_lanes.h"
#include "graduation/graduation.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// The most tables substituted at once.
constexpr int kMaxMembers = 32;

// The stack that a substitution side by side holds its last values of y (then x) in, turned:
// WindowRows(kN, kG) rows of kG vectors of kN lanes, the widest band it takes. Wider bands take
// fewer vectors, or one table at a time. Transposed tables of more than kLanesCells values, whose
// copies the members of a substitution hold, are substituted one at a time too.
constexpr std::int64_t kWindowBytes = 32768;
constexpr std::int64_t WindowRows(int kN, int kG) {
  return kWindowBytes / (static_cast<std::int64_t>(kN) * kG * 8);
}
constexpr std::int64_t kLanesCells = 65536;

// The forward substitution L*y = b in place (y holds b on entry), row by row as the
// factorisation's sweep forms it: y(c) = (b(c) - L(c,c-1) y(c-1) - L(c,c-2) y(c-2) - ...) /
// L(c,c), nearest first, L(c, c-j) being place j of column c-j.
void ForwardSub(std::int64_t W, std::int64_t n, const double* L, double* y) {
  for (std::int64_t c = 0; c < n; ++c) {
    const std::int64_t before = c < W - 1 ? c : W - 1;
    double t = y[c];
    for (std::int64_t j = 1; j <= before; ++j) t -= L[(c - j) * W + j] * y[c - j];
    y[c] = t / L[c * W];
  }
}

// Both substitutions for kG*kN tables side by side, table s = g*kN + k in lane k of vector g:
// x[s] holds its b on entry and its x on return, y in between. Each lane performs ForwardSub's
// operations and then BandBackSub's (x(i) = (y(i) - L(i+1,i) x(i+1) - ...) / L(i,i), nearest
// first) on its own table, kG chains of subtractions in flight; the last W values of y, then of
// x, are held turned on the stack (W <= WindowRows(kN, kG)).
template <int kN, int kG>
inline __attribute__((always_inline)) void SubstituteLanes(std::int64_t W, std::int64_t n,
                                                           const double* L, double* const* x) {
  typedef typename Vec<kN>::Lanes V;
  constexpr std::int64_t rows = WindowRows(kN, kG);
  static_assert((rows & (rows - 1)) == 0, "the window is indexed modulo its rows");
  constexpr std::int64_t mask = rows - 1;
  alignas(kN * 8) V window[rows][kG];
  for (std::int64_t c = 0; c < n; ++c) {
    V t[kG];
    for (int g = 0; g < kG; ++g) {
      V v = {};  // gathered into a cleared vector, against a false uninitialised warning
      band_lanes::Gather<kN>(v, x + g * kN, c);
      t[g] = v;
    }
    const std::int64_t before = c < W - 1 ? c : W - 1;
    for (std::int64_t j = 1; j <= before; ++j) {
      const double f = L[(c - j) * W + j];
      const V* prev = window[(c - j) & mask];
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) t[g] = t[g] - f * prev[g];
    }
    const double root = L[c * W];
    V* now = window[c & mask];
    for (int g = 0; g < kG; ++g) {
      now[g] = t[g] / root;
      band_lanes::Scatter<kN>(x + g * kN, c, now[g]);
    }
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    V t[kG];
    for (int g = 0; g < kG; ++g) {
      V v = {};
      band_lanes::Gather<kN>(v, x + g * kN, i);
      t[g] = v;
    }
    const std::int64_t after = n - 1 - i < W - 1 ? n - 1 - i : W - 1;
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    for (std::int64_t k = 1; k <= after; ++k) {
      const double f = col[k];
      const V* next = window[(i + k) & mask];
#pragma GCC unroll 8
      for (int g = 0; g < kG; ++g) t[g] = t[g] - f * next[g];
    }
    V* now = window[i & mask];
    for (int g = 0; g < kG; ++g) {
      now[g] = t[g] / col[0];
      band_lanes::Scatter<kN>(x + g * kN, i, now[g]);
    }
  }
}

// The most vectors of kN lanes substituted at once: eight (four of eight lanes), enough chains
// to hide the latency of the subtractions.
constexpr int MostGroups(int kN) {
  return kN == 8 ? 4 : 8;
}

// Substitutes the tables x[0..tables-1] (1 <= tables <= kN*MostGroups(kN)) in vectors of kN
// lanes, W <= WindowRows(kN, 1): a chunk of them at a time in the fewest vectors of 1, 2, 4 or 8
// that hold it and whose window holds the band, the lanes past its tables repeating its first
// (reading its values and writing them with the same doubles).
template <int kN>
inline __attribute__((always_inline)) void SubstituteOfCount(std::int64_t W, std::int64_t n,
                                                             const double* L, double* const* x,
                                                             int tables) {
  constexpr int most = MostGroups(kN);
  for (int first = 0; first < tables;) {
    const int left = tables - first;
    int groups = 1;
    while (groups < most && groups * kN < left && W <= WindowRows(kN, 2 * groups)) groups *= 2;
    double* lanes[kMaxMembers];
    for (int s = 0; s < groups * kN; ++s) lanes[s] = x[first + (s < left ? s : 0)];
    if (groups == 1) SubstituteLanes<kN, 1>(W, n, L, lanes);
    if (groups == 2) SubstituteLanes<kN, 2>(W, n, L, lanes);
    if (groups == 4) SubstituteLanes<kN, 4>(W, n, L, lanes);
    if constexpr (most == 8)
      if (groups == 8) SubstituteLanes<kN, 8>(W, n, L, lanes);
    first += groups * kN;
  }
}

// Two tables to a 128-bit register, the baseline of the target.
void SubstituteBase(std::int64_t W, std::int64_t n, const double* L, double* const* x, int tables) {
  SubstituteOfCount<2>(W, n, L, x, tables);
}

#if defined(KERVEL_HAVE_AVX2)
// Four tables to a 256-bit AVX2 register; never fused multiply-adds.
KERVEL_TARGET_AVX2 void SubstituteAvx2(std::int64_t W, std::int64_t n, const double* L,
                                       double* const* x, int tables) {
  SubstituteOfCount<4>(W, n, L, x, tables);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
// Eight tables to a 512-bit AVX-512 register; never fused multiply-adds.
KERVEL_TARGET_AVX512 void SubstituteAvx512(std::int64_t W, std::int64_t n, const double* L,
                                           double* const* x, int tables) {
  SubstituteOfCount<8>(W, n, L, x, tables);
}
#endif

// The most tables that one substitution on the path takes for a band of width W, and the
// widest band it takes side by side.
int Capacity(VecPath path, std::int64_t W) {
  const int lanes = VecLanes(path);
  return W <= WindowRows(lanes, 1) ? lanes * MostGroups(lanes) : 1;
}

// Substitutes the tables x[0..tables-1] (b in, x out) with the factor L of width W on the path,
// as BuiltVecPath runs it: one table alone (or a band too wide for the window) as ForwardSub and
// BandBackSub, several side by side.
void Substitute(VecPath path, std::int64_t W, std::int64_t n, const double* L, double* const* x,
                int tables) {
  path = BuiltVecPath(path);
  if (tables == 1 || Capacity(path, W) == 1) {
    for (int s = 0; s < tables; ++s) {
      ForwardSub(W, n, L, x[s]);
      BandBackSub(W, n, x[s], x[s], L);
    }
    return;
  }
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) return SubstituteAvx512(W, n, L, x, tables);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) return SubstituteAvx2(W, n, L, x, tables);
#endif
  SubstituteBase(W, n, L, x, tables);
}

// True when the n weights (and, with l != 0, the n standard weights) at a and b are the same
// bytes.
bool SameMatrix(std::int64_t n, double l, const double* wa, const double* swa, const double* wb,
                const double* swb) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  if (std::memcmp(wa, wb, bytes) != 0) return false;
  return l == 0.0 || std::memcmp(swa, swb, bytes) == 0;
}

}  // namespace

// Table by table, in the order of the tables, each makes its single call's requests: on the
// transposed route the copies (raw, weight, the result, then with l != 0 stdwt and stdval; a
// refusal gives KV_NO_MEMORY_TRANSPOSE), then, once the checks pass, the band, the right-hand
// side and the vertical band. The tables are taken in the frame that the single call solves
// (its transpose on that route). A table whose weights differ from the run's opens a new run,
// whose checks are its own (they read only the weights and the shared arguments, so they are
// every table's of the run). The first table of a run that obtains its blocks assembles the
// band (Smooth2DBand): when the next table has other weights it is solved in place as its single
// call solves it; otherwise its band is factored and kept, with its right-hand side's block (the
// turned columns of the statistics) and on the transposed route its copies of the weights, and
// every table of the run that obtains its blocks gives the others back untouched and is
// substituted with that factor, its right-hand side formed by Smooth2DRhs in its own grad (or
// its transposed copy's), up to Capacity(path, w) tables at once, then measured by Smooth2DMeasure
// and on the transposed route turned back. A factorisation that fails fails every table of its
// run that obtains its blocks, as each single call would. Returns the number of nonzero
// statuses.
int Smooth2DMany(VecPath path, std::int32_t count, std::int32_t row, std::int32_t col,
                 std::int32_t horder, std::int32_t vorder, double h, double v, double hrate,
                 double vrate, double l, const double* raw, const double* weight, double* grad,
                 double* stat, const double* stdwt, const double* stdval, std::int32_t* status) {
  const bool turn = TableTransposed(row, col);
  // The frame the single call solves: the transpose on that route, every per-direction argument
  // exchanged.
  const std::int32_t R = turn ? col : row, C = turn ? row : col;
  const std::int32_t ho = turn ? vorder : horder, vo = turn ? horder : vorder;
  const double fh = turn ? v : h, fv = turn ? h : v;
  const double rh = turn ? vrate : hrate, rv = turn ? hrate : vrate;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  const std::int64_t w = static_cast<std::int64_t>(C) * vo + 1;
  const int capacity = !turn || n <= kLanesCells ? Capacity(BuiltVecPath(path), w) : 1;

  // The run: the weights of its first table, its checks, and the factor once formed (-1 until
  // then), kept with its blocks at index `keeper` of each pair; a table obtains into the other.
  bool open = false;
  const double* run_weight = nullptr;
  const double* run_stdwt = nullptr;
  int checked = 0;
  int factored = -1;
  Scratch<double> band[2], rhs[2], tweight[2], tstdwt[2];
  int keeper = 0;
  // The members of the next substitution: their solution in the solved frame (b, y, x), their
  // observations and standard values there, their grad and stat; on the transposed route the
  // copies they hold.
  double* x[kMaxMembers];
  const double* mraw[kMaxMembers];
  const double* mstdval[kMaxMembers];
  const double* mweight[kMaxMembers];
  const double* mstdwt[kMaxMembers];
  double* mgrad[kMaxMembers];
  double* mstat[kMaxMembers];
  // The copies, in slots of their own: a table's copies are obtained before it is known whether
  // it joins the members or ends the run (and with it the substitution of the members before).
  Scratch<double> traw[kMaxMembers + 1], tgrad[kMaxMembers + 1], tstdval[kMaxMembers + 1];
  int slot[kMaxMembers];
  int members = 0;
  int failed = 0;

  // Substitutes and measures the members, turns their results back on the transposed route and
  // gives back their copies.
  auto flush = [&] {
    if (members == 0) return;
    const double* L = band[keeper].get();
    Substitute(path, w < n ? w : n, n, L, x, members);
    for (int s = 0; s < members; ++s) {
      Smooth2DMeasure(R, C, ho, vo, fh, fv, rh, rv, l, mraw[s], mweight[s], x[s], mstdwt[s],
                      mstdval[s], rhs[keeper].get(), mstat[s]);
      if (turn) {
        TransposeTable(R, C, x[s], mgrad[s]);
        const double measure = mstat[s][2];
        mstat[s][2] = mstat[s][3];
        mstat[s][3] = measure;
      }
      traw[slot[s]].reset();
      tgrad[slot[s]].reset();
      tstdval[slot[s]].reset();
    }
    members = 0;
  };
  auto close = [&] {
    flush();
    band[keeper].reset();
    rhs[keeper].reset();
    tweight[keeper].reset();
    tstdwt[keeper].reset();
    factored = -1;
    open = false;
  };

  for (std::int32_t k = 0; k < count; ++k) {
    const double* const r = Slice(raw, k, n);
    const double* const wt = Slice(weight, k, n);
    double* const g = Slice(grad, k, n);
    double* const out = Slice(stat, k, 5);
    const double* const sw = Slice(stdwt, k, n);
    const double* const sv = Slice(stdval, k, n);
    const int spare = 1 - keeper;
    int own = 0;  // the first free slot: no more than kMaxMembers - 1 members wait
    while (traw[own]) ++own;
    Scratch<double>& own_raw = traw[own];
    Scratch<double>& own_grad = tgrad[own];
    Scratch<double>& own_stdval = tstdval[own];
    // Gives back what this table obtained for itself, the blocks it keeps excepted.
    auto give_back = [&] {
      own_raw.reset();
      own_grad.reset();
      own_stdval.reset();
      band[spare].reset();
      rhs[spare].reset();
      tweight[spare].reset();
      tstdwt[spare].reset();
    };
    auto fail = [&](int s) {
      give_back();
      status[k] = s;
      ++failed;
    };
    if (turn) {
      if (!own_raw.Obtain(n, 1, false) || !tweight[spare].Obtain(n, 1, false) ||
          !own_grad.Obtain(n, 1, false) ||
          (l != 0.0 && (!tstdwt[spare].Obtain(n, 1, false) || !own_stdval.Obtain(n, 1, false)))) {
        fail(KV_NO_MEMORY_TRANSPOSE);
        continue;
      }
    }
    // The table's arrays are read from here on.
    if (!open || !SameMatrix(n, l, run_weight, run_stdwt, wt, sw)) {
      close();
      open = true;
      run_weight = wt;
      run_stdwt = sw;
      checked = GraduationCheck(kTable, R, C, ho, vo, fh, fv, l, wt, sw);
    }
    if (checked != 0) {
      fail(checked);
      continue;
    }
    const bool former = factored < 0;
    if (!band[spare].Obtain(w, n, former)) {
      fail(KV_NO_MEMORY_BAND2);
      continue;
    }
    if (!rhs[spare].Obtain(n, 1, false)) {
      fail(KV_NO_MEMORY_RHS2);
      continue;
    }
    {
      Scratch<double> vband(R, vo + 1, former);
      if (!vband) {
        fail(KV_NO_MEMORY_VBAND);
        continue;
      }
      if (former) {
        band[spare].WillWriteAll();
        rhs[spare].WillWriteAll();
        if (turn) {
          TransposeTable(row, col, wt, tweight[spare].get());
          if (l != 0.0) TransposeTable(row, col, sw, tstdwt[spare].get());
        }
        Smooth2DBand(R, C, ho, vo, fh, fv, rh, rv, l, turn ? tweight[spare].get() : wt,
                     turn ? tstdwt[spare].get() : sw, w, vband.get(), band[spare].get());
      }
    }
    // The table in the frame that is solved.
    const double* fraw = r;
    const double* fstdval = sv;
    double* fx = g;
    if (turn) {
      TransposeTable(row, col, r, own_raw.get());
      if (l != 0.0) TransposeTable(row, col, sv, own_stdval.get());
      fraw = own_raw.get();
      fstdval = own_stdval.get();
      fx = own_grad.get();
    }
    if (former) {
      const double* fweight = turn ? tweight[spare].get() : wt;
      const double* fstdwt = turn ? tstdwt[spare].get() : sw;
      double* A = band[spare].get();
      double* b = rhs[spare].get();
      if (k + 1 >= count ||
          !SameMatrix(n, l, wt, sw, Slice(weight, k + 1, n), Slice(stdwt, k + 1, n))) {
        // Alone in its run: solved as its single call solves it.
        Smooth2DRhs(n, l, fraw, fweight, fstdwt, fstdval, b);
        const int s = BandSolvInPlace(w, n, fx, b, A);
        if (s != 0) {
          fail(s);
          continue;
        }
        Smooth2DMeasure(R, C, ho, vo, fh, fv, rh, rv, l, fraw, fweight, fx, fstdwt, fstdval, b,
                        out);
        if (turn) {
          TransposeTable(R, C, fx, g);
          const double measure = out[2];
          out[2] = out[3];
          out[3] = measure;
        }
        give_back();
        status[k] = 0;
        continue;
      }
      factored = BandFactor(w, n, A, A, nullptr, nullptr);
      keeper = spare;
    }
    if (factored != 0) {
      fail(factored);
      continue;
    }
    // A member of the next substitution; its blocks other than its copies go back untouched.
    band[1 - keeper].reset();
    rhs[1 - keeper].reset();
    tweight[1 - keeper].reset();
    tstdwt[1 - keeper].reset();
    Smooth2DRhs(n, l, fraw, turn ? tweight[keeper].get() : wt, turn ? tstdwt[keeper].get() : sw,
                fstdval, fx);
    x[members] = fx;
    mraw[members] = fraw;
    mstdval[members] = fstdval;
    mweight[members] = turn ? tweight[keeper].get() : wt;
    mstdwt[members] = turn ? tstdwt[keeper].get() : sw;
    mgrad[members] = g;
    mstat[members] = out;
    slot[members] = own;
    status[k] = 0;
    if (++members == capacity) flush();
  }
  close();
  return failed;
}

}  // namespace kervel
