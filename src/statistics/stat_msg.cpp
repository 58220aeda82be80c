#include "statistics/statistics.h"

namespace kervel {
namespace {

// Appends the NUL-terminated text to the message at *end and advances *end past it.
void Append(char** end, const char* text) {
  char* p = *end;
  while (*text != '\0') *p++ = *text++;
  *p = '\0';
  *end = p;
}

// Appends the code in signed decimal, minus sign included.
void AppendCode(char** end, int code) {
  char digits[12];
  int count = 0;
  long long v = code;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char* p = *end;
  if (negative) *p++ = '-';
  while (count > 0) *p++ = digits[--count];
  *p = '\0';
  *end = p;
}

}  // namespace

// The status line (the texts of the graduation entry points for the codes they share, then the
// codes of the statistics), then the C declaration of the entry point.
void StatMsg(int code, int entry, char* msg) {
  char* end = msg;
  *end = '\0';
  switch (code) {
    case 11:
      Append(&end, "rc=11.  Order must be less than number of elements.\r\n");
      break;
    case 12:
      Append(&end, "rc=12.  Order must be 1, 2, 3, or 4.\r\n");
      break;
    case 13:
      Append(&end, entry <= 2 ? "rc=13.  One or more of the weights is negative.\r\n"
                              : "rc=13.  One or more of the exposures is negative.\r\n");
      break;
    case 14:
      Append(&end, "rc=14.  The smoothness factor is not positive.\r\n");
      break;
    case 17:
      Append(&end, "rc=17.  The criterion must be 0, 1, 2, 3, or 4.\r\n");
      break;
    case 18:
      Append(&end, "rc=18.  The dispersion is negative.\r\n");
      break;
    case 19:
      Append(&end, "rc=19.  Too few observations with a positive weight for the order.\r\n");
      break;
    case 20:
      Append(&end, "rc=20.  The range of the smoothness factor is not valid.\r\n");
      break;
    case 21:
      Append(&end, "rc=21.  One or more of the deaths is negative.\r\n");
      break;
    case -21:
      Append(&end, "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n");
      break;
    case -22:
      Append(&end, "rc=-22.  The Poisson iterations did not converge.\r\n");
      break;
    case -41:
    case -42:
    case -43:
    case -44:
    case -45:
      Append(&end, "rc=");
      AppendCode(&end, code);
      Append(&end, ".  Program cannot allocate sufficient space.\r\n");
      break;
    default:
      Append(&end, "Unknown return code.  rc=");
      AppendCode(&end, code);
      Append(&end, "\r\n");
      break;
  }
  Append(&end, "C Declare:\n");
  switch (entry) {
    case 1:
      Append(&end, "int KVST1(int n, int order, int crit, double *h, double rate, double disp,\n");
      Append(&end, "   double *range, double *raw, double *weight,\n");
      break;
    case 2:
      Append(&end, "int KVST2(int row, int col, int horder, int vorder, int crit,\n");
      Append(&end, "   double *h, double *v, double hrate, double vrate, double disp,\n");
      Append(&end, "   double *range, double *raw, double *weight,\n");
      break;
    case 3:
      Append(&end, "int KVPO1(int n, int order, int crit, double *h, double rate,\n");
      Append(&end, "   double *range, double *deaths, double *expo,\n");
      break;
    default:
      Append(&end, "int KVPO2(int row, int col, int horder, int vorder, int crit,\n");
      Append(&end, "   double *h, double *v, double hrate, double vrate,\n");
      Append(&end, "   double *range, double *deaths, double *expo,\n");
      break;
  }
  Append(&end, "   double *grad, double *se, double *dinv, double *stat, char *msg)\n");
}

}  // namespace kervel
