// Files listed empty, which dynamic large objects are among: what their
// HEADs found outlives the run with the catalogue, a later start asks only
// what was listed at another time since, and a download, open or save of a
// file not yet asked asks the store first.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model_fixture.h"
#include "services/openstack/etag.h"

namespace ov::test {
namespace {

constexpr const char* dlo_tag = "0123456789abcdef0123456789abcdef";
constexpr const char* new_tag = "fedcba9876543210fedcba9876543210";
constexpr const char* container = "/a@b.c/";
constexpr const char* first_time = "2026-12-15T17:56:47.424830";
constexpr const char* later_time = "2026-12-16T08:00:00.000001";

// An empty time leaves the entry without one.
std::string entry(const std::string& name, int bytes, const std::string& hash, const std::string& time) {
  return R"({"name":")" + name + R"(","bytes":)" + std::to_string(bytes) + R"(,"hash":")" + hash + "\"" +
         (time.empty() ? std::string() : R"(,"last_modified":")" + time + "\"") + "}";
}

std::string listing(const std::string& big_time, const std::string& empty_time = first_time) {
  const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
  return "[" + entry("a.txt", 5, "000000000000000a000000000000000b", first_time) + "," +
         entry("docs/", 0, nothing, first_time) + "," + entry("docs/big.txt", 0, nothing, big_time) + "," +
         entry("empty.txt", 0, nothing, empty_time) + "]";
}

os_outcome dynamic_head(const std::string& tag) {
  os_outcome o = reply(200);
  o.headers = {
      {"Content-Length", "3500000"}, {"X-Object-Manifest", "a@b.c_segments/dlo.bin/"}, {"Etag", "\"" + tag + "\""}};
  return o;
}

os_outcome empty_head() {
  os_outcome o = reply(200);
  o.headers = {{"Content-Length", "0"}, {"Etag", "d41d8cd98f00b204e9800998ecf8427e"}};
  return o;
}

class EmptyFiles : public ModelTest {
 protected:
  void SetUp() override { start(false); }

  // Signs in over a listing; the HEAD of docs/big.txt answers `dlo`.
  void sign_in_listing(const std::string& json, const os_outcome& dlo) {
    route_sign_in();
    os->route("?format=json&marker=", reply(200, "[]"));
    os->route("?format=json", reply(200, json));
    os->route("/docs/big.txt", dlo);
    os->route("/empty.txt", empty_head());
    ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
    settle();
  }

  // The application started again over its data: the catalogue file is
  // read back as it was last written.
  void restart() {
    const auto writes = os->calls("write_protected_file");
    ASSERT_FALSE(writes.empty());
    os_outcome saved;
    saved.bytes = writes.back().bytes;
    shut_down();
    start(false);
    os->inner->set_outcome_for("read_protected_file", "/data/a@b.c.bin", saved);
  }

  std::int32_t file(const std::string& name) {
    return on_model([name](model& m) { return m.catalogue ? m.catalogue->find_listed_file(name) : -1; });
  }

  file_record describe(const std::string& name) {
    const std::int32_t g = file(name);
    return on_model([g](model& m) { return m.catalogue->describe_file(g); });
  }

  // As if its download had ended: cached under the tag it has.
  void mark_cached(const std::string& name) {
    const std::int32_t g = file(name);
    on_model([g](model& m) {
      m.catalogue->set_state(g, FileState::cached);
      m.catalogue->increment_change_count();
      m.save_catalogue();
      return 0;
    });
    settle();
  }

  // The objects asked with HEAD since the sign-in (the container's own
  // HEAD asks about no file).
  std::vector<std::string> heads() const {
    std::vector<std::string> out;
    for (const auto& c : os->calls("http_request")) {
      const std::string& url = c.args.at(1);
      const auto at = url.find(container);
      if (c.args.at(0) == "6" && at != std::string::npos) out.push_back(url.substr(at + std::string(container).size()));
    }
    return out;
  }

  action_report download(const std::string& name) {
    auto answer = std::make_shared<std::promise<action_report>>();
    auto future = answer->get_future();
    subject->post_download_selection({}, {file(name)}, [answer](const action_report& r) { answer->set_value(r); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    return future.get();
  }
};

// A second start over the same account asks only the files listed at
// another time since; a dynamic large object that was downloaded shows
// cached from the start, until its HEAD, if it is asked, finds another tag.
TEST_F(EmptyFiles, ASecondStartAsksOnlyWhatWasListedAtAnotherTimeAndKeepsTheCopyWhileItMatches) {
  struct second_start {
    const char* what;
    const char* dlo_time;
    const char* tag;
    std::vector<std::string> heads;
    FileState after;
  };
  const std::vector<second_start> cases = {
      {"nothing changed", first_time, dlo_tag, {}, FileState::cached},
      {"the manifest put again over the same segments", later_time, dlo_tag, {"docs/big.txt"}, FileState::cached},
      {"new segments", later_time, new_tag, {"docs/big.txt"}, FileState::remote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shut_down();
    start(false);
    sign_in_listing(listing(first_time), dynamic_head(dlo_tag));
    EXPECT_EQ(heads(), (std::vector<std::string>{"docs/big.txt", "empty.txt"}));
    mark_cached("docs/big.txt");

    restart();
    os->hold("/docs/big.txt");
    sign_in_listing(listing(c.dlo_time), dynamic_head(c.tag));
    const file_record before = describe("docs/big.txt");
    EXPECT_EQ(before.size, 3500000u);
    EXPECT_EQ(before.hash, openstack::parse_md5(dlo_tag));
    EXPECT_EQ(before.state, FileState::cached);
    os->release("/docs/big.txt");
    settle();
    EXPECT_EQ(heads(), c.heads);
    const file_record after = describe("docs/big.txt");
    EXPECT_EQ(after.size, 3500000u);
    EXPECT_EQ(after.hash, openstack::parse_md5(c.tag));
    EXPECT_EQ(after.state, c.after);
    EXPECT_EQ(describe("empty.txt").size, 0u);
    // What a delete reads of it: the manifest, known without asking.
    const std::int32_t dlo = file("docs/big.txt");
    EXPECT_EQ(on_model([dlo](model& m) {
                const auto* facts = m.large_object_of(dlo);
                return facts ? facts->manifest : std::string("(none)");
              }),
              "a@b.c_segments/dlo.bin/");
  }
}

TEST_F(EmptyFiles, AFileListedEmptyNowAndNotBeforeIsAskedAgain) {
  sign_in_listing(listing(first_time), dynamic_head(dlo_tag));
  restart();
  sign_in_listing(listing(first_time, later_time), dynamic_head(dlo_tag));
  EXPECT_EQ(heads(), (std::vector<std::string>{"empty.txt"}));
  // A listing that gives no time for it cannot tell that it is unchanged.
  restart();
  sign_in_listing(listing(first_time, ""), dynamic_head(dlo_tag));
  EXPECT_EQ(heads(), (std::vector<std::string>{"empty.txt"}));
  restart();
  sign_in_listing(listing(first_time, ""), dynamic_head(dlo_tag));
  EXPECT_EQ(heads(), (std::vector<std::string>{"empty.txt"}));
}

// The file's own HEAD goes at its download, and the download then goes on
// as that HEAD tells.
TEST_F(EmptyFiles, ADownloadOfADynamicObjectNotYetAskedAsksFirstThenFetchesIt) {
  os->hold("/docs/big.txt");
  sign_in_listing(listing(first_time), dynamic_head(dlo_tag));
  subject->post_download_selection({}, {file("docs/big.txt")}, {});
  settle();
  EXPECT_TRUE(os->calls("http_download_large").empty()) << "nothing before the store has said what it is";
  os->release("/docs/big.txt");
  settle();
  EXPECT_EQ(heads(), (std::vector<std::string>{"empty.txt", "docs/big.txt", "docs/big.txt"}));
  const auto large = os->calls("http_download_large");
  ASSERT_EQ(large.size(), 1u);
  EXPECT_NE(large[0].args.at(0).find("/docs/big.txt"), std::string::npos);
  EXPECT_EQ(large[0].args.at(2), "3500000");
  EXPECT_EQ(large[0].args.at(3), dlo_tag);
  EXPECT_TRUE(os->calls("http_download").empty());
}

// Whatever the HEAD at the download answers, the person is told, unless the
// file is truly empty, which leaves nothing to fetch.
TEST_F(EmptyFiles, ADownloadOfAFileNotYetAskedIsToldWhyWhenItDoesNotGoOn) {
  struct answer {
    const char* what;
    os_outcome head;
    std::vector<failure_reason> told;
  };
  os_outcome plain = reply(200);
  plain.headers = {{"Content-Length", "5"}, {"Etag", "000000000000000a000000000000000b"}};
  const std::vector<answer> cases = {
      {"truly empty", empty_head(), {}},
      {"refused", reply(503), {failure_reason::refused}},
      {"gone", reply(404), {failure_reason::not_on_store}},
      {"another object since the listing", plain, {failure_reason::changed_on_store}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shut_down();
    start(false);
    sign_in_listing(listing(first_time), c.head);
    const action_report report = download("docs/big.txt");
    std::vector<failure_reason> told;
    for (const auto& f : report.failed) {
      EXPECT_EQ(f.name, "big.txt");
      told.push_back(f.reason);
    }
    EXPECT_EQ(told, c.told);
    settle();
    EXPECT_TRUE(os->calls("http_download_large").empty());
    EXPECT_TRUE(os->calls("http_download").empty());
    EXPECT_EQ(describe("docs/big.txt").state, FileState::remote);
  }
}

// A cached copy of a dynamic large object listed at another time since it
// was asked is opened and saved only once the store has said it still
// serves what the copy holds.
TEST_F(EmptyFiles, OpenAndSaveOfACopyListedAtAnotherTimeAskFirst) {
  for (const char* tag : {dlo_tag, new_tag}) {
    SCOPED_TRACE(tag);
    const bool same = std::string(tag) == dlo_tag;
    shut_down();
    start(false);
    sign_in_listing(listing(first_time), dynamic_head(dlo_tag));
    mark_cached("docs/big.txt");
    restart();
    os->hold("/docs/big.txt");
    sign_in_listing(listing(later_time), dynamic_head(tag));
    const std::int32_t dlo = file("docs/big.txt");

    auto opened = std::make_shared<std::promise<std::string>>();
    subject->post_open_file(dlo, [opened](FileType, std::string path) { opened->set_value(path); });
    auto saved = std::make_shared<std::promise<model::save_report>>();
    on_model([dlo, saved](model& m) {
      m.save_files("/home/me/out", {}, {dlo}, [saved](const model::save_report& r) { saved->set_value(r); });
      return 0;
    });
    settle();
    EXPECT_TRUE(os->calls("copy_read_only").empty());
    EXPECT_TRUE(os->calls("copy_files_into").empty());
    os->release("/docs/big.txt");
    settle();
    const std::string path = opened->get_future().get();
    const model::save_report report = saved->get_future().get();
    EXPECT_EQ(path.empty(), !same);
    EXPECT_EQ(report.saved, same ? 1u : 0u);
    EXPECT_EQ(report.not_downloaded, same ? std::vector<std::string>{} : std::vector<std::string>{"docs/big.txt"});
    const auto copies = os->calls("copy_files_into");
    ASSERT_EQ(copies.size(), same ? 1u : 0u);
    if (same) {
      EXPECT_NE(copies[0].lists.at(1).at(0).find(dlo_tag), std::string::npos);
    }
  }
}

// However many files are asked, a few HEADs are out at a time: the queue's,
// and beside them those of the files a use waits for. "Cancel All" ends the
// uses whose HEAD has not gone yet.
TEST_F(EmptyFiles, HeadsAreOutAFewAtATimeAndCancelAllEndsTheUsesStillWaiting) {
  const std::string nothing = "d41d8cd98f00b204e9800998ecf8427e";
  std::string json = "[";
  for (int i = 0; i < 12; ++i)
    json += (i ? "," : "") + entry("e/" + std::to_string(i) + ".txt", 0, nothing, first_time);
  json += "]";
  // As in the transport's own queue: a cancel takes them out unsent.
  os->queue("/e/");
  sign_in_listing(json, empty_head());
  EXPECT_EQ(subject->registry->size(), model::zero_byte_heads_at_once);

  const std::int32_t folder = on_model([](model& m) { return m.catalogue->find_or_add_folder(0, "e"); });
  auto answer = std::make_shared<std::promise<action_report>>();
  auto future = answer->get_future();
  subject->post_download_selection({folder}, {}, [answer](const action_report& r) { answer->set_value(r); });
  settle();
  EXPECT_EQ(subject->registry->size(), model::zero_byte_heads_at_once + model::use_heads_at_once);
  on_model([](model& m) {
    m.cancel_all_tasks([](unsigned long long) {});
    return 0;
  });
  os->release("/e/");
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const action_report report = future.get();
  ASSERT_EQ(report.failed.size(), 12u);
  for (const auto& f : report.failed) EXPECT_EQ(f.reason, failure_reason::cancelled) << f.name;
  settle();
  EXPECT_TRUE(os->calls("http_download").empty());
}

}  // namespace
}  // namespace ov::test
