/*
 * Computes smoothing criteria, effective degrees of freedom and standard errors for a penalised
 * fit from dense matrices, and searches for the smoothing parameters that minimise one criterion.
 * StatAt builds the penalty and the basis of its null space, fits by one linear solve or by Newton
 * steps, then factors the weighted system at the solution for its determinant and inverse
 * diagonal. StatArgMin calls StatAt afresh for every trial point, first on a grid and then by
 * golden-section search around the best grid point.
 */
#include "stat_oracle.h"

#include <cmath>
#include <functional>

#include "oracle.h"

namespace kvtest {
namespace {

using LD = long double;

// Lower Cholesky factor of the n x n matrix A (row by row), in place; the upper part is left.
void Cholesky(int n, Dense& A) {
  // A must be positive definite: nothing tests s before the root, and a negative s would spread
  // NaN through the rest of the factor.
  for (int j = 0; j < n; ++j) {
    LD s = A[j * n + j];
    for (int k = 0; k < j; ++k) s -= A[j * n + k] * A[j * n + k];
    A[j * n + j] = std::sqrt(s);
    for (int i = j + 1; i < n; ++i) {
      LD t = A[i * n + j];
      for (int k = 0; k < j; ++k) t -= A[i * n + k] * A[j * n + k];
      A[i * n + j] = t / A[j * n + j];
    }
  }
}

// The determinant of L L^T is the squared product of the diagonal of L, hence twice the sum of
// logs.
LD LogDetChol(int n, const Dense& L) {
  LD s = 0;
  for (int i = 0; i < n; ++i) s += 2 * std::log(L[i * n + i]);
  return s;
}

// diag of A^-1 = L^-T L^-1: (A^-1)(j,j) is the sum of the squares of column j of L^-1, formed by
// forward substitution.
std::vector<LD> InverseDiag(int n, const Dense& L) {
  std::vector<LD> d(n, 0), x(n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      LD t = i == j ? 1 : 0;
      // The sum can start at j because column j of the inverse of a lower triangular matrix is
      // zero above row j.
      for (int k = j; k < i; ++k) t -= L[i * n + k] * x[k];
      x[i] = i < j ? 0 : t / L[i * n + i];
    }
    for (int i = j; i < n; ++i) d[j] += x[i] * x[i];
  }
  return d;
}

// A basis of the null space of the operator of order modified by rate on N values: the
// sequences whose first order values are a unit vector, continued by the recurrence D u = 0.
std::vector<std::vector<LD>> NullBasis(int order, int N, double rate) {
  const Dense D = DiffMatrix(order, N, rate);
  std::vector<std::vector<LD>> basis;
  for (int b = 0; b < order; ++b) {
    std::vector<LD> u(N, 0);
    u[b] = 1;
    // For order 2 and rate 0 on four values the basis is 1, 0, -1, -2 and 0, 1, 2, 3, which
    // together span the straight lines.
    for (int i = 0; i + order < N; ++i) {
      LD t = 0;
      for (int k = 0; k < order; ++k) t += D[i * N + i + k] * u[i + k];
      u[i + order] = -t / D[i * N + i + order];
    }
    basis.push_back(u);
  }
  return basis;
}

struct Penalty {
  int n;
  Dense Ph, Pv;                       // the unscaled penalties over all n unknowns
  Dense Dh, Dv;                       // the operators along a row and down a column
  std::vector<std::vector<LD>> null;  // basis of the null space of h Ph + v Pv
};

// The horizontal penalty repeats its small matrix once per row along the diagonal; the vertical
// one links equal columns of different rows. With vorder 0, Pv stays zero and Dv empty.
Penalty MakePenalty(const StatCase& c) {
  Penalty p;
  const int n = c.row * c.col;
  p.n = n;
  p.Dh = DiffMatrix(c.horder, c.col, c.hrate);
  const Dense gh = Gram(c.col - c.horder, c.col, p.Dh);
  p.Ph.assign(static_cast<size_t>(n) * n, 0);
  p.Pv.assign(static_cast<size_t>(n) * n, 0);
  for (int r = 0; r < c.row; ++r)
    for (int a = 0; a < c.col; ++a)
      for (int b = 0; b < c.col; ++b) p.Ph[(r * c.col + a) * n + r * c.col + b] = gh[a * c.col + b];
  const auto nh = NullBasis(c.horder, c.col, c.hrate);
  if (c.vorder > 0) {
    p.Dv = DiffMatrix(c.vorder, c.row, c.vrate);
    const Dense gv = Gram(c.row - c.vorder, c.row, p.Dv);
    for (int a = 0; a < c.row; ++a)
      for (int b = 0; b < c.row; ++b)
        for (int k = 0; k < c.col; ++k)
          p.Pv[(a * c.col + k) * n + b * c.col + k] = gv[a * c.row + b];
    const auto nv = NullBasis(c.vorder, c.row, c.vrate);
    // For positive h and v, a table is unpenalised only if both operators annul it, so the basis
    // consists of the products of a column sequence and a row sequence, horder * vorder in all.
    for (const auto& bv : nv)
      for (const auto& bh : nh) {
        std::vector<LD> u(n);
        for (int r = 0; r < c.row; ++r)
          for (int k = 0; k < c.col; ++k) u[r * c.col + k] = bv[r] * bh[k];
        p.null.push_back(u);
      }
  } else {
    // These vectors have col entries while PseudoLogDet reads n, so a case with vorder 0 must have
    // a single row.
    p.null = nh;
  }
  return p;
}

// log det+ (P) = log det(P + B B^T) - log det(B^T B) for a basis B of the null space of P.
LD PseudoLogDet(const Penalty& p, const Dense& P) {
  // Adding B B^T fills the null space so that Cholesky can run, and det(B^T B) takes out what it
  // added. For P = (1, -1; -1, 1) and B = (1, 1), the determinants are 4 and 2, leaving 2, the
  // nonzero eigenvalue of P.
  const int n = p.n, q = static_cast<int>(p.null.size());
  Dense M = P;
  for (const auto& b : p.null)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) M[i * n + j] += b[i] * b[j];
  Dense G(static_cast<size_t>(q) * q);
  for (int a = 0; a < q; ++a)
    for (int b = 0; b < q; ++b) {
      LD t = 0;
      for (int i = 0; i < n; ++i) t += p.null[a][i] * p.null[b][i];
      G[a * q + b] = t;
    }
  Cholesky(n, M);
  Cholesky(q, G);
  return LogDetChol(n, M) - LogDetChol(q, G);
}

// Sums the squared differences over count lines, where step leads from line to line and stride
// along a line. With 4 columns, rows use step 4 and stride 1, columns step 1 and stride 4.
LD Measure(const Dense& D, int m, int N, int count, int stride, int step,
           const std::vector<LD>& g) {
  LD s = 0;
  for (int line = 0; line < count; ++line)
    for (int x = 0; x < m; ++x) {
      LD d = 0;
      for (int j = 0; j < N; ++j) d += D[x * N + j] * g[line * step + j * stride];
      s += d * d;
    }
  return s;
}

}  // namespace

StatRef StatAt(const StatCase& c, double h, double v) {
  const Penalty pen = MakePenalty(c);
  const int n = pen.n;
  Dense P(static_cast<size_t>(n) * n);
  for (size_t k = 0; k < P.size(); ++k) P[k] = h * pen.Ph[k] + (c.vorder > 0 ? v * pen.Pv[k] : 0);
  StatRef r;
  r.m = 0;
  // Only cells of positive weight count as observations; the others get their values from the
  // penalty alone, and their y is not read.
  for (int i = 0; i < n; ++i) r.m += c.wt[i] > 0;
  auto smooth = [&](const std::vector<LD>& g, LD* sh, LD* sv) {
    *sh = Measure(pen.Dh, c.col - c.horder, c.col, c.row, 1, c.col, g);
    *sv = c.vorder > 0 ? Measure(pen.Dv, c.row - c.vorder, c.row, c.col, c.col, 1, g) : 0;
  };
  std::vector<LD> w(n), g;
  auto solve = [&](const std::vector<LD>& wts, const std::vector<LD>& rhs) {
    Dense A = P;
    for (int i = 0; i < n; ++i) A[i * n + i] += wts[i];
    return DenseSolve(n, A, rhs);
  };
  if (c.family == 0) {
    std::vector<LD> b(n);
    for (int i = 0; i < n; ++i) {
      w[i] = c.wt[i];
      b[i] = c.wt[i] > 0 ? LD(c.wt[i]) * c.y[i] : 0;
    }
    g = solve(w, b);
    r.fit = 0;
    for (int i = 0; i < n; ++i)
      if (c.wt[i] > 0) r.fit += c.wt[i] * (g[i] - c.y[i]) * (g[i] - c.y[i]);
  } else {
    // Newton's method on half the penalised deviance from the crude log-rates, halving steps
    // that do not decrease it, to the last digit.
    std::vector<LD> b(n);
    for (int i = 0; i < n; ++i) {
      // The added half keeps the logarithm finite for a zero count: y = 0 with weight 100 starts
      // from log(0.005).
      w[i] = c.wt[i] > 0 ? c.y[i] + 0.5L : 0;
      b[i] = c.wt[i] > 0 ? w[i] * std::log(w[i] / c.wt[i]) : 0;
    }
    g = solve(w, b);
    auto objective = [&](const std::vector<LD>& u) {
      LD t = 0, sh, sv;
      for (int i = 0; i < n; ++i)
        if (c.wt[i] > 0) t += c.wt[i] * std::exp(u[i]) - c.y[i] * u[i];
      smooth(u, &sh, &sv);
      return t + 0.5L * (h * sh + v * sv);
    };
    LD f = objective(g);
    for (int it = 0; it < 200; ++it) {
      for (int i = 0; i < n; ++i) {
        w[i] = c.wt[i] > 0 ? c.wt[i] * std::exp(g[i]) : 0;
        // This is the weight times the linearised response g + (y - w) / w, multiplied out so that
        // nothing is divided by w.
        b[i] = c.wt[i] > 0 ? w[i] * g[i] + (c.y[i] - w[i]) : 0;
      }
      std::vector<LD> x = solve(w, b);
      LD fx = objective(x);
      // Each pass moves x halfway back to g, the last accepted point, for at most 60 halvings.
      for (int k = 0; k < 60 && fx > f; ++k) {
        for (int i = 0; i < n; ++i) x[i] = (x[i] + g[i]) / 2;
        fx = objective(x);
      }
      LD step = 0;
      for (int i = 0; i < n; ++i) step = std::fmax(step, std::fabs(x[i] - g[i]));
      g = x;
      f = fx;
      if (step < 1e-17L) break;
    }
    r.fit = 0;
    // The weights are formed again at the final g, because those left by the loop belong to the
    // iterate before it, and the matrix factored below needs the final ones.
    for (int i = 0; i < n; ++i) {
      w[i] = c.wt[i] > 0 ? c.wt[i] * std::exp(g[i]) : 0;
      if (c.wt[i] > 0)
        r.fit += 2 * ((c.y[i] > 0 ? c.y[i] * std::log(c.y[i] / w[i]) : 0) - (c.y[i] - w[i]));
    }
  }
  r.grad = g;
  smooth(g, &r.sh, &r.sv);
  Dense A = P;
  for (int i = 0; i < n; ++i) A[i * n + i] += w[i];
  Cholesky(n, A);
  r.logdet_a = LogDetChol(n, A);
  r.dinv = InverseDiag(n, A);
  r.logdet_pen = PseudoLogDet(pen, P);
  r.edf = 0;
  for (int i = 0; i < n; ++i) r.edf += w[i] * r.dinv[i];
  // q is the dimension of the penalty's null space and equals the number of basis vectors in
  // pen.null.
  const LD m = r.m, q = c.vorder > 0 ? c.horder * c.vorder : c.horder, pn = h * r.sh + v * r.sv;
  const LD dets = r.logdet_a - r.logdet_pen, l2pi = std::log(2 * 3.14159265358979323846264L);
  LD m2ll;
  r.crit[1] = m * r.fit / ((m - r.edf) * (m - r.edf));
  if (c.family == 1) {
    r.crit[0] = (r.fit + pn + dets) / 2;
    m2ll = r.fit;
    r.disp = 1;
  } else {
    LD slw = 0;
    for (int i = 0; i < n; ++i)
      if (c.wt[i] > 0) slw += std::log(LD(c.wt[i]));
    if (c.disp > 0) {
      r.crit[0] =
          ((r.fit + pn) / c.disp + (m - q) * (l2pi + std::log(LD(c.disp))) - slw + dets) / 2;
      m2ll = r.fit / c.disp + m * (l2pi + std::log(LD(c.disp))) - slw;
      r.disp = c.disp;
    } else {
      // With the dispersion unknown, its minimising value (fit + pn) / (m - q) is put into the
      // formula above, which turns the quotient term into m - q. The next line does the same with
      // fit / m, whereas the reported dispersion divides by m - edf.
      r.crit[0] = ((m - q) * (1 + l2pi + std::log((r.fit + pn) / (m - q))) - slw + dets) / 2;
      m2ll = m * (1 + l2pi + std::log(r.fit / m)) - slw;
      r.disp = r.fit / (m - r.edf);
    }
  }
  r.crit[2] = m2ll + 2 * r.edf;
  r.crit[3] = m2ll + std::log(m) * r.edf;
  r.se.resize(n);
  for (int i = 0; i < n; ++i) r.se[i] = std::sqrt(r.disp * r.dinv[i]);
  return r;
}

namespace {

// Golden-section search of f over [a, b] to 1e-7; returns the minimiser.
LD Golden(const std::function<LD(LD)>& f, LD a, LD b) {
  // Since g * g = 1 - g, one inner point serves again after each cut and only one new value of f
  // is needed. From [0, 1] the points 0.382 and 0.618 become 0.236 and 0.382 on [0, 0.618]. The
  // function should have a single minimum there.
  const LD g = (std::sqrt(5.0L) - 1) / 2;
  LD x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = f(x1), f2 = f(x2);
  while (b - a > 1e-7L) {
    if (f1 <= f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = f(x2);
    }
  }
  return (a + b) / 2;
}

}  // namespace

// Bounds and results are base-10 logarithms of h and v, and crit counts from 1.
void StatArgMin(const StatCase& c, int crit, const double* lo, const double* hi, double* x) {
  auto f = [&](LD xh, LD xv) {
    const StatRef r = StatAt(c, static_cast<double>(std::pow(10.0L, xh)),
                             c.vorder > 0 ? static_cast<double>(std::pow(10.0L, xv)) : 0.0);
    return r.crit[crit - 1];
  };
  const bool two = c.vorder > 0;
  const LD step = two ? 0.5L : 0.05L;
  const int Kh = static_cast<int>(std::ceil((hi[0] - lo[0]) / step));
  const int Kv = two ? static_cast<int>(std::ceil((hi[1] - lo[1]) / step)) : 0;
  auto at = [](double l, double u, int K, int k) {
    // K is 0 when the bounds coincide, and the test avoids dividing by it.
    return K == 0 ? LD(l) : l + (u - l) * LD(k) / K;
  };
  LD best = INFINITY;
  int bh = 0, bv = 0;
  for (int kv = 0; kv <= Kv; ++kv)
    for (int kh = 0; kh <= Kh; ++kh) {
      const LD fx = f(at(lo[0], hi[0], Kh, kh), two ? at(lo[1], hi[1], Kv, kv) : 0);
      // A NaN criterion fails this comparison and so cannot become the best point.
      if (fx < best) {
        best = fx;
        bh = kh;
        bv = kv;
      }
    }
  auto clip = [](LD t, double l, double u) { return t < l ? LD(l) : (t > u ? LD(u) : t); };
  // Grid points lie at most one step apart, so this bracket reaches both neighbours of the best
  // one; clipping keeps it within the bounds.
  const LD ah = clip(at(lo[0], hi[0], Kh, bh) - step, lo[0], hi[0]);
  const LD zh = clip(at(lo[0], hi[0], Kh, bh) + step, lo[0], hi[0]);
  if (!two) {
    x[0] = static_cast<double>(Golden([&](LD t) { return f(t, 0); }, ah, zh));
    x[1] = 0;
    return;
  }
  const LD av = clip(at(lo[1], hi[1], Kv, bv) - step, lo[1], hi[1]);
  const LD zv = clip(at(lo[1], hi[1], Kv, bv) + step, lo[1], hi[1]);
  auto inner = [&](LD tv, LD* th) {
    *th = Golden([&](LD t) { return f(t, tv); }, ah, zh);
    return f(*th, tv);
  };
  LD th;
  const LD tv = Golden([&](LD t) { return inner(t, &th); }, av, zv);
  // Golden returns a midpoint it has not evaluated, so th still belongs to another tv until this
  // call.
  inner(tv, &th);
  x[0] = static_cast<double>(th);
  x[1] = static_cast<double>(tv);
}

}  // namespace kvtest
