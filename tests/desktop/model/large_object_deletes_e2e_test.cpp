// What a delete of a large object takes, in the layouts other clients leave:
// segments in a container of their own, in the user's container among the
// user's files, under a prefix without a slash beside a file of a longer
// name, and manifests that name something outside the account. Each result
// is read back from the store with the test's own requests, and the rows
// compared with it, those of the saved catalogue too.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "support/report_catcher.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

using names = std::set<std::string>;

class LargeObjectDeletesE2e : public ::testing::Test {
 protected:
  http_client::reply send(const std::string& method, const std::string& url, std::vector<Header> headers = {},
                          const std::string& body = {}) const {
    headers.insert(headers.begin(), {"X-Auth-Token", token});
    return setup_send(method, url, headers, body);
  }
  std::string url_of(const std::string& container, const std::string& name = {}) const {
    return user.storage_url + "/" + http_client::encode(container) +
           (name.empty() ? "" : "/" + http_client::encode(name));
  }
  // The MD5 the store names for it.
  std::string put(const std::string& container, const std::string& name, const std::string& content) const {
    const auto r = send("PUT", url_of(container, name), {}, content);
    EXPECT_EQ(r.status, 201) << name << ": " << r.error << r.body;
    return r.etag_md5();
  }
  void put_dynamic(const std::string& name, const std::string& manifest) const {
    const auto r =
        send("PUT", url_of(user.container, name), {{"X-Object-Manifest", manifest}, {"Content-Length", "0"}});
    ASSERT_EQ(r.status, 201) << r.error << r.body;
  }
  // A static one over the (container, name) segments, each put with its content.
  void put_static(const std::string& name, const std::vector<std::pair<std::string, std::string>>& segments) const {
    std::string manifest = "[";
    for (const auto& [container, object] : segments) {
      const std::string content = "segment " + object;
      const std::string md5 = put(container, object, content);
      if (manifest.size() > 1) manifest += ",";
      manifest += R"({"path":"/)" + container + "/" + object + R"(","etag":")" + md5 + R"(","size_bytes":)" +
                  std::to_string(content.size()) + "}";
    }
    const auto r = send("PUT", url_of(user.container, name) + "?multipart-manifest=put", {}, manifest + "]");
    ASSERT_EQ(r.status, 201) << r.error << r.body;
  }
  names listed(const std::string& container) const {
    const auto r = send("GET", url_of(container) + "?format=plain");
    names out;
    for (std::size_t at = 0; at < r.body.size();) {
      const auto end = r.body.find('\n', at);
      out.insert(r.body.substr(at, end - at));
      at = end == std::string::npos ? r.body.size() : end + 1;
    }
    return out;
  }
  names rows() {
    names out;
    for (const auto& [path, file] : app->files()) out.insert(path);
    return out;
  }
  // The live files of the catalogue the application saved, as its next
  // start reads it.
  names saved_rows() {
    app.reset();
    desktop_model reader(service, dir);
    auto bytes = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    auto future = bytes->get_future();
    reader.os->read_protected_file(dir + "/" + catalogue_file_name(user.email).value_or("-"),
                                   std::make_shared<lambda_binary_result>(
                                       [bytes](std::vector<std::uint8_t> b) { bytes->set_value(std::move(b)); }));
    const auto catalogue = model::parse_catalogue_file(spin_for(future).value_or(std::vector<std::uint8_t>{}));
    names out;
    for (std::int32_t g = 0; g < catalogue->file_count(); ++g)
      if (catalogue->file_state(g) != FileState::removed) out.insert(catalogue->file_path(g));
    return out;
  }

  // Signs in and waits until the HEADs have told every dynamic one's size.
  void sign_in(const std::vector<std::string>& dynamic = {}) {
    sign_in_listed(*app, user, root);
    for (const std::string& name : dynamic) {
      ASSERT_TRUE(spin_until([&] { return app->files()[name].size > 0; })) << name;
    }
    ASSERT_TRUE(app->settle());
  }
  told_files delete_selection(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
    std::vector<std::int32_t> folder_ids, file_ids;
    for (const auto& f : folders) folder_ids.push_back(folder_id(*app, f));
    for (const auto& f : files) file_ids.push_back(file_id(*app, f));
    report_catcher report;
    app->on_model([folder_ids, file_ids, reply = report.reply()](model& m) {
      m.delete_selection(folder_ids, file_ids, reply);
      return true;
    });
    EXPECT_TRUE(spin_until([&] { return report.answers() > 0; }));
    EXPECT_TRUE(app->settle());
    return report.answers() > 0 ? report.told() : told_files{{"(no report)", failure_reason::refused}};
  }
  int port_of(const std::string& url) const {
    const std::string host = "127.0.0.1:";
    return std::stoi(url.substr(url.find(host) + host.size()));
  }

  local_service service;
  local_service::user user = service.create_user();
  std::string token = storage_token(service, user);
  std::string segments = user.container + "_segments";
  std::string dir = fresh_data_dir();
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

// The layouts the swift command line was tried on (the closing figures
// compare the two): only the manifest the user chose goes from the user's
// container, and elsewhere only what lies in each one's own segments.
TEST_F(LargeObjectDeletesE2e, EachLayoutKeepsTheUsersFilesAndTakesOnlyItsOwnSegmentsElsewhere) {
  const std::string& own = user.container;
  ASSERT_EQ(send("PUT", url_of(own)).status / 100, 2);
  ASSERT_EQ(send("PUT", url_of(segments)).status / 100, 2);
  for (const char* name : {"big/1", "big/2", "a/big/1", "a/big/2", "a/bigger.txt"}) put(segments, name, name);
  put_dynamic("dlo-segments.bin", segments + "/big/");
  put_dynamic("dlo-no-slash.bin", segments + "/a/big");
  for (const char* name : {"a/big/1", "a/big/2", "a/bigger.txt"}) put(own, name, name);
  put_dynamic("a/big.bin", own + "/a/big");
  for (const char* name : {"same/segs/p-1", "same/segs/p-2", "same/segs/p-notes.txt"}) put(own, name, name);
  put_dynamic("same/big.bin", own + "/same/segs/p-");
  put_static("own/big.iso", {{own, "own/parts/s1"}, {own, "own/parts/s2"}});
  put_static("slo.iso", {{segments, "slo/0"}});
  sign_in({"dlo-segments.bin", "dlo-no-slash.bin", "a/big.bin", "same/big.bin"});

  EXPECT_EQ(delete_selection(
                {}, {"dlo-segments.bin", "dlo-no-slash.bin", "a/big.bin", "same/big.bin", "own/big.iso", "slo.iso"}),
            told_files{});
  const names users_files = {"a/big/1",      "a/big/2",       "a/bigger.txt",  "own/parts/s1",
                             "own/parts/s2", "same/segs/p-1", "same/segs/p-2", "same/segs/p-notes.txt"};
  EXPECT_EQ(listed(own), users_files);
  EXPECT_EQ(listed(segments), names{"a/bigger.txt"}) << "the prefix a/big is taken as the folder a/big/";
  EXPECT_EQ(rows(), users_files);
  EXPECT_EQ(saved_rows(), users_files);
}

// A folder's delete takes each large object in it as a delete of that file
// alone would: a segment of the user's outside the folder stays.
TEST_F(LargeObjectDeletesE2e, AFolderDeleteDoesTheSameForEachLargeObjectInIt) {
  ASSERT_EQ(send("PUT", url_of(segments)).status / 100, 2);
  put(user.container, "notes.txt", "the user's");
  for (const char* name : {"docs/dlo.bin/1", "docs/dlo.bin/2"}) put(segments, name, name);
  put_dynamic("docs/dlo.bin", segments + "/docs/dlo.bin/");
  put_static("docs/inner/slo.iso", {{segments, "slo/0"}, {user.container, "parts/s1"}});
  sign_in({"docs/dlo.bin"});

  EXPECT_EQ(delete_selection({"docs"}, {}), told_files{});
  EXPECT_EQ(listed(user.container), (names{"notes.txt", "parts/s1"}));
  EXPECT_EQ(listed(segments), names{});
  EXPECT_EQ(rows(), (names{"notes.txt", "parts/s1"}));
}

// Another account's objects behind a manifest of "../<account>/..." (so
// written, or with its dots encoded), which a HEAD through a relay names:
// the store itself answers such a HEAD 404. The two share no prefix, so
// that neither keeps the other's segments. Nothing is asked outside the
// storage URL's account, and only the manifest goes.
TEST_F(LargeObjectDeletesE2e, AManifestNamingDotsSendsNothingOutsideTheAccount) {
  const local_service::user other = service.create_user();
  const std::string other_account = other.storage_url.substr(other.storage_url.rfind('/') + 1);
  const std::string account_path = user.storage_url.substr(user.storage_url.find("/v1/")) + "/";
  const std::string other_token = storage_token(service, other);
  ASSERT_EQ(setup_send("PUT", other.storage_url + "/c", {{"X-Auth-Token", other_token}}).status / 100, 2);
  ASSERT_EQ(setup_send("PUT", other.storage_url + "/c/p-1", {{"X-Auth-Token", other_token}}, "theirs").status, 201);

  ASSERT_EQ(send("PUT", url_of(segments)).status / 100, 2);
  for (const char* name : {"dots/1", "encoded/1"}) put(segments, name, name);
  put_dynamic("dots.bin", segments + "/dots/");
  put_dynamic("encoded.bin", segments + "/encoded/");
  const int store_port = port_of(user.storage_url);
  rewriting_relay store(store_port, store_port, store_port);
  std::mutex mutex;
  std::vector<std::string> seen;
  store.rewrite_reply_heads([&](const std::string& request_line, std::vector<std::string>& head) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(request_line);
    }
    if (request_line.rfind("HEAD ", 0) != 0) return;
    std::string manifest;
    if (request_line.find("/dots.bin ") != std::string::npos) manifest = "../" + other_account + "/c/p-";
    if (request_line.find("/encoded.bin ") != std::string::npos) manifest = "%2E%2E/" + other_account + "/d";
    if (manifest.empty()) return;
    for (std::string& line : head)
      if (line.rfind("X-Object-Manifest:", 0) == 0) line = "X-Object-Manifest: " + manifest;
  });
  rewriting_relay identity(std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, store.port());
  app = std::make_unique<desktop_model>(service, dir, identity.through(service.tokens_url()));
  sign_in({"dots.bin", "encoded.bin"});
  ASSERT_EQ(app->on_model([](model& m) {
    const auto* facts = m.large_object_of(m.catalogue->find_listed_file("dots.bin"));
    return facts ? facts->manifest.substr(0, 3) : std::string();
  }),
            "../");

  EXPECT_EQ(delete_selection({}, {"dots.bin", "encoded.bin"}), told_files{});
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : seen) {
      const std::string target = line.substr(line.find(' ') + 1);
      // The store's own limits are read at its root.
      if (target.rfind("/info ", 0) == 0) continue;
      EXPECT_EQ(target.rfind(account_path, 0), 0u) << line;
      EXPECT_EQ(target.find(".."), std::string::npos) << line;
      EXPECT_EQ(target.find("%2E"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(listed(user.container), names{});
  EXPECT_EQ(listed(segments), (names{"dots/1", "encoded/1"})) << "a manifest not followed takes nothing";
  EXPECT_EQ(setup_send("GET", other.storage_url + "/c/p-1", {{"X-Auth-Token", other_token}}).body, "theirs");
  EXPECT_EQ(rows(), names{});
}

// The older version that a delete brings back is past the in-memory reply
// bound: its HEAD tells its size all the same, and the row shows it.
TEST_F(LargeObjectDeletesE2e, AVersionedDeleteOverAnOlderVersionOf80MiBShowsThatVersion) {
  const std::string versions = "v-" + user.container;
  ASSERT_EQ(send("PUT", url_of(versions)).status / 100, 2);
  ASSERT_EQ(send("PUT", url_of(user.container), {{"X-Versions-Location", versions}}).status / 100, 2);
  const std::string older = pattern(80u << 20, 5);
  const std::string older_md5 = put(user.container, "doc.bin", older);
  put(user.container, "doc.bin", "the newer, short version");
  sign_in();

  EXPECT_EQ(delete_selection({}, {"doc.bin"}), (told_files{{"doc.bin", failure_reason::older_version_back}}));
  const auto served = send("HEAD", url_of(user.container, "doc.bin"));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.header("Content-Length"), std::to_string(older.size()));
  const auto files = app->files();
  ASSERT_EQ(files.count("doc.bin"), 1u);
  EXPECT_EQ(files.at("doc.bin").size, older.size());
  EXPECT_EQ(files.at("doc.bin").hash, older_md5);
  EXPECT_EQ(files.at("doc.bin").state, FileState::remote);
}

}  // namespace
}  // namespace ov::test
