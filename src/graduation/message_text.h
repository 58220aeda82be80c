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

}  // namespace kervel

#endif
