/*
 * Fixes how reply_reader flattens JSON into one map from key to text, how read_plans turns closed
 * objects into plans, and how read_id makes a number of a string. The reader keeps no nesting: a
 * value goes under the key read last, whatever object it stands in. Several expectations follow
 * from that one rule, among them overwritten values and extra plans.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/kelvo/kelvo_session.h"

namespace {

using reader = ov::kelvo_session::reply_reader;

// The result of read is not looked at, so a test with broken input sees just what was stored
// before the error.
reader flat(const std::string& body) {
  reader r;
  r.read(body);
  return r;
}

TEST(ReplyReader, StoresEveryScalarUnderItsRawKey) {
  const auto r = flat(R"({"token":"abc","n":4.99,"m":5.0,"t":true,"f":false,"z":null,"k\u0065y":"v"})");
  EXPECT_EQ(r.value("token"), "abc");
  EXPECT_EQ(r.value("n"), "4.99");
  EXPECT_EQ(r.value("m"), "5.0");
  EXPECT_EQ(r.value("t"), "true");
  EXPECT_EQ(r.value("f"), "false");
  EXPECT_EQ(r.value("z"), "");
  // A null is stored as an empty string, which value() also returns for an absent key; only the
  // map itself tells the two apart.
  EXPECT_TRUE(r.values.count("z"));
  // Keys are not unescaped, so the entry is found under its escaped spelling and not under "key".
  EXPECT_EQ(r.value(R"(k\u0065y)"), "v");
  EXPECT_EQ(r.value("key"), "");
  EXPECT_EQ(r.value("absent"), "");
}

TEST(ReplyReader, IgnoresStructureAndTheLastOccurrenceWins) {
  const auto r = flat(R"({"name":"outer","user":{"name":"inner","email":"e@x"},"list":[{"id":1},{"id":2}]})");
  EXPECT_EQ(r.value("name"), "inner");
  EXPECT_EQ(r.value("email"), "e@x");
  EXPECT_EQ(r.value("id"), "2");
}

TEST(ReplyReader, ScalarsInAnArrayStandUnderTheEmptyKeyUnlessAnObjectCameFirst) {
  EXPECT_EQ(flat(R"({"a":[1,2,"three"]})").value(""), "three");
  const auto after_object = flat(R"({"a":[{"k":"in"},"bare"]})");
  // The closed object leaves "k" as the current key, so "bare" overwrites "in".
  EXPECT_EQ(after_object.value("k"), "bare");
  EXPECT_EQ(flat(R"("top")").value(""), "top");
}

TEST(ReplyReader, DecodesStringValues) {
  // The surrogate pair in "d" joins into one four-byte character, while the lone surrogate in "e"
  // becomes U+FFFD.
  const auto r = flat(R"({"a":"x\/y","b":"caf\u00e9","c":"\"q\"\\","d":"\ud83d\ude00","e":"\ud800"})");
  EXPECT_EQ(r.value("a"), "x/y");
  EXPECT_EQ(r.value("b"), "caf\xc3\xa9");
  EXPECT_EQ(r.value("c"), "\"q\"\\");
  EXPECT_EQ(r.value("d"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(r.value("e"), "\xef\xbf\xbd");
}

TEST(ReplyReader, KeepsWhatWasReadBeforeASyntaxError) {
  const auto r = flat(R"({"token":"t1","email":"e" "x":1})");
  EXPECT_EQ(r.value("token"), "t1");
  EXPECT_EQ(r.value("email"), "e");
  EXPECT_TRUE(flat("<html>").values.empty());
}

TEST(ReplyReader, EachClosedObjectIsOnePlan) {
  reader r;
  r.read_plans(R"([{"name":"Free","price":0,"size":"5 GB","features":"f","requirements":"r","product_id":"p0"},)"
               R"({"name":"Pro","price":4.99}])");
  ASSERT_EQ(r.plans.size(), 2u);
  EXPECT_EQ(r.plans[0].name, "Free");
  EXPECT_EQ(r.plans[0].price, "0");
  EXPECT_EQ(r.plans[0].size, "5 GB");
  EXPECT_EQ(r.plans[0].features, "f");
  EXPECT_EQ(r.plans[0].requirements, "r");
  EXPECT_EQ(r.plans[0].product_id, "p0");
  EXPECT_EQ(r.plans[1].name, "Pro");
  EXPECT_EQ(r.plans[1].price, "4.99");
  EXPECT_EQ(r.plans[1].product_id, "");
}

TEST(ReplyReader, AnOuterObjectAndANestedObjectEachAddAPlan) {
  reader wrapped;
  // The two inner objects close first and give A and B; the outer one then closes with nothing
  // left and adds an empty third plan.
  wrapped.read_plans(R"({"plans":[{"name":"A"},{"name":"B"}]})");
  ASSERT_EQ(wrapped.plans.size(), 3u);
  EXPECT_EQ(wrapped.plans[1].name, "B");
  EXPECT_EQ(wrapped.plans[2].name, "");
  reader nested;
  // Closing "extra" ends the first plan with name A and price 1, so the size that follows falls
  // into a second plan without a name.
  nested.read_plans(R"([{"name":"A","extra":{"price":"1"},"size":"2"}])");
  ASSERT_EQ(nested.plans.size(), 2u);
  EXPECT_EQ(nested.plans[0].name, "A");
  EXPECT_EQ(nested.plans[0].price, "1");
  EXPECT_EQ(nested.plans[1].size, "2");
  EXPECT_EQ(nested.plans[1].name, "");
}

TEST(ReadId, TakesTheDigitsInOrder) {
  // Characters that are not digits are skipped, not treated as an end: "1.5" gives 15 and a minus
  // sign is lost.
  EXPECT_EQ(ov::kelvo_session::read_id("42"), 42);
  EXPECT_EQ(ov::kelvo_session::read_id("4x2"), 42);
  EXPECT_EQ(ov::kelvo_session::read_id("-7"), 7);
  EXPECT_EQ(ov::kelvo_session::read_id("1.5"), 15);
  EXPECT_EQ(ov::kelvo_session::read_id(""), 0);
  EXPECT_EQ(ov::kelvo_session::read_id("4294967297"), 1);  // wraps in 32 bits
  // Twenty nines are 10^20 - 1, which leaves 1661992959 modulo 2^32.
  EXPECT_EQ(ov::kelvo_session::read_id("99999999999999999999"), static_cast<std::int32_t>(1661992959u));
}

}  // namespace
