/*
 * Checks how listing_reader turns a container listing in JSON into objects and subdirs. The reader
 * stores spans that point into the reply text, so the text must be kept for as long as its entries
 * are read. An entry is emitted whenever an object closes, which explains both the nested case and
 * the entries that survive a syntax error. last_name follows the entry emitted last, object or
 * subdir.
 */
#include "services/openstack/listing_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "services/json/json_scan.h"

namespace {

using ov::json_span;
using ov::openstack::listing_reader;

// Keeps the text beside the reader, because the spans are resolved against it. The read happens in
// the constructor's body, after both members exist.
struct read_listing {
  explicit read_listing(std::string body) : text(std::move(body)) { reader.read(text.c_str(), text.size()); }
  // Gives a marker for a span that was never set, so a missing member does not look like an empty
  // one.
  std::string at(json_span span) const { return span.held() ? ov::json_span_text(text.c_str(), span) : "<unset>"; }
  std::string text;
  listing_reader reader;
};

TEST(ListingReader, ReadsEachObjectsFiveMembersInReplyOrder) {
  const read_listing got(R"([{"bytes": 9, "hash": "0123456789abcdef0123456789abcdef", "name": "a.txt",)"
                         R"( "content_type": "text/plain", "last_modified": "2026-12-15T17:56:47.424830"},)"
                         R"({"name":"b/c d.jpg","bytes":1024,"hash":"ffffffffffffffffffffffffffffffff",)"
                         R"("last_modified":"2026-01-01T00:00:00"}])");
  ASSERT_EQ(got.reader.objects.size(), 2u);
  const auto& a = got.reader.objects[0];
  EXPECT_EQ(got.at(a.name), "a.txt");
  EXPECT_EQ(got.at(a.bytes), "9");
  EXPECT_EQ(got.at(a.hash), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(got.at(a.content_type), "text/plain");
  EXPECT_EQ(got.at(a.last_modified), "2026-12-15T17:56:47.424830");
  const auto& b = got.reader.objects[1];
  EXPECT_EQ(got.at(b.name), "b/c d.jpg");
  EXPECT_EQ(got.at(b.bytes), "1024");
  // A member absent from the second object stays unset; the first object's content type is not
  // carried over.
  EXPECT_EQ(got.at(b.content_type), "<unset>");
  EXPECT_TRUE(got.reader.subdirs.empty());
  EXPECT_EQ(got.at(got.reader.last_name), "b/c d.jpg");
}

TEST(ListingReader, ASubdirElementGoesToSubdirs) {
  const read_listing got(R"([{"subdir":"photos/"},{"name":"x"}])");
  ASSERT_EQ(got.reader.subdirs.size(), 1u);
  EXPECT_EQ(got.at(got.reader.subdirs[0]), "photos/");
  ASSERT_EQ(got.reader.objects.size(), 1u);
  EXPECT_EQ(got.at(got.reader.objects[0].name), "x");
}

TEST(ListingReader, TheFirstNameAndTheLastSubdirWin) {
  // A repeated name keeps its first value while a repeated subdir takes its last, and last_name
  // agrees with the subdir that won.
  const read_listing names(R"([{"name":"first","name":"second"}])");
  EXPECT_EQ(names.at(names.reader.objects.at(0).name), "first");
  const read_listing subdirs(R"([{"subdir":"a/","subdir":"b/"}])");
  EXPECT_EQ(subdirs.at(subdirs.reader.subdirs.at(0)), "b/");
  EXPECT_EQ(subdirs.at(subdirs.reader.last_name), "b/");
}

TEST(ListingReader, BytesMustBeANumber) {
  // The quoted "12" is a string and leaves the size unset; an unquoted 0 is held, so zero and
  // missing stay apart.
  const read_listing text(R"([{"name":"a","bytes":"12"},{"name":"b","bytes":0}])");
  EXPECT_FALSE(text.reader.objects.at(0).bytes.held());
  EXPECT_EQ(text.at(text.reader.objects.at(1).bytes), "0");
}

TEST(ListingReader, ANestedObjectEmitsAnEntryOfItsOwn) {
  // The inner object's end emits what has been gathered so far, the outer name with the hash "h1".
  // Only the bytes are left for the second entry, and as that one has no name, last_name ends up
  // unset too.
  const read_listing got(R"([{"name":"outer","meta":{"hash":"h1"},"bytes":5}])");
  ASSERT_EQ(got.reader.objects.size(), 2u);
  EXPECT_EQ(got.at(got.reader.objects[0].name), "outer");
  EXPECT_EQ(got.at(got.reader.objects[0].hash), "h1");
  EXPECT_EQ(got.at(got.reader.objects[1].name), "<unset>");
  EXPECT_EQ(got.at(got.reader.objects[1].bytes), "5");
  EXPECT_FALSE(got.reader.last_name.held());
}

TEST(ListingReader, NamesStayRaw) {
  const read_listing got(R"([{"name":"caf\u00e9 \"q\".txt"}])");
  // Escapes are left as they stand in the reply, so whoever uses a name has to decode it first.
  EXPECT_EQ(got.at(got.reader.objects.at(0).name), R"(caf\u00e9 \"q\".txt)");
}

TEST(ListingReader, EntriesClosedBeforeASyntaxErrorAreKept) {
  // The third object breaks off before its closing brace is reached, so it never becomes an entry.
  const read_listing got(R"([{"name":"a"},{"name":"b"},{"name":"c" "bytes":1}])");
  ASSERT_EQ(got.reader.objects.size(), 2u);
  EXPECT_EQ(got.at(got.reader.objects[1].name), "b");
}

TEST(ListingReader, OtherKeysAndValuesAreIgnored) {
  // Keys match by exact case and full length, and a value of the wrong type is dropped. The object
  // still yields an entry with nothing set, while the bare 7, "s" and null yield none.
  const read_listing got(R"([{"Name":"x","names":"y","hash":1,"bytes":true,"symlink_path":"z"}, 7, "s", null])");
  ASSERT_EQ(got.reader.objects.size(), 1u);
  const auto& e = got.reader.objects[0];
  EXPECT_FALSE(e.name.held() || e.hash.held() || e.bytes.held() || e.content_type.held() || e.last_modified.held());
}

TEST(ListingReader, ReadsADocumentThatStartsAfterOthers) {
  const std::string text = std::string(R"([{"name":"page1"}])") + "\n " + R"([{"name":"page2"}])";
  listing_reader reader;
  const auto start = static_cast<std::uint32_t>(text.find('\n'));
  // Reading starts at the newline after the first document and returns the position where it
  // stopped, here the end of the text. Spans still count from the start of the buffer, as the
  // lookup below shows.
  EXPECT_EQ(reader.read(text.c_str(), text.size(), start), text.size());
  ASSERT_EQ(reader.objects.size(), 1u);
  EXPECT_EQ(ov::json_span_text(text.c_str(), reader.objects[0].name), "page2");
}

}  // namespace

namespace {

TEST(ListingReader, AStaticLargeObjectKeepsItsTagBesideTheManifestsHash) {
  const read_listing got(R"([{"bytes": 3500000, "hash": "e48a50afbdffdb5f64e34692f3cd8581", "name": "big.iso",)"
                         R"( "slo_etag": "\"70dd6ac6a2f4f954ee77f5538b3a5628\""},)"
                         R"({"bytes": 9, "hash": "0123456789abcdef0123456789abcdef", "name": "a.txt"}])");
  ASSERT_EQ(got.reader.objects.size(), 2u);
  EXPECT_EQ(got.at(got.reader.objects[0].hash), "e48a50afbdffdb5f64e34692f3cd8581");
  // The tag's own quotation marks are part of the value and keep their backslashes, so this text
  // is not yet a bare digest.
  EXPECT_EQ(got.at(got.reader.objects[0].slo_etag), R"(\"70dd6ac6a2f4f954ee77f5538b3a5628\")");
  EXPECT_EQ(got.at(got.reader.objects[1].slo_etag), "<unset>");
}

}  // namespace
