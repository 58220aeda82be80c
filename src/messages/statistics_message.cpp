/*
 * Turns a status code and an entry point into the text a caller reads, by choosing string literals
 * and handing them to MsgCompose, which does all the writing into msg. One helper picks a fixed
 * status line, another marks the codes that get the storage line, and a third picks the
 * declaration. They keep no state and allocate nothing, so the pointers passed between them need
 * no release.
 */
#include "kervel.h"
#include "messages/message_text.h"
#include "messages/messages.h"

namespace kervel {

namespace {

// Returns the fixed status line of a code of the statistics entry points, or nullptr for a code
// whose line carries the code itself. The weights of the Poisson entry points are exposures.
const char* StatisticsStatusLine(int code, bool poisson) {
  // Must come before the shared lookup, which also knows this code and would answer with the text
  // about weights.
  if (code == KV_NEGATIVE_WEIGHT && poisson)
    return "rc=13.  One or more of the exposures is negative.\r\n";
  if (const char* shared = SharedStatusLine(code)) return shared;
  // Each text carries its own line end, because MsgCompose appends it as it stands and puts "C
  // Declare:" straight after it.
  switch (code) {
    case KV_BAD_CRITERION:
      return "rc=17.  The criterion must be 0, 1, 2, 3, or 4.\r\n";
    case KV_NEGATIVE_DISPERSION:
      return "rc=18.  The dispersion is negative.\r\n";
    case KV_TOO_FEW_OBSERVATIONS:
      return "rc=19.  Too few observations with a positive weight for the order.\r\n";
    case KV_BAD_RANGE:
      return "rc=20.  The range of the smoothness factor is not valid.\r\n";
    case KV_NEGATIVE_DEATHS:
      return "rc=21.  One or more of the deaths is negative.\r\n";
    case KV_NOT_FINITE:
      // The Poisson declarations have no disp argument, so their text does not name a dispersion.
      return poisson
                 ? "rc=22.  A death, exposure, factor or rate is infinite or NaN.\r\n"
                 : "rc=22.  An observation, weight, factor, rate or dispersion is not finite.\r\n";
    case KV_NO_DEATHS:
      return "rc=23.  Too few positions with deaths: the rates cannot be estimated.\r\n";
    case KV_TOO_FEW_ROWS:
      return "rc=24.  Too few observed rows: the trend down the columns is not fixed.\r\n";
    case KV_TOO_FEW_COLUMNS:
      return "rc=25.  Too few observed columns: the trend along the rows is not fixed.\r\n";
    case KV_NOT_CONVERGED:
      return "rc=-22.  The Poisson iterations did not converge.\r\n";
    case KV_ILL_CONDITIONED:
      return "rc=-23.  The data do not determine the fit: the system lost its precision.\r\n";
    case KV_NO_DISPERSION:
      return "rc=-24.  The fit interpolates the data: no residual is left to judge it.\r\n";
    // Code 15, for example, is a graduation code with no text here or in the shared lines, so it
    // ends as "Unknown return code.  rc=15".
    default:
      return nullptr;
  }
}

// True for the codes of the statistics entry points that report exhausted storage with the
// storage line.
bool StatisticsStorageCode(int code) {
  // Matters only when StatisticsStatusLine gives nullptr, since MsgCompose prefers a fixed line. A
  // storage code missing from this list would be reported as unknown.
  return code == KV_NO_MEMORY_SYSTEM || code == KV_NO_MEMORY_FACTOR ||
         code == KV_NO_MEMORY_VECTORS || code == KV_NO_MEMORY_PENALTY ||
         code == KV_NO_MEMORY_COPIES;
}

// Returns the C declaration of the statistics entry point, its line ends included.
const char* StatisticsDeclaration(StatisticsEntry entry) {
  switch (entry) {
    case kKvst1Entry:
      return "int KVST1(int n, int order, int crit, double *h, double rate, double disp,\n"
             "   double *range, double *raw, double *weight,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    case kKvst2Entry:
      return "int KVST2(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate, double disp,\n"
             "   double *range, double *raw, double *weight,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    case kKvst2tEntry:
      return "int KVST2T(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate, double disp,\n"
             "   double *range, double *raw, double *weight,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg,\n"
             "   int threads)\n";
    case kKvpo2tEntry:
      return "int KVPO2T(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate,\n"
             "   double *range, double *deaths, double *expo,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg,\n"
             "   int threads)\n";
    case kKvpo1Entry:
      return "int KVPO1(int n, int order, int crit, double *h, double rate,\n"
             "   double *range, double *deaths, double *expo,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
    // Serves kKvpo2Entry and also any value without a case, so a new entry point needs its own
    // case above.
    default:
      return "int KVPO2(int row, int col, int horder, int vorder, int crit,\n"
             "   double *h, double *v, double hrate, double vrate,\n"
             "   double *range, double *deaths, double *expo,\n"
             "   double *grad, double *se, double *dinv, double *stat, char *msg)\n";
  }
}

}  // namespace

// Composes the status line of the code and the C declaration of the statistics entry point.
void StatisticsMessage(int code, StatisticsEntry entry, char* msg) {
  // Selects the wording only; the declaration is chosen from entry separately, so a new Poisson
  // entry point has to be added in both places.
  const bool poisson = entry == kKvpo1Entry || entry == kKvpo2Entry || entry == kKvpo2tEntry;
  // The copy into msg has no bounds check, so lengthening a status line or declaration can require
  // a larger message size. For -41 the line is null and the storage flag true, giving "rc=-41.
  // Program cannot allocate sufficient space." before the declaration.
  MsgCompose(code, StatisticsStatusLine(code, poisson), StatisticsStorageCode(code),
             StatisticsDeclaration(entry), msg);
}

}  // namespace kervel
