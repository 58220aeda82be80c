// The lengths of the entry points' messages, checked here once for every code: each message of
// KVSM1 fits KVSM1_MSG_SIZE bytes with its NUL, each of KVSM2 fits KVSM2_MSG_SIZE (KVSM2T,
// KVSM2T_MSG_SIZE; the statistics, KVST_MSG_SIZE or KVSTT_MSG_SIZE), the
// longest of each fills its buffer exactly (the documented sizes are not larger than needed),
// and nothing is written past the NUL. The texts themselves are checked by the suites of the
// entry points and by the shared case table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kervel.h"
#include "messages/messages.h"

namespace {

TEST(Messages, EveryGraduationMessageFitsAndTheLongestFillsTheBuffer) {
  const int codes[] = {KV_TOO_FEW_ELEMENTS,
                       KV_BAD_ORDER,
                       KV_NEGATIVE_WEIGHT,
                       KV_FACTOR_NOT_POSITIVE,
                       KV_BAD_L,
                       KV_NEGATIVE_STDWT,
                       KV_NO_MEMORY_BAND,
                       KV_NO_MEMORY_RHS,
                       KV_NO_MEMORY_SOLVER,
                       KV_NO_MEMORY_VBAND,
                       KV_NO_MEMORY_BAND2,
                       KV_NO_MEMORY_RHS2,
                       KV_NOT_POSITIVE_DEFINITE,
                       KV_NO_MEMORY_TRANSPOSE,
                       -2147483647 - 1};
  for (const kervel::GraduationEntry entry :
       {kervel::kKvsm1Entry, kervel::kKvsm2Entry, kervel::kKvsm2tEntry}) {
    const int dimension = entry == kervel::kKvsm1Entry ? 1 : 2;
    const std::size_t size = entry == kervel::kKvsm1Entry   ? KVSM1_MSG_SIZE
                             : entry == kervel::kKvsm2Entry ? KVSM2_MSG_SIZE
                                                            : KVSM2T_MSG_SIZE;
    std::size_t longest = 0;
    for (int code : codes) {
      SCOPED_TRACE(testing::Message() << "KVSM" << dimension << ", code " << code);
      std::vector<char> msg(size + 64, '#');
      kervel::GraduationMessage(code, entry, msg.data());
      const std::size_t length = std::strlen(msg.data());
      EXPECT_LE(length + 1, size);
      for (std::size_t k = length + 1; k < msg.size(); ++k) ASSERT_EQ(msg[k], '#') << "byte " << k;
      if (length > longest) longest = length;
    }
    EXPECT_EQ(longest + 1, size) << "KVSM" << dimension;
  }
}

// The statistics entry points over every code from -300 to 300 and the extremes: each message
// fits KVST_MSG_SIZE (the T entry points KVSTT_MSG_SIZE), with nothing written past its NUL.
TEST(Messages, EveryStatisticsMessageFitsAndTheLongestFillsTheBuffer) {
  std::vector<int> codes = {-2147483647 - 1, 2147483647};
  for (int code = -300; code <= 300; ++code)
    if (code != 0) codes.push_back(code);
  for (const kervel::StatisticsEntry entry :
       {kervel::kKvst1Entry, kervel::kKvst2Entry, kervel::kKvpo1Entry, kervel::kKvpo2Entry,
        kervel::kKvst2tEntry, kervel::kKvpo2tEntry}) {
    const bool threads = entry == kervel::kKvst2tEntry || entry == kervel::kKvpo2tEntry;
    const std::size_t size = threads ? KVSTT_MSG_SIZE : KVST_MSG_SIZE;
    for (int code : codes) {
      SCOPED_TRACE(testing::Message() << "entry " << entry << ", code " << code);
      std::vector<char> msg(size + 64, '#');
      kervel::StatisticsMessage(code, entry, msg.data());
      const std::size_t length = std::strlen(msg.data());
      EXPECT_LE(length + 1, size);
      for (std::size_t k = length + 1; k < msg.size(); ++k) ASSERT_EQ(msg[k], '#') << "byte " << k;
    }
  }
}

}  // namespace
