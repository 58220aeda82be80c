#include "kervel.h"
#include "messages/message_text.h"
#include "messages/messages.h"

namespace kervel {

namespace {

// Returns the fixed status line of a code of KVSM1 and KVSM2, or nullptr for a code whose line
// carries the code itself.
const char* GraduationStatusLine(int code) {
  if (const char* shared = SharedStatusLine(code)) return shared;
  switch (code) {
    case KV_BAD_L:
      return "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n";
    case KV_NEGATIVE_STDWT:
      return "rc=16.  The weights must be non-negative.\r\n";
    default:
      return nullptr;
  }
}

// True for the codes of KVSM1 and KVSM2 that report exhausted storage with the storage line.
bool GraduationStorageCode(int code) {
  return code == KV_NO_MEMORY_BAND || code == KV_NO_MEMORY_RHS || code == KV_NO_MEMORY_SOLVER ||
         code == KV_NO_MEMORY_VBAND;
}

}  // namespace

// Composes the status line of the code and the C declaration of KVSM1, KVSM2 or KVSM2T.
void GraduationMessage(int code, GraduationEntry entry, char* msg) {
  const char* const declaration =
      entry == kKvsm1Entry ? "int KVSM1(long n, long order, double h,\n"
                             "   double *raw, double *weight,\n"
                             "   double *grad, double *stat, char *msg)\n"
      : entry == kKvsm2Entry
          ? "int KVSM2(long row, long col, long horder, long vorder, double h, double v,\n"
            "   double *raw, double *weight,\n"
            "   double *grad, double *stat, char *msg)\n"
          : "int KVSM2T(int row, int col, int horder, int vorder, double h, double v,\n"
            "   double hrate, double vrate, double l, double *raw, double *weight,\n"
            "   double *grad, double *stat, double *stdwt, double *stdval, char *msg,\n"
            "   int threads)\n";
  MsgCompose(code, GraduationStatusLine(code), GraduationStorageCode(code), declaration, msg);
}

}  // namespace kervel
