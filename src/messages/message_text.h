// The pieces that the status messages are made of, shared by the composers of this folder.
#ifndef KERVEL_MESSAGES_MESSAGE_TEXT_H
#define KERVEL_MESSAGES_MESSAGE_TEXT_H

#include "kervel.h"

namespace kervel {

// Appends the NUL-terminated text to the message at *end and advances *end past it.
inline void MsgAppend(char** end, const char* text) {
  char* p = *end;
  while (*text != '\0') *p++ = *text++;
  *p = '\0';
  *end = p;
}

// Appends the code in signed decimal (the "%d" form), minus sign included.
inline void MsgAppendCode(char** end, int code) {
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

// Returns the status line that every entry point writing a message gives for 11, 12, 13 (the
// weights), 14, 28 and -21, or nullptr for any other code.
inline const char* SharedStatusLine(int code) {
  switch (code) {
    case KV_TOO_FEW_ELEMENTS:
      return "rc=11.  Order must be less than number of elements.\r\n";
    case KV_BAD_ORDER:
      return "rc=12.  Order must be 1, 2, 3, or 4.\r\n";
    case KV_NEGATIVE_WEIGHT:
      return "rc=13.  One or more of the weights is negative.\r\n";
    case KV_FACTOR_NOT_POSITIVE:
      return "rc=14.  The smoothness factor is not positive.\r\n";
    case KV_NULL_ARRAY:
      return "rc=28.  An array argument is a null pointer.\r\n";
    case KV_NOT_POSITIVE_DEFINITE:
      return "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n";
    default:
      return nullptr;
  }
}

// Writes the message of the code into msg: the fixed status line `line` when it is not null;
// otherwise "rc=<code>.  Program cannot allocate sufficient space." for a code that reports
// exhausted storage (storage true) or "Unknown return code.  rc=<code>" for any other, each
// with its line end; then "C Declare:" and the entry point's declaration, NUL-terminated.
inline void MsgCompose(int code, const char* line, bool storage, const char* declaration,
                       char* msg) {
  char* end = msg;
  *end = '\0';
  if (line != nullptr) {
    MsgAppend(&end, line);
  } else if (storage) {
    MsgAppend(&end, "rc=");
    MsgAppendCode(&end, code);
    MsgAppend(&end, ".  Program cannot allocate sufficient space.\r\n");
  } else {
    MsgAppend(&end, "Unknown return code.  rc=");
    MsgAppendCode(&end, code);
    MsgAppend(&end, "\r\n");
  }
  MsgAppend(&end, "C Declare:\n");
  MsgAppend(&end, declaration);
}

}  // namespace kervel

#endif
