/*
 * Checks how the model treats static and dynamic large objects and empty files: how they are
 * recognised, downloaded, deleted with their segments and renamed. LargeObjects signs in against
 * canned replies for a small listing, and its helpers turn the recorded http_request calls into
 * short strings for the tests to compare. Those helpers rely on sign_in, which notes how long the
 * call log was once the sign-in had settled; a test that wants another manifest calls shut_down
 * first and signs in again. ZeroByteHeads instead serves pages from a generated object list,
 * filled before the sign-in, and counts the HEAD requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "services/openstack/etag.h"
#include "services/text/percent_encode.h"

namespace ov::test {
namespace {

// The listing gives big.iso this value as its slo_etag, beside a different plain hash. The
// download test expects this one, so the constant and the listing text must stay equal.
constexpr const char* slo_tag = "70dd6ac6a2f4f954ee77f5538b3a5628";
constexpr const char* dlo_tag = "0123456789abcdef0123456789abcdef";
// Matched literally in URLs. The trailing slash leaves out requests for the container itself, and
// a segment container's URL, written a%40b.c_segments, does not match either.
constexpr const char* container = "/a@b.c/";

// Another client's large objects beside plain files, empty ones and a
// folder marker, in the store's order.
const char* const listed_json = R"([
  {"name":"a.txt","bytes":5,"hash":"000000000000000a000000000000000b"},
  {"name":"big.iso","bytes":3500000,"hash":"e48a50afbdffdb5f64e34692f3cd8581","slo_etag":"\"70dd6ac6a2f4f954ee77f5538b3a5628\""},
  {"name":"docs/","bytes":0,"hash":"d41d8cd98f00b204e9800998ecf8427e"},
  {"name":"docs/dlo.bin","bytes":0,"hash":"d41d8cd98f00b204e9800998ecf8427e"},
  {"name":"empty.txt","bytes":0,"hash":"d41d8cd98f00b204e9800998ecf8427e"}
])";

constexpr const char* storage = "https://storage.test/v1/AUTH_x/";
const std::string bulk_ok = R"({"Response Status": "200 OK", "Errors": []})";

// The static one's manifest, as ?multipart-manifest=get gives it.
os_outcome static_manifest(const std::vector<std::string>& segments) {
  std::string body = "[";
  // A comma is added only once the body holds more than its opening bracket: segments x and y give
  // [{"name":"x"},{"name":"y"}], and no segments give []. Names go in unescaped, so they must hold
  // no quote or backslash.
  for (const std::string& s : segments) body += std::string(body.size() > 1 ? "," : "") + R"({"name":")" + s + R"("})";
  os_outcome o = reply(200, body + "]");
  o.headers = {{"X-Static-Large-Object", "True"}, {"Content-Type", "application/json; charset=utf-8"}};
  return o;
}

class LargeObjects : public ModelTest {
 protected:
  void SetUp() override { sign_in(); }

  // The dynamic one's HEAD names `manifest`; the static one lists `segments`;
  // every segment container lists two names under whatever folder it is
  // asked for, then no more.
  void sign_in(const std::string& manifest = "a@b.c_segments/dlo.bin/",
               const std::vector<std::string>& segments = {"/a@b.c_segments/big.iso/0",
                                                           "/a@b.c_segments/big.iso/1"}) {
    start(false);
    route_sign_in();
    // A URL takes the first route it contains, so the marker route has to precede the shorter one.
    // Otherwise the request for a second page would get the same five entries again instead of the
    // empty page that ends the listing.
    os->route("?format=json&marker=", reply(200, "[]"));
    os->route("?format=json", reply(200, listed_json));
    os_outcome dlo = reply(200);
    dlo.headers = {{"Content-Length", "3500000"},
                   {"X-Object-Manifest", manifest},
                   {"Etag", std::string("\"") + dlo_tag + "\""}};
    os->route("/docs/dlo.bin", dlo);
    os_outcome empty = reply(200);
    empty.headers = {{"Content-Length", "0"}, {"Etag", "d41d8cd98f00b204e9800998ecf8427e"}};
    os->route("/empty.txt", empty);
    os->route("/big.iso?multipart-manifest=get", static_manifest(segments));
    os->route("?bulk-delete", reply(200, bulk_ok));
    // The prefix is read to the end of the URL, so it must be the last parameter of a first page;
    // a URL with a marker has already been answered with 204 by then. For prefix=dlo.bin%2F the
    // reply is dlo.bin/1 and dlo.bin/2, one name a line.
    os->route_with("?format=plain&prefix=", [](const std::string& url) {
      if (url.find("&marker=") != std::string::npos) return reply(204);
      const auto at = url.find("prefix=") + 7;
      const std::string folder = percent_decode(url.substr(at));
      return reply(200, folder + "1\n" + folder + "2\n");
    });
    // A std::promise cannot be copied; holding it through a shared_ptr keeps the callback copyable
    // and the promise alive until the answer comes.
    auto answer = std::make_shared<std::promise<std::string>>();
    subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
    // A failed ASSERT returns from this helper only, not from the test that called it, and
    // signed_in then keeps its earlier value.
    ASSERT_EQ(answer->get_future().get(), "");
    settle();
    // Counted only after settle, so that the HEAD requests for the empty files fall before this
    // point and do not show up in requests_since_sign_in.
    signed_in = os->calls("http_request").size();
  }

  std::int32_t file(const std::string& name) {
    return on_model([name](model& m) { return m.catalogue->find_listed_file(name); });
  }

  // The storage requests after sign-in, as "METHOD <object>[?query]".
  std::vector<std::string> storage_requests(std::size_t from = 0) {
    // The index `from` counts all http_request calls, not just those kept here. With the default 0
    // the requests made during the sign-in are looked at too, which is how the first test sees the
    // HEADs.
    std::vector<std::string> out;
    const auto calls = os->calls("http_request");
    for (std::size_t i = from; i < calls.size(); ++i) {
      const std::string& url = calls[i].args.at(1);
      const auto at = url.find(container);
      if (url.find("format=json") != std::string::npos || at == std::string::npos) continue;
      const std::string method = calls[i].args.at(0) == "6"   ? "HEAD"
                                 : calls[i].args.at(0) == "4" ? "DELETE"
                                 : calls[i].args.at(0) == "2" ? "PUT"
                                 : calls[i].args.at(0) == "0" ? "GET"
                                                              : calls[i].args.at(0);
      out.push_back(method + " " + url.substr(at + std::string(container).size()));
    }
    return out;
  }

  // Every request since the sign-in, as "METHOD <address after the
  // storage URL>" and a bulk delete's body; an address outside the account
  // in full.
  std::vector<std::string> requests_since_sign_in() {
    std::vector<std::string> out;
    const auto calls = os->calls("http_request");
    for (std::size_t i = signed_in; i < calls.size(); ++i) {
      const std::string& url = calls[i].args.at(1);
      const std::string& code = calls[i].args.at(0);
      const std::string method = code == "6"   ? "HEAD"
                                 : code == "4" ? "DELETE"
                                 : code == "1" ? "POST"
                                 : code == "0" ? "GET"
                                               : code;
      // True only when the URL starts with the storage URL. Since that ends in a slash, an account
      // whose name merely begins with AUTH_x counts as outside, and its full address makes a
      // comparison with the expected list fail.
      const bool inside = url.rfind(storage, 0) == 0;
      out.push_back(method + " " + (inside ? url.substr(std::string(storage).size()) : url) +
                    (code == "1" ? " " + calls[i].args.at(2) : std::string()));
    }
    return out;
  }

  void delete_files(const std::vector<std::string>& names) {
    std::vector<std::int32_t> ids;
    for (const auto& name : names) ids.push_back(file(name));
    subject->post_delete_selection({}, ids, {});
    settle();
  }

  // Index into the http_request log of the first call after the sign-in settled. Each completed
  // sign_in sets it again, so it fits the current session.
  std::size_t signed_in = 0;
};

// Of the five entries only two qualify: a.txt and big.iso are listed with bytes, and docs/ is a
// folder marker. The HEAD replaces the listed 0 bytes and empty-content hash of docs/dlo.bin with
// its real size and tag, while empty.txt stays at 0.
TEST_F(LargeObjects, OnlyTheListedEmptyFilesAreAskedAndADynamicOneShowsItsSize) {
  EXPECT_EQ(storage_requests(), (std::vector<std::string>{"HEAD docs/dlo.bin", "HEAD empty.txt"}));
  const std::int32_t dlo_file = file("docs/dlo.bin");
  const auto dlo = on_model([dlo_file](model& m) { return m.catalogue->describe_file(dlo_file); });
  EXPECT_EQ(dlo.size, 3500000u);
  EXPECT_EQ(dlo.hash, openstack::parse_md5(dlo_tag));
  const std::int32_t empty_file = file("empty.txt");
  const auto empty = on_model([empty_file](model& m) { return m.catalogue->describe_file(empty_file); });
  EXPECT_EQ(empty.size, 0u);
}

TEST_F(LargeObjects, EachKindDownloadsWholeCheckedByTheTagItsGetAnswers) {
  subject->post_download_selection({}, {file("big.iso"), file("docs/dlo.bin"), file("a.txt"), file("empty.txt")}, {});
  settle();
  // The recorded arguments are the URL, the local path, the size and the tag to check against. The
  // indexes below rely on the downloads starting in the order of the selection.
  const auto large = os->calls("http_download_large");
  ASSERT_EQ(large.size(), 2u);
  EXPECT_NE(large[0].args.at(0).find("/big.iso"), std::string::npos);
  EXPECT_EQ(large[0].args.at(2), "3500000");
  EXPECT_EQ(large[0].args.at(3), slo_tag);
  EXPECT_NE(large[1].args.at(0).find("/docs/dlo.bin"), std::string::npos);
  EXPECT_EQ(large[1].args.at(3), dlo_tag);
  EXPECT_NE(large[1].args.at(1).find(dlo_tag), std::string::npos) << "its cached copy is named after that tag";
  const auto plain = os->calls("http_download");
  ASSERT_EQ(plain.size(), 1u) << "the truly empty file is not downloaded";
  EXPECT_NE(plain[0].args.at(0).find("/a.txt"), std::string::npos);
}

// The static one's manifest is read, then it goes alone, then the segments
// it lists outside the user's container; the dynamic one's manifest goes,
// then what lies in its folder. Each manifest of the account is read once.
TEST_F(LargeObjects, EachKindIsDeletedWithItsSegmentsAndNothingOfTheUsersContainer) {
  shut_down();
  sign_in("a@b.c_segments/dlo.bin/", {"/a@b.c_segments/big.iso/0", "/a@b.c/own/part", "/a@b.c_segments/big.iso/0"});
  delete_files({"big.iso", "docs/dlo.bin", "a.txt"});
  auto requests = requests_since_sign_in();
  // Sorted because this test fixes which requests go out, not how those of three deletes
  // interleave.
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{
                          "DELETE a@b.c/a.txt",
                          "DELETE a@b.c/big.iso",
                          "DELETE a@b.c/docs/",
                          "DELETE a@b.c/docs/dlo.bin",
                          "GET a%40b.c_segments?format=plain&prefix=dlo.bin%2F",
                          "GET a%40b.c_segments?format=plain&prefix=dlo.bin%2F&marker=dlo.bin%2F2",
                          "GET a@b.c/big.iso?multipart-manifest=get",
                          "POST ?bulk-delete /a%40b.c_segments/big.iso/0\n",
                          "POST ?bulk-delete /a%40b.c_segments/dlo.bin/1\n/a%40b.c_segments/dlo.bin/2\n",
                      }));
}

// What another known manifest still uses stays: a name under another
// dynamic one's prefix, a segment another static one lists.
TEST_F(LargeObjects, SegmentsThatAnotherManifestUsesStay) {
  shut_down();
  // The folder of docs/dlo.bin lists dlo.bin/1 and dlo.bin/2, but big.iso's manifest names the
  // second, so the bulk body must hold dlo.bin/1 alone. The search compares whole strings, so an
  // extra name in the body would fail it.
  sign_in("a@b.c_segments/dlo.bin/", {"/a@b.c_segments/big.iso/0", "/a@b.c_segments/dlo.bin/2"});
  delete_files({"docs/dlo.bin"});
  auto requests = requests_since_sign_in();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "POST ?bulk-delete /a%40b.c_segments/dlo.bin/1\n"),
            requests.end());
  shut_down();
  // Here the roles are swapped, in a new session because the first delete has already taken
  // docs/dlo.bin. The prefix covers big.iso/0, which leaves only other/1 to delete.
  sign_in("a@b.c_segments/big.iso", {"/a@b.c_segments/big.iso/0", "/a@b.c_segments/other/1"});
  delete_files({"big.iso"});
  requests = requests_since_sign_in();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "POST ?bulk-delete /a%40b.c_segments/other/1\n"),
            requests.end())
      << "big.iso/0 lies under the dynamic one's prefix";
}

// One X-Object-Manifest value and what deleting its object may send. An empty `after` means that
// no segment may go, so the other manifest is not read either.
struct layout_case {
  const char* what;
  std::string manifest;
  // The requests of the dynamic one's delete after its manifest's (and
  // the static one's manifest read, when any segment may go).
  std::vector<std::string> after;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description
// instead of its raw bytes.
void PrintTo(const layout_case& c, std::ostream* out) { *out << c.what; }

class DynamicLayouts : public LargeObjects, public ::testing::WithParamInterface<layout_case> {
 protected:
  void SetUp() override { sign_in(GetParam().manifest); }
};

// Whatever the manifest names, no request leaves the storage URL's account,
// and nothing of the user's own container goes but the file chosen.
TEST_P(DynamicLayouts, ADynamicOnesDeleteTakesOnlyWhatLiesInItsFolderElsewhere) {
  delete_files({"docs/dlo.bin"});
  std::vector<std::string> expected{"DELETE a@b.c/docs/dlo.bin"};
  // The static manifest is read before anything is deleted, since it could name the same segments.
  // Unlike the sorted test above, the comparison here is exact in order: for the first case
  // manifest read, object, segment listing, bulk delete, second listing page, then the folder
  // marker.
  if (!GetParam().after.empty()) expected.insert(expected.begin(), "GET a@b.c/big.iso?multipart-manifest=get");
  expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
  // The folder it leaves empty goes with it.
  expected.push_back("DELETE a@b.c/docs/");
  EXPECT_EQ(requests_since_sign_in(), expected);
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_state(m.catalogue->find_listed_file("docs/dlo.bin")); }),
            FileState::removed);
}

// In the first two cases segments go. The added slash matters: a/big becomes a/big/, so a name
// such as a/bigger/1 is not matched. The others must send nothing for segments, because the
// container is the user's own, empty, a dot name or holds a slash once decoded (c%2Fd becomes
// c/d), or because the prefix is empty or has an empty or dot segment.
INSTANTIATE_TEST_SUITE_P(
    Manifests, DynamicLayouts,
    ::testing::Values(
        layout_case{"segments in the segment container",
                    "a@b.c_segments/dlo.bin/",
                    {"GET a%40b.c_segments?format=plain&prefix=dlo.bin%2F",
                     "POST ?bulk-delete /a%40b.c_segments/dlo.bin/1\n/a%40b.c_segments/dlo.bin/2\n",
                     "GET a%40b.c_segments?format=plain&prefix=dlo.bin%2F&marker=dlo.bin%2F2"}},
        layout_case{"a prefix without a slash is taken as a folder",
                    "a@b.c_segments/a/big",
                    {"GET a%40b.c_segments?format=plain&prefix=a%2Fbig%2F",
                     "POST ?bulk-delete /a%40b.c_segments/a/big/1\n/a%40b.c_segments/a/big/2\n",
                     "GET a%40b.c_segments?format=plain&prefix=a%2Fbig%2F&marker=a%2Fbig%2F2"}},
        layout_case{"segments in the users own container", "a@b.c/same/segs/p-", {}},
        layout_case{"the users own container encoded", "a%40b.c/a/big", {}},
        layout_case{"a container of two dots", "../AUTH_y/c", {}},
        layout_case{"two dots encoded", "%2E%2E/AUTH_y", {}},
        layout_case{"one dot", "./p", {}},
        layout_case{"a container with a slash once decoded", "c%2Fd/p", {}},
        layout_case{"an empty container", "/p", {}},
        layout_case{"an empty prefix", "a@b.c_segments/", {}},
        layout_case{"a prefix with two dots", "a@b.c_segments/a/../b", {}},
        layout_case{"a prefix with an empty segment", "a@b.c_segments/a//b", {}}),
    case_name<layout_case>);

// In a container that keeps versions an older version may name the same
// segments; until every empty file is asked another dynamic one may; while
// a static manifest cannot be read, it may: each large object goes alone.
TEST_F(LargeObjects, WhatNoneCanTellOfTheSegmentsLeavesEveryOne) {
  for (const char* why : {"versions", "unread manifest", "empty files still asked"}) {
    shut_down();
    sign_in();
    if (std::string(why) == "versions") {
      on_model([](model& m) {
        m.store_facts.versioned = true;
        // The facts are stamped with the current account epoch so that they count as belonging to
        // this sign-in.
        m.store_facts_epoch = m.account_epoch;
        return 0;
      });
    } else if (std::string(why) == "unread manifest") {
      os->route("/big.iso?multipart-manifest=get", reply(503));
    } else {
      const std::int32_t empty_file = file("empty.txt");
      on_model([empty_file](model& m) {
        // Puts the file back among those whose HEAD is still due, which leaves the model unsure
        // whether it is another dynamic manifest.
        m.zero_byte_files.push_back(empty_file);
        return 0;
      });
    }
    delete_files({"docs/dlo.bin", "big.iso"});
    for (const std::string& r : requests_since_sign_in()) {
      // Both the address and the bulk body are in the string, so this catches a segment listing as
      // well as a segment delete. Reading big.iso's manifest stays allowed, as its request holds
      // neither word.
      EXPECT_EQ(r.find("_segments"), std::string::npos) << why << ": " << r;
      EXPECT_EQ(r.find("bulk-delete"), std::string::npos) << why << ": " << r;
    }
    const auto requests = requests_since_sign_in();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE a@b.c/docs/dlo.bin"), requests.end()) << why;
    EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE a@b.c/big.iso"), requests.end()) << why;
  }
}

// A cancel of everything while the manifests are read sends no delete: the
// files are shown again as they were.
TEST_F(LargeObjects, ACancelWhileTheManifestsAreReadSendsNoDelete) {
  os->queue("multipart-manifest=get");
  const std::int32_t dlo = file("docs/dlo.bin");
  // Delete and cancel are called in one task on the model, so no manifest answer can be handled
  // between them.
  on_model([dlo](model& m) {
    m.delete_selection({}, {dlo});
    m.cancel_requests();
    return 0;
  });
  settle();
  for (const std::string& r : requests_since_sign_in()) EXPECT_EQ(r.rfind("DELETE", 0), std::string::npos) << r;
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_state(m.catalogue->find_listed_file("docs/dlo.bin")); }),
            FileState::remote);
}

// The older version a delete brings back is a large object of its own
// size, past any in-memory bound, and is known as one.
TEST_F(LargeObjects, AnOlderVersionThatCameBackIsShownAsTheLargeObjectItIs) {
  on_model([](model& m) {
    m.store_facts.versioned = true;
    m.store_facts_epoch = m.account_epoch;
    return 0;
  });
  os_outcome older = reply(200);
  // 6442450944 is 6 GiB, above the 4294967295 that 32 bits can hold, so a size cut short on its
  // way to the catalogue would show. The file was listed with 5 bytes.
  older.headers = {{"Content-Length", "6442450944"},
                   {"X-Object-Manifest", "a@b.c_segments/a.txt/"},
                   {"Etag", std::string("\"") + dlo_tag + "\""}};
  os->route("/a.txt", older);
  delete_files({"a.txt"});
  const std::int32_t a = file("a.txt");
  const auto row = on_model([a](model& m) { return m.catalogue->describe_file(a); });
  EXPECT_EQ(row.state, FileState::remote);
  EXPECT_EQ(row.size, 6442450944u);
  EXPECT_EQ(row.hash, openstack::parse_md5(dlo_tag));
  EXPECT_EQ(on_model([a](model& m) {
              const auto* facts = m.large_object_of(a);
              return facts ? facts->manifest : std::string();
            }),
            "a@b.c_segments/a.txt/");
}

TEST_F(LargeObjects, ARenameCopiesTheManifestItselfThenDeletesTheOldOneAlone) {
  // This route goes before those for the plain names, because new.iso?multipart-manifest=get
  // contains /new.iso too and would otherwise be answered with a 201 that carries no manifest.
  os->route("?multipart-manifest=get", static_manifest({"/a@b.c_segments/big.iso/0"}));
  os->route("/new.iso", reply(201));
  os->route("/big.iso", reply(204));
  const std::size_t before = os->calls("http_request").size();
  auto renamed = std::make_shared<std::promise<file_rename_result>>();
  subject->post_rename_file(file("big.iso"), "new.iso", [renamed](file_rename_result r) { renamed->set_value(r); });
  EXPECT_EQ(renamed->get_future().get(), file_rename_result::ok);
  settle();
  EXPECT_EQ(storage_requests(before), (std::vector<std::string>{"PUT new.iso?multipart-manifest=get", "DELETE big.iso"}));
  subject->post_delete_selection({}, {file("new.iso")}, {});
  settle();
  const auto after = storage_requests(before);
  EXPECT_NE(std::find(after.begin(), after.end(), "GET new.iso?multipart-manifest=get"), after.end())
      << "it is still a large object";
  // The bulk delete is addressed to the storage URL and not to the container, so storage_requests
  // leaves it out and the object's own delete comes last.
  EXPECT_EQ(after.back(), "DELETE new.iso");
}

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

// An account of 100,000 objects in 1,000 folders (each with its marker),
// listed as the store lists: up to 10,000 entries a page, from a marker to
// an end marker, or one level with "/" as delimiter.
class ZeroByteHeads : public ModelTest {
 protected:
  void SetUp() override { start(false); }

  // Makes 1,000 markers and 99,000 files. Empty files appear only in folder 7: fill(5) gives
  // f0007/empty00.txt to f0007/empty04.txt, and the other files have at least 10 bytes. Call it
  // before signing in, as the listing is served from this list.
  void fill(int empty_files) {
    char name[64];
    for (int f = 0; f < 1000; ++f) {
      std::snprintf(name, sizeof name, "f%04d/", f);
      objects.push_back({name, 0});
      for (int g = 0; g < 99; ++g) {
        std::snprintf(name, sizeof name, "f%04d/%s%02d.txt", f, f == 7 && g < empty_files ? "empty" : "file", g);
        objects.push_back({name, f == 7 && g < empty_files ? 0 : 10 + g});
      }
    }
    std::sort(objects.begin(), objects.end());
  }

  static std::string query_value(const std::string& url, const std::string& key) {
    const auto at = url.find("&" + key + "=");
    if (at == std::string::npos) return {};
    // Skips the "&", the key and the "=". Because the "&" is part of the search, looking for
    // marker does not stop at end_marker. With no further "&" the length is huge and substr cuts
    // it at the end of the URL.
    const auto from = at + key.size() + 2;
    return percent_decode(url.substr(from, url.find('&', from) - from));
  }

  os_outcome page(const std::string& url) const {
    const std::string marker = query_value(url, "marker");
    const std::string end = query_value(url, "end_marker");
    const bool by_level = url.find("delimiter=") != std::string::npos;
    std::string body = "[";
    int entries = 0;
    std::string last_level;
    for (const auto& [name, size] : objects) {
      // Both bounds are exclusive, and the early break on the end marker works only because the
      // objects are sorted by name.
      if (!marker.empty() && name <= marker) continue;
      if (!end.empty() && name >= end) break;
      if (entries == 10000) break;
      if (body.size() > 1) body += ",";
      if (by_level) {
        const std::string level = name.substr(0, name.find('/') + 1);
        if (level == last_level) {
          // The comma was added before the level was known to repeat, so it is taken back.
          // Repeated levels do not count towards the 10,000 entries: the 100 objects of f0007/
          // make one entry.
          body.pop_back();
          continue;
        }
        last_level = level;
        body += R"({"subdir":")" + level + R"("})";
      } else {
        body += R"({"name":")" + name + R"(","bytes":)" + std::to_string(size) + R"(,"hash":")" +
                (size == 0 ? "d41d8cd98f00b204e9800998ecf8427e" : "0123456789abcdef0123456789abcdef") + R"("})";
      }
      ++entries;
    }
    return reply(200, body + "]");
  }

  std::size_t heads_after_sign_in() {
    route_sign_in();
    os->route_with("?format=json", [this](const std::string& url) { return page(url); });
    // A 200 without headers names no manifest, so these files stay plain empty ones.
    os->route("/f0007/empty", reply(200));
    auto answer = std::make_shared<std::promise<std::string>>();
    subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(answer->get_future().get(), "");
    settle();
    // 100,000 objects less the 1,000 folder markers, which must not become files.
    EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_count(); }), 99000);
    std::size_t heads = 0;
    // The container's own HEAD at sign-in asks about no file.
    for (const auto& c : os->calls("http_request"))
      heads += c.args.at(0) == "6" && c.args.at(1).find(container) != std::string::npos;
    return heads;
  }

  // Name and size of each object, in ascending order of name; page depends on that order.
  std::vector<std::pair<std::string, int>> objects;
};

TEST_F(ZeroByteHeads, AListingWithoutEmptyFilesAsksNothingFolderMarkersIncluded) {
  fill(0);
  EXPECT_EQ(heads_after_sign_in(), 0u);
}

TEST_F(ZeroByteHeads, AListingAsksEachEmptyFileOnceAndNothingElse) {
  fill(5);
  EXPECT_EQ(heads_after_sign_in(), 5u);
}


// Each empty file is asked once, and again only when it changes: there is
// no bound on how many are asked, only on how many at once.
TEST_F(ZeroByteHeads, ADynamicObjectListedAfterTenThousandEmptyFilesShowsItsSize) {
  char name[64];
  // Runs to 10000 inclusive, so 10,001 files. The five-digit numbers keep the names in ascending
  // order, and zz.bin follows them, so no sort is needed.
  for (int g = 0; g <= 10000; ++g) {
    std::snprintf(name, sizeof name, "e/%05d.txt", g);
    objects.push_back({name, 0});
  }
  objects.push_back({"zz.bin", 0});
  route_sign_in();
  os->route_with("?format=json", [this](const std::string& url) { return page(url); });
  os_outcome dlo = reply(200);
  dlo.headers = {{"Content-Length", "3500000"},
                 {"X-Object-Manifest", "a@b.c_segments/zz.bin/"},
                 {"Etag", std::string("\"") + dlo_tag + "\""}};
  os->route("/zz.bin", dlo);
  os->route("/e/", reply(200));
  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_size(m.catalogue->find_listed_file("zz.bin")); }),
            3500000u);
  std::size_t heads = 0;
  for (const auto& c : os->calls("http_request"))
    heads += c.args.at(0) == "6" && c.args.at(1).find(container) != std::string::npos;
  // The 10,001 files under e/ and zz.bin, each asked exactly once.
  EXPECT_EQ(heads, 10002u);
}

}  // namespace
}  // namespace ov::test
