#include "ui/browser/size_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ov {
namespace {

struct size_case {
  std::uint64_t bytes;
  const char* text;
};

const size_case size_cases[] = {
    {0, "0"},
    {999, "999"},
    {1000, "1 KB"},
    {1049, "1 KB"},
    {1050, "1.1 KB"},
    {1234, "1.2 KB"},
    {1250, "1.3 KB"},
    {999949, "999.9 KB"},
    {999950, "1000 KB"},
    {1000000, "1 MB"},
    {1500000, "1.5 MB"},
    {999999999, "1000 MB"},
    {1000000000, "1 GB"},
    {25550000000ULL, "25.6 GB"},
    {1000000000000ULL, "1 TB"},
    {1099511627776ULL, "1.1 TB"},
    // Beyond what a double holds exactly, the digits still round right.
    {9007199254740993ULL, "9007.2 TB"},
    {18446744073709551615ULL, "18446744.1 TB"},
};

// The row text rule, under whatever locale is set when it runs.
void expect_every_case() {
  for (const size_case& c : size_cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(SizeText, DecimalUnitsWithOneDecimalAtMost) { expect_every_case(); }

TEST(SizeText, AGermanLocaleChangesNothing) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
  // The locale is really in force: the C library writes a decimal comma.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");
  expect_every_case();
  std::setlocale(LC_ALL, before.c_str());
}

TEST(SizeText, PercentsReadAsProgress) {
  EXPECT_EQ(percent_text(42), "42 %");
  EXPECT_EQ(percent_text(0), "0 %");
  EXPECT_EQ(percent_text(100), "100 %");
}

}  // namespace
}  // namespace ov
