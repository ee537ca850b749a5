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

constexpr const char* slo_tag = "70dd6ac6a2f4f954ee77f5538b3a5628";
constexpr const char* dlo_tag = "0123456789abcdef0123456789abcdef";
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

class LargeObjects : public ModelTest {
 protected:
  void SetUp() override {
    start(false);
    route_sign_in();
    os->route("?format=json&marker=", reply(200, "[]"));
    os->route("?format=json", reply(200, listed_json));
    os_outcome dlo = reply(200);
    dlo.headers = {{"Content-Length", "3500000"},
                   {"X-Object-Manifest", "a@b.c_segments/dlo.bin/"},
                   {"Etag", std::string("\"") + dlo_tag + "\""}};
    os->route("/docs/dlo.bin", dlo);
    os_outcome empty = reply(200);
    empty.headers = {{"Content-Length", "0"}, {"Etag", "d41d8cd98f00b204e9800998ecf8427e"}};
    os->route("/empty.txt", empty);
    auto answer = std::make_shared<std::promise<std::string>>();
    subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
    ASSERT_EQ(answer->get_future().get(), "");
    settle();
  }

  std::int32_t file(const std::string& name) {
    return on_model([name](model& m) { return m.catalogue->find_listed_file(name); });
  }

  // The storage requests after sign-in, as "METHOD <object>[?query]".
  std::vector<std::string> storage_requests(std::size_t from = 0) {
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
};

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

TEST_F(LargeObjects, EachKindIsDeletedWithItsSegments) {
  const std::size_t before = os->calls("http_request").size();
  subject->post_delete_selection({}, {file("big.iso"), file("docs/dlo.bin"), file("a.txt")}, {});
  settle();
  const auto requests = storage_requests(before);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE big.iso?multipart-manifest=delete"), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE a.txt"), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE docs/dlo.bin"), requests.end());
  bool listed_segments = false;
  for (const auto& c : os->calls("http_request"))
    if (c.args.at(1).find("/a%40b.c_segments?format=plain&prefix=dlo.bin%2F") != std::string::npos)
      listed_segments = true;
  EXPECT_TRUE(listed_segments);
}

// Until every empty file has been asked, another dynamic object may take
// its segments from the same place: the manifest goes alone.
TEST_F(LargeObjects, WhileEmptyFilesAreStillAskedADynamicObjectsSegmentsStay) {
  const std::int32_t empty_file = file("empty.txt");
  on_model([empty_file](model& m) {
    m.zero_byte_files.push_back(empty_file);
    return 0;
  });
  const std::size_t before = os->calls("http_request").size();
  subject->post_delete_selection({}, {file("docs/dlo.bin")}, {});
  settle();
  const auto requests = storage_requests(before);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "DELETE docs/dlo.bin"), requests.end());
  const auto calls = os->calls("http_request");
  for (std::size_t i = before; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].args.at(1).find("_segments"), std::string::npos) << calls[i].args.at(1);
}

TEST_F(LargeObjects, ARenameCopiesTheManifestItselfThenDeletesTheOldOneAlone) {
  os->route("multipart-manifest=get", reply(201));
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
  EXPECT_EQ(after.back(), "DELETE new.iso?multipart-manifest=delete") << "it is still a large object";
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
      if (!marker.empty() && name <= marker) continue;
      if (!end.empty() && name >= end) break;
      if (entries == 10000) break;
      if (body.size() > 1) body += ",";
      if (by_level) {
        const std::string level = name.substr(0, name.find('/') + 1);
        if (level == last_level) {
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
    os->route("/f0007/empty", reply(200));
    auto answer = std::make_shared<std::promise<std::string>>();
    subject->post_sign_in("a@b.c", "pw", true, [answer](std::string error) { answer->set_value(error); });
    EXPECT_EQ(answer->get_future().get(), "");
    settle();
    EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_count(); }), 99000);
    std::size_t heads = 0;
    // The container's own HEAD at sign-in asks about no file.
    for (const auto& c : os->calls("http_request"))
      heads += c.args.at(0) == "6" && c.args.at(1).find(container) != std::string::npos;
    return heads;
  }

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
  EXPECT_EQ(heads, 10002u);
}

}  // namespace
}  // namespace ov::test
