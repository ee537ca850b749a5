// What the store answers, told as it is: uploads it refuses (its size
// limit, a quota, a refusal), downloads it refuses, a sign-in listing that
// fails, and deletes in a container that keeps versions. Run against an
// instance started with a small max_file_size and versioning allowed; the
// store is checked with the test's own requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "model/model/cache_names.h"
#include "support/report_catcher.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

std::int32_t file_id(model& m, const std::string& path) {
  for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g)
    if (m.catalogue->file_path(g) == path && m.catalogue->file_state(g) != FileState::removed) return g;
  return -1;
}

class StoreAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(max_file_size, 0ull) << "the instance must be started with --max-file-size";
    fs::remove_all(local);
  }

  std::string container_url() const { return user.storage_url + "/" + http_client::encode(user.container); }
  std::string object_url(const std::string& name) const { return container_url() + "/" + http_client::encode(name); }
  http_client::reply store(const std::string& method, const std::string& url, std::vector<Header> headers = {},
                           const std::string& body = {}) const {
    headers.emplace_back("X-Auth-Token", token);
    return setup_send(method, url, headers, body);
  }

  void sign_in() { sign_in_listed(*app, user, root); }

  // Every object name the store holds, sorted.
  std::vector<std::string> storage_names() const { return store_reader(service, user).names(); }

  // The store's address in the signed-in session goes through the relay.
  void through(rewriting_relay& relay) {
    app->on_model([&relay](model& m) {
      m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
      return true;
    });
  }

  // The report of uploading these local files into the root, once every
  // one of them has settled.
  told_files upload(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(local + "/" + name);
    report_catcher report;
    app->on_model([names, paths, reply = report.reply()](model& m) {
      m.upload_files(0, names, paths, {}, reply);
      return true;
    });
    EXPECT_TRUE(spin_until([&] { return report.answers() > 0; }));
    EXPECT_TRUE(app->settle());
    return report.answers() > 0 ? report.told() : told_files{{"(no report)", failure_reason::refused}};
  }

  told_files download(const std::string& path) {
    report_catcher report;
    app->on_model([path, reply = report.reply()](model& m) {
      m.download_selection({}, {file_id(m, path)}, reply);
      return true;
    });
    EXPECT_TRUE(spin_until([&] { return report.answers() > 0; }));
    EXPECT_TRUE(app->settle());
    return report.answers() > 0 ? report.told() : told_files{{"(no report)", failure_reason::refused}};
  }

  local_service service;
  const unsigned long long max_file_size = std::stoull(service.value("KELVO_MAX_FILE_SIZE"));
  local_service::user user = service.create_user();
  std::string token = storage_token(service, user);
  storage_client storage{service, user};
  std::string dir = fresh_data_dir();
  std::string local = dir + "-local";
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

// A file past the store's max_file_size is refused before any of it is
// sent; the store itself answers such a PUT 413. One past the container's
// quota is sent and refused by the store. Either way a new name's row goes
// and one over an object shows that object, which the store still holds.
TEST_F(StoreAnswers, UploadsTheStoreRefusesAreNamedWithTheReasonAndRowsKeepWhatTheStoreHolds) {
  const std::string kept = storage.put("kept.txt", "the object the store holds");
  sign_in();
  const std::string large(max_file_size + 1, 'x');
  write_local(local + "/large.bin", large);
  EXPECT_EQ(store("PUT", object_url("direct.bin"), {}, large).status, 413) << "the store's own limit";

  EXPECT_EQ(upload({"large.bin"}), (told_files{{"large.bin", failure_reason::too_large}}));
  EXPECT_EQ(store("HEAD", object_url("large.bin")).status, 404);
  EXPECT_EQ(app->files().count("large.bin"), 0u);

  ASSERT_EQ(store("POST", container_url(), {{"X-Container-Meta-Quota-Bytes", "4096"}}).status / 100, 2);
  write_local(local + "/full.bin", std::string(8192, 'q'));
  write_local(local + "/kept.txt", std::string(8192, 'k'));
  EXPECT_EQ(upload({"full.bin", "kept.txt"}),
            (told_files{{"full.bin", failure_reason::over_quota}, {"kept.txt", failure_reason::over_quota}}));
  EXPECT_EQ(store("HEAD", object_url("full.bin")).status, 404);
  const auto held = store("GET", object_url("kept.txt"));
  EXPECT_EQ(held.body, "the object the store holds");
  const auto files = app->files();
  EXPECT_EQ(files.count("full.bin"), 0u);
  ASSERT_EQ(files.count("kept.txt"), 1u);
  EXPECT_EQ(files.at("kept.txt").hash, kept);
  EXPECT_EQ(files.at("kept.txt").size, held.body.size());
  ASSERT_EQ(store("POST", container_url(), {{"X-Remove-Container-Meta-Quota-Bytes", "x"}}).status / 100, 2);

  // A refusal the store words no further, and a session the store no
  // longer takes.
  rewriting_relay relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0);
  relay.answer_itself("PUT", "/refused.txt", {403, "Forbidden"});
  relay.answer_itself("PUT", "/ended.txt", {401, "Unauthorized"});
  through(relay);
  write_local(local + "/refused.txt", "no");
  write_local(local + "/ended.txt", "no");
  write_local(local + "/taken.txt", "yes");
  EXPECT_EQ(upload({"refused.txt", "ended.txt", "taken.txt"}),
            (told_files{{"refused.txt", failure_reason::refused}, {"ended.txt", failure_reason::session_ended}}));
  EXPECT_EQ(store("GET", object_url("taken.txt")).body, "yes");
  EXPECT_EQ(store("HEAD", object_url("refused.txt")).status, 404);
}

// A download names what the store said: gone from it, refused, or the
// session ended; one changed on it since it was listed is taken as it is now.
TEST_F(StoreAnswers, DownloadsNameWhatTheStoreSaid) {
  const std::string old_content(3000, 'o');
  const std::string changed_tag = storage.put("changed.txt", old_content);
  storage.put("gone.txt", "soon gone");
  storage.put("refused.txt", "refused");
  storage.put("ended.txt", "ended");
  sign_in();
  ASSERT_EQ(store("DELETE", object_url("gone.txt")).status, 204);
  EXPECT_EQ(download("gone.txt"), (told_files{{"gone.txt", failure_reason::not_on_store}}));

  // Part of the old object is on disk; the store now holds another one, so
  // the resume's If-Match fails: the part goes, and the object the store
  // holds now is taken whole and shown as it is.
  const std::string part = dir + "/cache/content/" + changed_tag + ".TXT";
  write_local(part, old_content.substr(0, 1000));
  const std::string new_content(3000, 'n');
  const std::string new_tag = storage.put("changed.txt", new_content);
  EXPECT_EQ(download("changed.txt"), told_files{});
  EXPECT_EQ(app->files().at("changed.txt").state, FileState::cached);
  EXPECT_EQ(app->files().at("changed.txt").hash, new_tag);
  EXPECT_EQ(text_of(dir + "/cache/content/" + new_tag + ".TXT"), new_content);

  rewriting_relay relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0);
  relay.answer_itself("GET", "/refused.txt", {403, "Forbidden"});
  relay.answer_itself("GET", "/ended.txt", {401, "Unauthorized"});
  through(relay);
  EXPECT_EQ(download("refused.txt"), (told_files{{"refused.txt", failure_reason::refused}}));
  EXPECT_EQ(download("ended.txt"), (told_files{{"ended.txt", failure_reason::session_ended}}));
}

// In a container that keeps versions a delete brings the previous version
// back: the row shows that version as the store serves it, and the report
// says so; a file with no older version goes.
TEST_F(StoreAnswers, ADeleteThatBringsAnOlderVersionBackShowsIt) {
  const std::string versions = "v-" + user.container;
  ASSERT_EQ(store("PUT", user.storage_url + "/" + http_client::encode(versions)).status / 100, 2);
  storage.put("only.txt", "one version");
  ASSERT_EQ(store("POST", container_url(), {{"X-Versions-Location", versions}}).status / 100, 2);
  const std::string older = storage.put("doc.txt", "the first version");
  storage.put("doc.txt", "the second, longer version");
  sign_in();
  report_catcher report;
  app->on_model([reply = report.reply()](model& m) {
    m.delete_selection({}, {file_id(m, "doc.txt"), file_id(m, "only.txt")}, reply);
    return true;
  });
  ASSERT_TRUE(spin_until([&] { return report.answers() > 0; }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(report.told(), (told_files{{"doc.txt", failure_reason::older_version_back}}));
  const auto served = store("GET", object_url("doc.txt"));
  EXPECT_EQ(served.body, "the first version");
  EXPECT_EQ(store("HEAD", object_url("only.txt")).status, 404);
  const auto files = app->files();
  ASSERT_EQ(files.count("doc.txt"), 1u);
  EXPECT_EQ(files.at("doc.txt").hash, older);
  EXPECT_EQ(files.at("doc.txt").size, served.body.size());
  EXPECT_EQ(files.at("doc.txt").state, FileState::remote);
  EXPECT_EQ(files.count("only.txt"), 0u);
}

// The store's front answers deletes 503 although the object server had
// done them (the relay passes each DELETE on, then answers so); one other
// is answered 503 without reaching the store. The store is asked about
// each, and the rows and folders follow what it holds: a folder goes when
// its marker and its last file have gone.
TEST_F(StoreAnswers, DeletesAnsweredAFaultFollowWhatTheStoreHolds) {
  for (const std::string folder : {"docs/", "other/"}) storage.put(folder, "", "application/pseudo-folder");
  for (const std::string file : {"docs/a.txt", "docs/b.txt", "other/c.txt", "stays.txt", "keep.txt"}) {
    storage.put(file, "content of " + file);
  }
  sign_in();
  const std::int32_t docs = folder_id(*app, "docs");
  const std::int32_t c = file_id(*app, "other/c.txt");
  const std::int32_t stays = file_id(*app, "stays.txt");
  rewriting_relay relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0);
  for (const std::string object : {"/docs/a.txt", "/docs/", "/other/c.txt", "/other/"}) {
    relay.answer_itself("DELETE", object, {503, "Service Unavailable", true});
  }
  relay.answer_itself("DELETE", "/stays.txt", {503, "Service Unavailable"});
  through(relay);

  report_catcher report;
  app->subject->post_delete_selection({docs}, {c, stays}, report.reply());
  ASSERT_TRUE(spin_until([&] { return report.answers() > 0; }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(report.told(), (told_files{{"stays.txt", failure_reason::refused}}));
  EXPECT_GE(relay.answered_itself().size(), 5u);
  EXPECT_EQ(storage_names(), (std::vector<std::string>{"keep.txt", "stays.txt"}));
  EXPECT_EQ(app->tree(), (std::vector<std::string>{"keep.txt", "stays.txt"}));
  EXPECT_EQ(state_of(*app, stays), FileState::remote);
}

// With the store out of reach a folder rename has every copy cut off, and
// the store cannot be asked either: no folder of the new name is shown,
// and the old one is as the store holds it.
TEST_F(StoreAnswers, AFolderRenameWithTheStoreOutOfReachShowsNoNewFolder) {
  const std::vector<std::string> held{"Renamed/", "Renamed/a.txt", "Renamed/inner/", "Renamed/inner/b.txt"};
  for (const auto& name : held) {
    storage.put(name, name.back() == '/' ? "" : "content of " + name,
                name.back() == '/' ? "application/pseudo-folder" : "text/plain");
  }
  sign_in();
  rewriting_relay relay(std::stoi(service.value("KELVO_PROXY_SERVER_PORT")), 0, 0);
  through(relay);
  relay.stop();

  report_catcher report;
  auto reply = std::make_shared<std::promise<folder_rename_result>>();
  auto result = reply->get_future();
  app->subject->post_rename_folder(
      folder_id(*app, "Renamed"), "Renamed2", [reply](folder_rename_result r) { reply->set_value(r); },
      report.reply());
  EXPECT_EQ(spin_for(result), folder_rename_result::failed);
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(report.told(),
            (told_files{{"a.txt", failure_reason::no_answer}, {"b.txt", failure_reason::no_answer}}));
  EXPECT_EQ(storage_names(), held);
  EXPECT_EQ(app->tree(), held);
  EXPECT_EQ(folder_id(*app, "Renamed2"), -1);
}

// A sign-in listing that fails is told with its cause: on a first sign-in
// nothing is shown, on a later one the view last read.
TEST_F(StoreAnswers, AFailedSignInListingIsToldWithItsCause) {
  storage.put("a.txt", "a");
  const int store_port = std::stoi(service.value("KELVO_PROXY_SERVER_PORT"));
  rewriting_relay relay(store_port, 0, 0);
  rewriting_relay identity(std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, relay.port());
  relay.answer_itself("GET", "?format=json", {500, "Internal Error"});
  const auto sign_in_told = [&](const std::string& data_dir) {
    desktop_model listed(service, data_dir, identity.through(service.tokens_url()));
    auto told = std::make_shared<std::vector<listing_failure>>();
    EXPECT_EQ(listed.sign_in(user.email, user.password, true), "");
    listed.on_model([told](model& m) {
      m.watch_sign_in_listing_failure([told](const listing_failure& why) { told->push_back(why); });
      return true;
    });
    EXPECT_TRUE(listed.settle());
    EXPECT_TRUE(spin_until([&] { return listed.on_model([told](model&) { return !told->empty(); }); },
                           std::chrono::seconds(10)));
    return listed.on_model([told](model&) { return *told; });
  };
  const auto first = sign_in_told(dir);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].why, listing_failure::cause::refused);
  EXPECT_EQ(first[0].status, 500);
  EXPECT_FALSE(first[0].saved_view);

  // Listed once whole, then failing again: the saved view is shown.
  {
    rewriting_relay plain(store_port, 0, 0);
    rewriting_relay plain_identity(std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, plain.port());
    desktop_model listed(service, dir, plain_identity.through(service.tokens_url()));
    ASSERT_EQ(listed.sign_in(user.email, user.password, true), "");
    ASSERT_TRUE(spin_until([&] { return listed.files().count("a.txt") == 1; }));
    ASSERT_TRUE(listed.settle());
  }
  const auto again = sign_in_told(dir);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].saved_view);
}

}  // namespace
}  // namespace ov::test
