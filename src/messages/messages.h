// The status messages of the entry points that write one: the status line of a nonzero code,
// then the C declaration of the entry point, NUL-terminated. The exports call these composers;
// the computation below them never writes a message.
#ifndef KERVEL_MESSAGES_MESSAGES_H
#define KERVEL_MESSAGES_MESSAGES_H

namespace kervel {

// The graduation entry points that write a message.
enum GraduationEntry { kKvsm1Entry = 1, kKvsm2Entry = 2, kKvsm2tEntry = 3 };

// The statistics entry points.
enum StatisticsEntry {
  kKvst1Entry = 1,
  kKvst2Entry = 2,
  kKvpo1Entry = 3,
  kKvpo2Entry = 4,
  kKvst2tEntry = 5,
  kKvpo2tEntry = 6
};

// Writes into msg the message of the nonzero status code of KVSM1 or KVSM2 (any entry but
// kKvsm1Entry): the fixed texts of 11 to 16, 28 and -21, the storage line of -5 to -2, the
// line of an unknown code for any other, then the four lines of the C declaration. msg must
// hold KVSM1_MSG_SIZE bytes for KVSM1, KVSM2_MSG_SIZE for KVSM2 and KVSM2T_MSG_SIZE for KVSM2T.
void GraduationMessage(int code, GraduationEntry entry, char* msg);

// Writes into msg the message of the nonzero status code of a statistics entry point: the
// graduation's texts for the codes the two families share (the exposures in place of the
// weights for KVPO1 and KVPO2), the statistics' own texts, the storage line of -45 to -41, the
// line of an unknown code for any other, then the C declaration. msg must hold KVST_MSG_SIZE
// bytes (KVSTT_MSG_SIZE for KVST2T and KVPO2T).
void StatisticsMessage(int code, StatisticsEntry entry, char* msg);

}  // namespace kervel

#endif
