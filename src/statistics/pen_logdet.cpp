#include <cmath>
#include <limits>

#include "band/band.h"
#include "graduation/penalty.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {

namespace {

// Double-double numbers hi + lo, |lo| <= ulp(hi)/2, by error-free transformations in plain
// double operations (no fused multiply-add), so that every build forms the same pairs.
struct DD {
  double hi, lo;
};

DD QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

DD TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Veltkamp's split of a into two halves of 26 bits.
void Split(double a, double* hi, double* lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  *hi = c - (c - a);
  *lo = a - *hi;
}

DD TwoProd(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD Add(DD a, DD b) {
  const DD s = TwoSum(a.hi, b.hi);
  return QuickTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

DD Neg(DD a) {
  return {-a.hi, -a.lo};
}

DD Mul(DD a, DD b) {
  const DD p = TwoProd(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD Div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  const DD r = Add(a, Neg(Mul({q1, 0.0}, b)));
  const double q2 = r.hi / b.hi;
  const DD r2 = Add(r, Neg(Mul({q2, 0.0}, b)));
  const double q3 = r2.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), {q3, 0.0});
}

// log det D D^T for the plain operator (rate 0) in closed form. With B the basis of the null
// space of D whose first order rows are the identity, det D D^T = det B^T B (D restricted to its
// last n-order columns is unit triangular, and D B = 0); B's columns are the Lagrange polynomials
// at 0..order-1, so B^T B is the Hankel matrix of the power sums over 0..n-1 divided on both sides
// by the Vandermonde matrix of 0..order-1, whose determinant is prod_{k<order} k!. The Hankel
// determinant is the product of the squared norms of the monic discrete Chebyshev polynomials on n
// points, (k!)^4 / ((2k)! (2k+1)!) prod_{j=-k..k} (n+j). Hence
//   log det D D^T = sum_{k<order} [2 log k! - log (2k)! - log (2k+1)! + sum_{j=-k..k} log(n+j)].
double PlainLogDet(int order, std::int64_t n) {
  constexpr double kFactorial[10] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
  double total = 0.0;
  for (int k = 0; k < order && k <= kMaxOrder; ++k) {
    double t = 2.0 * Ln(kFactorial[k]) - Ln(kFactorial[2 * k]) - Ln(kFactorial[2 * k + 1]);
    for (int j = -k; j <= k; ++j) t = t + Ln(static_cast<double>(n + j));
    total = total + t;
  }
  return total;
}

// Sums log d(i) of the L D L^T factorisation, in double-double arithmetic, of the band M of N
// rows of order+1 pairs (M[i*m_stride + s] = M(i, i+s); m_stride 0 for a band whose rows are all
// the same), its diagonal shifted by *shift when shift is not null, with F (N rows of order+1
// pairs) for the factor: pivot j of row i is M(j, i) minus the products l(i,k) l(j,k) d(k) in order
// of increasing k. Returns 0, or -21 at a pivot that is not positive.
int BandLogDetDD(std::int64_t N, int order, const DD* M, std::int64_t m_stride, const DD* shift,
                 DD* F, double* logdet) {
  const std::int64_t w = order + 1;
  double total = 0.0;
  for (std::int64_t i = 0; i < N; ++i) {
    DD* fi = F + i * w;
    const std::int64_t first = i - order > 0 ? i - order : 0;
    for (std::int64_t j = first; j < i; ++j) {
      const DD* fj = F + j * w;
      DD s = M[j * m_stride + (i - j)];
      for (std::int64_t k = first; k < j; ++k)
        s = Add(s, Neg(Mul(Mul(fi[i - k], fj[j - k]), F[k * w])));
      fi[i - j] = Div(s, fj[0]);
    }
    DD s = shift != nullptr ? Add(M[i * m_stride], *shift) : M[i * m_stride];
    for (std::int64_t k = first; k < i; ++k)
      s = Add(s, Neg(Mul(Mul(fi[i - k], fi[i - k]), F[k * w])));
    if (!(s.hi > 0.0)) return KV_NOT_POSITIVE_DEFINITE;
    fi[0] = s;
    total = total + (Ln(s.hi) + s.lo / s.hi);
  }
  *logdet = total;
  return 0;
}

// Returns tr M^-1 from the L D L^T factor F of BandLogDetDD (row i: d(i), then l(i, i-p) at place
// p), by the recurrences of Takahashi in double arithmetic on the pairs rounded to doubles, rows
// from the last to the first: Z(i,j) = -sum_{k>i} l(k,i) Z(k,j) for i < j <= i+order, and
// Z(i,i) = 1/d(i) - sum_{k>i} l(k,i) Z(k,i). Z (N rows of order+1 doubles, Z(i, i+p) at place p) is
// scratch. The factor is exact to double precision, so the trace keeps its relative accuracy
// even where M is badly conditioned: it only guides the search, whose values are those above.
double TraceInverse(std::int64_t N, int order, const DD* F, double* Z) {
  const std::int64_t w = order + 1;
  // Z(k, j) for i < k, j <= i + order, from the rows already formed.
  auto at = [&](std::int64_t k, std::int64_t j) {
    return k <= j ? Z[k * w + (j - k)] : Z[j * w + (k - j)];
  };
  double trace = 0.0;
  for (std::int64_t i = N - 1; i >= 0; --i) {
    const std::int64_t last = i + order < N - 1 ? i + order : N - 1;
    for (std::int64_t j = last; j > i; --j) {
      double t = 0.0;
      for (std::int64_t k = i + 1; k <= last; ++k) t = t - F[k * w + (k - i)].hi * at(k, j);
      Z[i * w + (j - i)] = t;
    }
    double t = 1.0 / F[i * w].hi;
    for (std::int64_t k = i + 1; k <= last; ++k) t = t - F[k * w + (k - i)].hi * Z[i * w + (k - i)];
    Z[i * w] = t;
    trace = trace + t;
  }
  return trace;
}

}  // namespace

// D D^T is the (n-order) x (n-order) band of width order+1 with the entries a(s) = sum_k c(k)
// c(k+s) at distance s, whatever the row: D has the same coefficients c on every row, and full row
// rank (c(order) = 1). Its determinant is the product of the nonzero eigenvalues of the penalty D^T
// D. For the plain operator the determinant has a closed form (PlainLogDet). With a rate, D D^T is
// badly conditioned (about (n/pi)^(2z-2)), so its L D L^T factorisation runs in
// double-double arithmetic from the exact products of the coefficients: pivot j of row i is
// a(i-j) minus the products l(i,k) l(j,k) d(k) for k = i-order.., in order of increasing k. The
// result is the sum of log d(i) (each log taken of the pair), in order of i. band holds the
// pairs of l(i, i-1..i-order) and d(i) of every row.
int PenLogDet(int order, std::int64_t n, double rate, double* band, double* ldp) {
  if (rate == 0.0) {
    *ldp = PlainLogDet(order, n);
    return 0;
  }
  double c[5];
  ModCoef(order, rate, c);
  const std::int64_t m = n - order;
  DD a[kMaxOrder + 1];
  for (int d = 0; d <= order && d <= kMaxOrder; ++d) {
    DD t = {0.0, 0.0};
    for (int k = 0; k + d <= order; ++k) t = Add(t, TwoProd(c[k], c[k + d]));
    a[d] = t;
  }
  // F[i*w + 0] = d(i), F[i*w + p] = l(i, i-p); every row of D D^T holds a(0..order).
  return BandLogDetDD(m, order, a, 0, nullptr, reinterpret_cast<DD*>(band), ldp);
}

// Cyclic one-sided Jacobi (Hestenes) on the rows of D: each pair of rows p < q is rotated so
// that the two become orthogonal, the norms and the inner product recomputed at every pair, until
// a sweep finds every pair orthogonal to within 1e-15 of the product of its norms (at most 60
// sweeps). The rotations keep D D^T similar, and the squared norms of the final rows are its
// eigenvalues, each to high relative accuracy even when D D^T is badly conditioned.
void PenEigen(int order, std::int64_t n, double rate, double* rows, double* eig) {
  double c[5];
  ModCoef(order, rate, c);
  const std::int64_t m = n - order;
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = 0; j < n; ++j) {
      const std::int64_t k = j - i;
      rows[i * n + j] = k >= 0 && k <= order ? c[k] : 0.0;
    }
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (std::int64_t p = 0; p + 1 < m; ++p)
      for (std::int64_t q = p + 1; q < m; ++q) {
        double* rp = rows + p * n;
        double* rq = rows + q * n;
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
          alpha += rp[j] * rp[j];
          beta += rq[j] * rq[j];
          gamma += rp[j] * rq[j];
        }
        if (!(std::fabs(gamma) > 1e-15 * std::sqrt(alpha * beta))) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double az = std::fabs(zeta);
        const double t =
            (zeta >= 0.0 ? 1.0 : -1.0) / (az > 1e150 ? az + az : az + std::sqrt(1.0 + zeta * zeta));
        const double cs = 1.0 / std::sqrt(1.0 + t * t);
        const double sn = cs * t;
        for (std::int64_t j = 0; j < n; ++j) {
          const double a = rp[j], b = rq[j];
          rp[j] = cs * a - sn * b;
          rq[j] = sn * a + cs * b;
        }
      }
    if (!rotated) break;
  }
  for (std::int64_t i = 0; i < m; ++i) {
    const double* r = rows + i * n;
    double t = 0.0;
    for (std::int64_t j = 0; j < n; ++j) t += r[j] * r[j];
    eig[i] = t;
  }
}

// Writes the band of the unscaled penalty D^T D over N values (order, modified by rate) into P
// as exact double-double sums of the products of the coefficients: P[i*(order+1) + s] = (D^T D)(i,
// i+s), summed over the rows x of D that reach both columns, in order of x.
void PenGramDD(int order, std::int64_t N, double rate, double* P) {
  double c[5];
  ModCoef(order, rate, c);
  DD* out = reinterpret_cast<DD*>(P);
  const std::int64_t w = order + 1;
  for (std::int64_t i = 0; i < N; ++i)
    for (std::int64_t d = 0; d < w; ++d) {
      DD t = {0.0, 0.0};
      if (i + d < N) {
        const std::int64_t lo = i + d - order > 0 ? i + d - order : 0;
        const std::int64_t hi = i < N - order - 1 ? i : N - order - 1;
        for (std::int64_t x = lo; x <= hi; ++x) t = Add(t, TwoProd(c[i - x], c[i + d - x]));
      }
      out[i * w + d] = t;
    }
}

// One dimension: (n - order) log h + log det D D^T. Two dimensions: the eigenvalues of h Ph + v Pv
// are h a + v b over the eigenvalues a of DhT Dh (along a row, the shorter side, col - horder of
// them nonzero) and b of Dv^T Dv. For each nonzero a, the sum over every b of log(h a + v b) is
// log det(v Dv^T Dv + h a I), a band of the longer side factored in double-double arithmetic;
// the horder zero a add horder times the pseudo-log-determinant of v Dv^T Dv,
// (row - vorder) log v + log det Dv Dv^T. Added in order of a, then the zero ones. The band
// v Dv^T Dv is formed once, the shift h a added to its diagonal in each factorisation (the same
// pairs as a band formed afresh for each a). The derivative with respect to log h is
// sum over a of h a tr((v Dv^T Dv + h a I)^-1) (one dimension: n - order), its traces formed in
// ws.b (whose 2n doubles the fit is done with).
double PenPseudoLogDet(const StatShape& s, StatWork& ws, double h, double v, double* qh) {
  const std::int64_t mh = s.col - s.horder;
  if (s.vorder == 0) {
    if (qh != nullptr) *qh = static_cast<double>(mh);
    return static_cast<double>(mh) * Ln(h) + ws.ldp;
  }
  const std::int64_t N = s.row, w = s.vorder + 1;
  const DD* P = reinterpret_cast<const DD*>(ws.pv);
  DD* M = reinterpret_cast<DD*>(ws.pv + 2 * N * w);
  DD* F = M + N * w;
  for (std::int64_t k = 0; k < N * w; ++k) M[k] = Mul(P[k], {v, 0.0});
  double total = 0.0, slope = 0.0;
  for (std::int64_t a = 0; a < mh; ++a) {
    const double shift = h * ws.eh[a];
    const DD add = {shift, 0.0};
    double ld = 0.0;
    if (BandLogDetDD(N, s.vorder, M, s.vorder + 1, &add, F, &ld) != 0) {
      ld = -std::numeric_limits<double>::infinity();
    } else if (qh != nullptr) {
      slope = slope + shift * TraceInverse(N, s.vorder, F, ws.b);
    }
    total = total + ld;
  }
  if (qh != nullptr) *qh = slope;
  const double zero = static_cast<double>(s.row - s.vorder) * Ln(v) + ws.ldp;
  return total + static_cast<double>(s.horder) * zero;
}

}  // namespace kervel
