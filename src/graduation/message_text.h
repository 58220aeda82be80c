// The pieces that status messages are composed of, shared by every entry point that writes one.
#ifndef KERVEL_GRADUATION_MESSAGE_TEXT_H
#define KERVEL_GRADUATION_MESSAGE_TEXT_H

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

// Appends the status line of a storage code: "rc=<code>.  Program cannot allocate sufficient
// space." and the line end.
inline void MsgAppendStorageLine(char** end, int code) {
  MsgAppend(end, "rc=");
  MsgAppendCode(end, code);
  MsgAppend(end, ".  Program cannot allocate sufficient space.\r\n");
}

// Appends the status line of a code that no entry point documents.
inline void MsgAppendUnknownLine(char** end, int code) {
  MsgAppend(end, "Unknown return code.  rc=");
  MsgAppendCode(end, code);
  MsgAppend(end, "\r\n");
}

// Appends the status line that the graduation entry points give for 11, 12, 13 (weights), 14,
// 28 and -21, and returns true; returns false, appending nothing, for any other code.
inline bool MsgAppendSharedLine(char** end, int code) {
  switch (code) {
    case 11:
      MsgAppend(end, "rc=11.  Order must be less than number of elements.\r\n");
      return true;
    case 12:
      MsgAppend(end, "rc=12.  Order must be 1, 2, 3, or 4.\r\n");
      return true;
    case 13:
      MsgAppend(end, "rc=13.  One or more of the weights is negative.\r\n");
      return true;
    case 14:
      MsgAppend(end, "rc=14.  The smoothness factor is not positive.\r\n");
      return true;
    case 28:
      MsgAppend(end, "rc=28.  An array argument is a null pointer.\r\n");
      return true;
    case -21:
      MsgAppend(end, "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n");
      return true;
    default:
      return false;
  }
}

}  // namespace kervel

#endif
