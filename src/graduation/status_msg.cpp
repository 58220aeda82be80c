#include "graduation/graduation.h"
#include "graduation/message_text.h"
#include "kervel.h"

namespace kervel {

// Composes the status line of the code (fixed texts for 11..16 and -21, the storage line for
// -5..-2, the fallback line for any other code) and the four lines of the C declaration.
void StatusMsg(int code, int dimension, char* msg) {
  char* end = msg;
  *end = '\0';
  if (!MsgAppendSharedLine(&end, code)) {
    switch (code) {
      case KV_BAD_L:
        MsgAppend(&end, "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n");
        break;
      case KV_NEGATIVE_STDWT:
        MsgAppend(&end, "rc=16.  The weights must be non-negative.\r\n");
        break;
      case KV_NO_MEMORY_BAND:
      case KV_NO_MEMORY_RHS:
      case KV_NO_MEMORY_SOLVER:
      case KV_NO_MEMORY_VBAND:
        MsgAppendStorageLine(&end, code);
        break;
      default:
        MsgAppendUnknownLine(&end, code);
        break;
    }
  }
  MsgAppend(&end, "C Declare:\n");
  if (dimension == 1)
    MsgAppend(&end, "int KVSM1(long n, long order, double h,\n");
  else
    MsgAppend(&end,
              "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n");
  MsgAppend(&end, "   double *raw, double *weight,\n");
  MsgAppend(&end, "   double *grad, double *stat, char *msg)\n");
}

}  // namespace kervel
