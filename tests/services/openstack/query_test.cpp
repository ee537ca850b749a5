/*
 * Checks that pairs are appended to a query already begun, each led by "&" and with its value
 * percent-encoded.
 */
#include "services/openstack/query.h"

#include <gtest/gtest.h>

namespace {

using ov::Header;
using ov::openstack::make_query;

TEST(MakeQuery, ContinuesAQueryPairByPair) {
  EXPECT_EQ(make_query({}), "");
  EXPECT_EQ(make_query({{"limit", "-5"}, {"marker", "a.txt"}}), "&limit=-5&marker=a.txt");
}

TEST(MakeQuery, EncodesValuesThatWouldChangeTheQuery) {
  EXPECT_EQ(make_query({{"prefix", "a&b=c#d e/"}}), "&prefix=a%26b%3Dc%23d%20e%2F");
  // UTF-8 is encoded byte by byte, and a literal "%" becomes "%25", so values must be passed in
  // unencoded.
  EXPECT_EQ(make_query({{"marker", "caf\xc3\xa9+%"}}), "&marker=caf%C3%A9%2B%25");
}

TEST(MakeQuery, AppendsOnePair) {
  std::string query = "?format=json";
  ov::openstack::append_query_pair(query, Header("delimiter", "/"));
  EXPECT_EQ(query, "?format=json&delimiter=%2F");
}

}  // namespace
