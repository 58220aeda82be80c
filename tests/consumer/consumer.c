/* A user's program: calls each entry point of an installed Kervel through its public header and
 * checks the answers against properties the results must have. Exits 0 and prints one line per
 * entry point when every check holds. */
#include <kervel.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

/* Counts and reports a failed check. */
static void Check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* Distance of a from b, without the maths library. */
static double Dist(double a, double b) {
  return a > b ? a - b : b - a;
}

/* KVSM1 on a straight line: second differences of a line vanish, so order-2 graduation gives
 * the line back; a bad order is refused with its status line and the declaration. */
static void CallKVSM1(void) {
  enum { n = 12 };
  double raw[n], weight[n], grad[n], stat[5];
  char msg[KVSM1_MSG_SIZE];
  int i;
  for (i = 0; i < n; ++i) {
    raw[i] = 3.0 + 0.5 * i;
    weight[i] = 1.0 + (i % 3);
    grad[i] = -1.0;
  }
  Check(KVSM1(n, 2, 100.0, 0.0, 0.0, raw, weight, grad, stat, NULL, NULL, msg) == KV_OK,
        "KVSM1 succeeds on a line");
  for (i = 0; i < n; ++i) Check(Dist(grad[i], raw[i]) < 1e-9, "KVSM1 gives a line back");
  Check(stat[1] < 1e-15 && stat[2] < 1e-15, "KVSM1 statistics of a line vanish");

  memset(msg, 0, sizeof msg);
  Check(KVSM1(n, 5, 100.0, 0.0, 0.0, raw, weight, grad, stat, NULL, NULL, msg) == KV_BAD_ORDER,
        "KVSM1 refuses order 5");
  Check(strncmp(msg, "rc=12.", 6) == 0 && strstr(msg, "\r\n") != NULL &&
            strstr(msg, "C Declare:") != NULL,
        "KVSM1 explains a refusal");
  printf("KVSM1: ok\n");
}

/* KVSM2 on a plane: second differences along rows and down columns vanish, so order-2
 * graduation in both directions gives the plane back; the table has fewer rows than columns.
 * A bad horizontal order is refused with its status line and the declaration. */
static void CallKVSM2(void) {
  enum { row = 5, col = 7 };
  double raw[row * col], weight[row * col], grad[row * col], stat[5];
  char msg[KVSM2_MSG_SIZE];
  int r, c;
  for (r = 0; r < row; ++r) {
    for (c = 0; c < col; ++c) {
      raw[r * col + c] = 1.0 + 0.5 * r + 0.25 * c;
      weight[r * col + c] = 1.0 + ((r + c) % 2);
      grad[r * col + c] = -1.0;
    }
  }
  Check(KVSM2(row, col, 2, 2, 10.0, 20.0, 0.0, 0.0, 0.0, raw, weight, grad, stat, NULL, NULL,
              msg) == KV_OK,
        "KVSM2 succeeds on a plane");
  for (r = 0; r < row * col; ++r) Check(Dist(grad[r], raw[r]) < 1e-9, "KVSM2 gives a plane back");
  Check(stat[1] < 1e-15 && stat[2] < 1e-15 && stat[3] < 1e-15,
        "KVSM2 statistics of a plane vanish");

  memset(msg, 0, sizeof msg);
  Check(KVSM2(row, col, 0, 2, 10.0, 20.0, 0.0, 0.0, 0.0, raw, weight, grad, stat, NULL, NULL,
              msg) == KV_BAD_ORDER,
        "KVSM2 refuses order 0");
  Check(strncmp(msg, "rc=12.", 6) == 0 && strstr(msg, "\r\n") != NULL &&
            strstr(msg, "C Declare:") != NULL,
        "KVSM2 explains a refusal");
  printf("KVSM2: ok\n");
}

/* SolvEq on a system with an exact solution, plain and transposed; a bad trans is refused. */
static void CallSolvEq(void) {
  const double a[4] = {2, 1, 4, 3}; /* 2 x + y = 3, 4 x + 3 y = 5 */
  const double b[2] = {3, 5};
  double x[2];
  double res = SolvEq(2, a, b, x, 0);
  Check(res >= 0 && res < 1e-12 && Dist(x[0], 2) < 1e-12 && Dist(x[1], -1) < 1e-12,
        "SolvEq solves a x = b");
  res = SolvEq(2, a, b, x, 1);
  Check(res >= 0 && res < 1e-12 && Dist(x[0], -5.5) < 1e-12 && Dist(x[1], 3.5) < 1e-12,
        "SolvEq solves a^T x = b");
  Check(SolvEq(2, a, b, x, 2) == KV_SOLVEQ_BAD_TRANS, "SolvEq refuses trans 2");
  printf("SolvEq: ok\n");
}

int main(void) {
  CallKVSM1();
  CallKVSM2();
  CallSolvEq();
  if (failures) {
    printf("%d checks failed\n", failures);
    return 1;
  }
  printf("consumer: all calls passed\n");
  return 0;
}
