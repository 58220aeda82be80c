/*
 * Builds the message text of a statistics call in the caller's buffer: one status line chosen by
 * the return code, then the C prototype of the entry point that was called. A cursor into the
 * buffer is handed by address from append to append, so the pieces must be written in reading
 * order. The entry also selects the wording where the Gaussian and Poisson models name their
 * inputs differently.
 */
#include "graduation/message_text.h"
#include "kervel.h"
#include "statistics/statistics.h"

namespace kervel {

// The status line (the texts of the graduation entry points for the codes they share, then the
// codes of the statistics), then the C declaration of the entry point.
void StatMsg(int code, StatEntry entry, char* msg) {
  // No length is passed, so msg must be non-null and have room for the longest status line plus
  // the longest declaration.
  char* end = msg;
  *end = '\0';
  const bool poisson = entry == kKvpo1Entry || entry == kKvpo2Entry;
  // Tested before the shared lines so that a Poisson call reads of exposures; from KVST1 or KVST2
  // the same code goes on to MsgAppendSharedLine.
  if (code == KV_NEGATIVE_WEIGHT &&
      poisson)  // the weights of the Poisson entry points are exposures
    MsgAppend(&end, "rc=13.  One or more of the exposures is negative.\r\n");
  else if (!MsgAppendSharedLine(&end, code)) {
    // Reached only when MsgAppendSharedLine returns false. The rc numbers below are literal text,
    // so they must be kept in step with the KV_ constants by hand.
    switch (code) {
      case KV_BAD_CRITERION:
        MsgAppend(&end, "rc=17.  The criterion must be 0, 1, 2, 3, or 4.\r\n");
        break;
      case KV_NEGATIVE_DISPERSION:
        MsgAppend(&end, "rc=18.  The dispersion is negative.\r\n");
        break;
      case KV_TOO_FEW_OBSERVATIONS:
        MsgAppend(&end, "rc=19.  Too few observations with a positive weight for the order.\r\n");
        break;
      case KV_BAD_RANGE:
        MsgAppend(&end, "rc=20.  The range of the smoothness factor is not valid.\r\n");
        break;
      case KV_NEGATIVE_DEATHS:
        MsgAppend(&end, "rc=21.  One or more of the deaths is negative.\r\n");
        break;
      case KV_NOT_FINITE:
        // The Poisson entry points take no dispersion argument, so their text leaves it out.
        if (poisson)
          MsgAppend(&end, "rc=22.  A death, exposure, factor or rate is infinite or NaN.\r\n");
        else
          MsgAppend(
              &end,
              "rc=22.  An observation, weight, factor, rate or dispersion is not finite.\r\n");
        break;
      case KV_NO_DEATHS:
        MsgAppend(&end,
                  "rc=23.  Too few positions with deaths: the rates cannot be estimated.\r\n");
        break;
      case KV_TOO_FEW_ROWS:
        MsgAppend(&end,
                  "rc=24.  Too few observed rows: the trend down the columns is not fixed.\r\n");
        break;
      case KV_TOO_FEW_COLUMNS:
        MsgAppend(&end,
                  "rc=25.  Too few observed columns: the trend along the rows is not fixed.\r\n");
        break;
      case KV_NOT_CONVERGED:
        MsgAppend(&end, "rc=-22.  The Poisson iterations did not converge.\r\n");
        break;
      case KV_ILL_CONDITIONED:
        MsgAppend(&end,
                  "rc=-23.  The data do not determine the fit: the system lost its precision.\r\n");
        break;
      // StatPiecesHold gives this code when m - edf is at most 1e-9 m (for m = 100, within 1e-7),
      // or when a zero fit leaves the dispersion to be estimated.
      case KV_NO_DISPERSION:
        MsgAppend(&end,
                  "rc=-24.  The fit interpolates the data: no residual is left to judge it.\r\n");
        break;
      case KV_NO_MEMORY_SYSTEM:
      case KV_NO_MEMORY_FACTOR:
      case KV_NO_MEMORY_VECTORS:
      case KV_NO_MEMORY_PENALTY:
      case KV_NO_MEMORY_COPIES:
        MsgAppendStorageLine(&end, code);
        break;
      default:
        MsgAppendUnknownLine(&end, code);
        break;
    }
  }
  MsgAppend(&end, "C Declare:\n");
  switch (entry) {
    case kKvst1Entry:
      MsgAppend(&end,
                "int KVST1(int n, int order, int crit, double *h, double rate, double disp,\n");
      MsgAppend(&end, "   double *range, double *raw, double *weight,\n");
      break;
    case kKvst2Entry:
      MsgAppend(&end, "int KVST2(int row, int col, int horder, int vorder, int crit,\n");
      MsgAppend(&end, "   double *h, double *v, double hrate, double vrate, double disp,\n");
      MsgAppend(&end, "   double *range, double *raw, double *weight,\n");
      break;
    case kKvpo1Entry:
      MsgAppend(&end, "int KVPO1(int n, int order, int crit, double *h, double rate,\n");
      MsgAppend(&end, "   double *range, double *deaths, double *expo,\n");
      break;
    // Takes KVPO2 and every entry value without a case, so a new entry point needs its own case
    // above.
    default:
      MsgAppend(&end, "int KVPO2(int row, int col, int horder, int vorder, int crit,\n");
      MsgAppend(&end, "   double *h, double *v, double hrate, double vrate,\n");
      MsgAppend(&end, "   double *range, double *deaths, double *expo,\n");
      break;
  }
  MsgAppend(&end, "   double *grad, double *se, double *dinv, double *stat, char *msg)\n");
}

}  // namespace kervel
