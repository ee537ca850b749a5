// Every HEAD the client sends, for an object of any size: a relay in front
// of the local store answers each HEAD of an object with the store's own
// headers but a length of 6 GiB, which no test stores. The empty files'
// HEADs, the upload check, the versioned delete's and the cut-off delete's
// each still read what the store said; the store is checked with the test's
// own requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/text/percent_encode.h"
#include "support/report_catcher.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

constexpr unsigned long long six_gib = 6ULL << 30;

class LargeHeadsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(local);
    store.rewrite_reply_heads([this](const std::string& request_line, std::vector<std::string>& head) {
      std::string target = request_line.substr(request_line.find(' ') + 1);
      target = percent_decode(target.substr(0, target.find(' ')));
      // Only the objects' HEADs: the container's says whether it keeps versions.
      if (request_line.rfind("HEAD ", 0) == 0 && target.rfind(container_path, 0) == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          heads.push_back(target.substr(container_path.size()));
        }
        for (std::string& line : head)
          if (line.rfind("Content-Length:", 0) == 0) line = "Content-Length: " + std::to_string(six_gib);
      }
      // A PUT's reply that names no tag: the upload asks the store with a HEAD.
      if (request_line.rfind("PUT ", 0) == 0) {
        for (std::string& line : head)
          if (line.rfind("Etag:", 0) == 0) line = "X-No-Tag: 1";
      }
    });
  }

  http_client::reply send(const std::string& method, const std::string& name, std::vector<Header> headers = {},
                          const std::string& body = {}) const {
    headers.insert(headers.begin(), {"X-Auth-Token", token});
    return setup_send(method, name.empty() ? container_url : container_url + "/" + http_client::encode(name), headers,
                      body);
  }
  std::vector<std::string> heads_sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return heads;
  }
  static int port_of(const std::string& url) {
    const std::string host = "127.0.0.1:";
    return std::stoi(url.substr(url.find(host) + host.size()));
  }
  template <class Act>
  told_files report_of(Act act) {
    report_catcher report;
    app->on_model([&act, reply = report.reply()](model& m) {
      act(m, reply);
      return true;
    });
    EXPECT_TRUE(spin_until([&] { return report.answers() > 0; }));
    EXPECT_TRUE(app->settle());
    return report.answers() > 0 ? report.told() : told_files{{"(no report)", failure_reason::refused}};
  }

  local_service service;
  local_service::user user = service.create_user();
  std::string token = storage_token(service, user);
  std::string container_url = user.storage_url + "/" + http_client::encode(user.container);
  // As the store reads it, decoded.
  std::string container_path = user.storage_url.substr(user.storage_url.find("/v1/")) + "/" + user.container + "/";
  rewriting_relay store{port_of(user.storage_url), port_of(user.storage_url), port_of(user.storage_url)};
  rewriting_relay identity{std::stoi(service.value("KELVO_IDENTITY_PORT")), port_of(user.storage_url), store.port()};
  std::string dir = fresh_data_dir();
  std::string local = dir + "-local";
  std::unique_ptr<desktop_model> app =
      std::make_unique<desktop_model>(service, dir, identity.through(service.tokens_url()));
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
  std::mutex mutex;
  std::vector<std::string> heads;
};

TEST_F(LargeHeadsE2e, EveryHeadTheClientSendsReadsAnObjectOf6GiB) {
  const std::string segments = user.container + "_segments";
  ASSERT_EQ(
      setup_send("PUT", user.storage_url + "/" + http_client::encode(segments), {{"X-Auth-Token", token}}).status / 100,
      2);
  for (const char* part : {"1", "2"}) {
    ASSERT_EQ(setup_send("PUT", user.storage_url + "/" + http_client::encode(segments) + "/huge/" + part,
                         {{"X-Auth-Token", token}}, std::string("part ") + part)
                  .status,
              201);
  }
  ASSERT_EQ(send("PUT", "").status / 100, 2);
  ASSERT_EQ(send("PUT", "huge.bin", {{"X-Object-Manifest", segments + "/huge/"}, {"Content-Length", "0"}}).status, 201);
  ASSERT_EQ(send("PUT", "empty.txt").status, 201);
  ASSERT_EQ(send("PUT", "kept.txt", {}, "kept").status, 201);
  ASSERT_EQ(send("PUT", "gone.txt", {}, "gone").status, 201);
  const std::string versions = "v-" + user.container;
  ASSERT_EQ(
      setup_send("PUT", user.storage_url + "/" + http_client::encode(versions), {{"X-Auth-Token", token}}).status / 100,
      2);
  ASSERT_EQ(send("POST", "", {{"X-Versions-Location", versions}}).status / 100, 2);
  const std::string older_md5 = send("PUT", "doc.txt", {}, "the first version").etag_md5();
  ASSERT_EQ(send("PUT", "doc.txt", {}, "the second version").status, 201);

  // The empty files' HEADs: the dynamic one shows the length its HEAD
  // names, the truly empty one stays empty.
  sign_in_listed(*app, user, root);
  ASSERT_TRUE(spin_until([&] { return app->files()["huge.bin"].size == six_gib; }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(app->files()["empty.txt"].size, 0u);

  // The upload check: the PUT's reply names no tag, the HEAD's does.
  write_local(local + "/up.txt", "uploaded bytes");
  EXPECT_EQ(report_of([this](model& m, const model::report_reply& reply) {
              m.upload_files(0, {"up.txt"}, {local + "/up.txt"}, {}, reply);
            }),
            told_files{});
  EXPECT_EQ(send("GET", "up.txt").body, "uploaded bytes");
  EXPECT_EQ(app->files()["up.txt"].state, FileState::cached);

  // The versioned delete: the older version is shown as its HEAD names it.
  EXPECT_EQ(report_of([](model& m, const model::report_reply& reply) {
              m.delete_selection({}, {m.catalogue->find_listed_file("doc.txt")}, reply);
            }),
            (told_files{{"doc.txt", failure_reason::older_version_back}}));
  EXPECT_EQ(send("GET", "doc.txt").body, "the first version");
  EXPECT_EQ(app->files()["doc.txt"].size, six_gib);
  EXPECT_EQ(app->files()["doc.txt"].hash, older_md5);

  // The cut-off deletes, never answered: one the store never got, one it
  // did (the test deletes it on the store first). A HEAD of either, 404 too,
  // has no body whatever length it names.
  store.answer_itself("DELETE", "/kept.txt", {});
  store.answer_itself("DELETE", "/gone.txt", {});
  ASSERT_EQ(send("DELETE", "gone.txt").status, 204);
  EXPECT_EQ(report_of([](model& m, const model::report_reply& reply) {
              m.delete_selection(
                  {}, {m.catalogue->find_listed_file("kept.txt"), m.catalogue->find_listed_file("gone.txt")}, reply);
            }),
            (told_files{{"kept.txt", failure_reason::no_answer}}));
  EXPECT_EQ(send("GET", "kept.txt").body, "kept");
  EXPECT_EQ(send("HEAD", "gone.txt").status, 404);
  const auto files = app->files();
  EXPECT_EQ(files.count("kept.txt") ? files.at("kept.txt").state : FileState::removed, FileState::remote);
  EXPECT_EQ(files.count("gone.txt"), 0u) << "the store holds it no more";

  const auto asked = heads_sent();
  for (const char* name : {"huge.bin", "empty.txt", "up.txt", "doc.txt", "kept.txt", "gone.txt"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name << " was not asked";
}

}  // namespace
}  // namespace ov::test
