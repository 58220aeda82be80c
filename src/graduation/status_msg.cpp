#include "graduation/graduation.h"
#include "kervel.h"

namespace kervel {
namespace {

// Appends the NUL-terminated text to the message at *end and advances *end past it.
void Append(char** end, const char* text) {
  char* p = *end;
  while (*text != '\0') *p++ = *text++;
  *p = '\0';
  *end = p;
}

// Appends the code in signed decimal (the "%d" form), minus sign included.
void AppendCode(char** end, int code) {
  char digits[12];
  int count = 0;
  long long v = code;  // wide enough to negate the most negative code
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

// Composes the status line of the code (fixed texts for 11..16 and -21, the storage line for
// -5..-2, the fallback line for any other code) and the four lines of the C declaration.
void StatusMsg(int code, int dimension, char* msg) {
  char* end = msg;
  *end = '\0';
  switch (code) {
    case KV_TOO_FEW_ELEMENTS:
      Append(&end, "rc=11.  Order must be less than number of elements.\r\n");
      break;
    case KV_BAD_ORDER:
      Append(&end, "rc=12.  Order must be 1, 2, 3, or 4.\r\n");
      break;
    case KV_NEGATIVE_WEIGHT:
      Append(&end, "rc=13.  One or more of the weights is negative.\r\n");
      break;
    case KV_FACTOR_NOT_POSITIVE:
      Append(&end, "rc=14.  The smoothness factor is not positive.\r\n");
      break;
    case KV_BAD_L:
      Append(&end, "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n");
      break;
    case KV_NEGATIVE_STDWT:
      Append(&end, "rc=16.  The weights must be non-negative.\r\n");
      break;
    case KV_NOT_POSITIVE_DEFINITE:
      Append(&end, "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n");
      break;
    case KV_NO_MEMORY_BAND:
    case KV_NO_MEMORY_RHS:
    case KV_NO_MEMORY_SOLVER:
    case KV_NO_MEMORY_VBAND:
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
  if (dimension == 1)
    Append(&end, "int KVSM1(long n, long order, double h,\n");
  else
    Append(&end, "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n");
  Append(&end, "   double *raw, double *weight,\n");
  Append(&end, "   double *grad, double *stat, char *msg)\n");
}

}  // namespace kervel
