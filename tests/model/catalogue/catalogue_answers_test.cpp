// The answers to the HEADs of files listed empty, kept in the catalogue file
// after its trailer: read back as written, and never at the cost of the
// catalogue itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/catalogue/catalogue_file.h"

namespace ov {
namespace {

using bytes = std::vector<std::uint8_t>;

void put_u64(bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t u64_at(const bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

// Three files: a dynamic large object, an empty file and one removed.
content_index three_files() {
  content_index c;
  const auto docs = c.split_path("docs/big.iso");
  c.set_size(c.add_or_revive_file(docs.first, docs.second, {0x1111, 0x2222}), 3500000);
  c.add_or_revive_file(0, "empty.txt", {0x33, 0x44});
  c.mark_file_removed(c.add_or_revive_file(0, "gone.txt", {0x55, 0x66}));
  return c;
}

empty_file_answer dynamic_answer() {
  empty_file_answer a;
  a.listed_time = 1797356207424830;
  a.facts.kind = openstack::large_object_kind::dynamic_manifest;
  a.facts.size = 3500000;
  a.facts.tag = {0x1111, 0x2222};
  a.facts.manifest = "c_segments/docs/big.iso/";
  return a;
}

empty_file_answers three_answers() {
  empty_file_answers answers;
  answers[0] = dynamic_answer();
  answers[1].listed_time = 1797356207000001;
  answers[2].listed_time = 5;
  return answers;
}

TEST(CatalogueAnswers, ReadBackAsWrittenLeavingOutFilesThatAreGone) {
  const content_index c = three_files();
  const bytes payload = catalogue_payload(c, three_answers());
  empty_file_answers read;
  auto loaded = parse_catalogue_payload(payload.data(), payload.size(), &read);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(read.size(), 2u);
  const empty_file_answer& dlo = read.at(0);
  EXPECT_EQ(dlo.listed_time, 1797356207424830);
  EXPECT_EQ(dlo.facts.kind, openstack::large_object_kind::dynamic_manifest);
  EXPECT_EQ(dlo.facts.size, 3500000);
  EXPECT_EQ(dlo.facts.tag, (content_hash{0x1111, 0x2222}));
  EXPECT_EQ(dlo.facts.manifest, "c_segments/docs/big.iso/");
  EXPECT_EQ(read.at(1).listed_time, 1797356207000001);
  EXPECT_EQ(read.at(1).facts.kind, openstack::large_object_kind::none);
  EXPECT_EQ(catalogue_payload(*loaded, read), payload);
}

// The section follows a whole payload of the earlier layout: a reader that
// knows nothing of it reads the same catalogue, and a file written before
// it had one reads with no answers.
TEST(CatalogueAnswers, TheCatalogueBeforeTheSectionIsTheEarlierLayoutUnchanged) {
  const content_index c = three_files();
  const bytes plain = catalogue_payload(c);
  const bytes with = catalogue_payload(c, three_answers());
  ASSERT_GT(with.size(), plain.size());
  EXPECT_EQ(bytes(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
  EXPECT_EQ(u64_at(with, 0), 5u) << "the version stays";
  EXPECT_EQ(catalogue_payload(c, {}), plain) << "no answers, no section";
  auto unaware = parse_catalogue_payload(with.data(), with.size());
  ASSERT_TRUE(unaware);
  EXPECT_EQ(catalogue_payload(*unaware), plain);
  empty_file_answers read = three_answers();
  ASSERT_TRUE(parse_catalogue_payload(plain.data(), plain.size(), &read));
  EXPECT_TRUE(read.empty());
}

// A section that cannot be trusted gives no answers; the catalogue before it
// loads all the same, and its files are asked again.
TEST(CatalogueAnswers, ADamagedSectionGivesNoAnswersAndTheCatalogueLoadsAllTheSame) {
  const content_index c = three_files();
  const bytes plain = catalogue_payload(c);
  const bytes whole = catalogue_payload(c, three_answers());
  const std::size_t section = plain.size();
  // Offsets in the section: mark 0, length 8, count 16, then the first
  // answer (file 0, the dynamic one): file 24, kind 28, time 32, size 40,
  // tag 48, manifest length 64, manifest 72.
  struct damage {
    const char* what;
    std::function<void(bytes&)> apply;
  };
  const std::vector<damage> cases = {
      {"a length past the end", [&](bytes& b) { b[section + 8] += 1; }},
      {"a length short of its answers",
       [&](bytes& b) {
         b[section + 8] -= 1;
         b.pop_back();
       }},
      {"more answers counted than held", [&](bytes& b) { b[section + 16] += 1; }},
      {"a file the catalogue does not hold", [&](bytes& b) { b[section + 24] = 3; }},
      {"a negative file", [&](bytes& b) { b[section + 27] = 0x80; }},
      {"one file twice", [&](bytes& b) { b[section + 96] = 0; }},
      {"a kind of no meaning", [&](bytes& b) { b[section + 28] = 7; }},
      {"a dynamic one without a size",
       [&](bytes& b) {
         for (int i = 0; i < 8; ++i) b[section + 40 + i] = 0;
       }},
      {"a manifest running past the section", [&](bytes& b) { b[section + 64] = 200; }},
      {"bytes left over in it",
       [&](bytes& b) {
         b[section + 8] += 1;
         b.push_back(0);
       }},
  };
  for (const auto& d : cases) {
    bytes b = whole;
    d.apply(b);
    empty_file_answers read;
    auto loaded = parse_catalogue_payload(b.data(), b.size(), &read);
    ASSERT_TRUE(loaded) << d.what;
    EXPECT_TRUE(read.empty()) << d.what;
    EXPECT_EQ(catalogue_payload(*loaded), plain) << d.what;
  }
}

TEST(CatalogueAnswers, BytesAfterTheTrailerThatAreNoSectionAreNotRead) {
  const content_index c = three_files();
  bytes b = catalogue_payload(c);
  put_u64(b, 0x0102030405060708ULL);
  put_u64(b, 8);
  put_u64(b, 0);
  empty_file_answers read;
  ASSERT_TRUE(parse_catalogue_payload(b.data(), b.size(), &read));
  EXPECT_TRUE(read.empty());
  empty_file_answers fallback_read = three_answers();
  bytes cut = catalogue_payload(c, three_answers());
  cut.resize(20);
  EXPECT_EQ(load_catalogue_payload(cut, &fallback_read)->file_count(), 0);
  EXPECT_TRUE(fallback_read.empty()) << "a catalogue that fails takes its answers along";
}

}  // namespace
}  // namespace ov
