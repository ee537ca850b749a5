/*
 * Checks how the stored stall timeout is parsed, and which values give 60 seconds instead.
 */
#include "model/model/transfer_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ov {
namespace {

TEST(TransferSettings, TheStallTimeoutIsWholeSecondsAndFallsBackToAMinute) {
  struct stall_case {
    const char* stored;
    long long seconds;
  };
  // The upper bound is inclusive: 86400 is taken as it is, 86401 falls back.
  for (const stall_case c :
       {stall_case{"", 60}, stall_case{"15", 15}, stall_case{" 300\n", 300}, stall_case{"0", 60}, stall_case{"-5", 60},
        stall_case{"ten", 60}, stall_case{"1.5", 60}, stall_case{"86400", 86400}, stall_case{"86401", 60},
        stall_case{"99999999999999999999999", 60}}) {
    // Other keys answer "7", so a read of the wrong key would give 7 seconds, which no row
    // expects.
    const auto got = read_stall_timeout(
        [&c](const std::string& key) { return key == stall_timeout_key ? std::string(c.stored) : std::string("7"); });
    EXPECT_EQ(got, std::chrono::seconds(c.seconds)) << "\"" << c.stored << "\"";
  }
}

}  // namespace
}  // namespace ov
