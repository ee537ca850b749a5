// Files the store lists as empty, dynamic large objects among them, across
// starts of the application over the same data and against HEADs that are
// held or refused, on the local object store through a relay that counts
// and holds requests. What the client did is checked on the store itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/text/percent_encode.h"
#include "support/rewriting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

constexpr std::size_t segment_size = 400000;

class EmptyFilesE2e : public ::testing::Test {
 public:
  void SetUp() override {
    const int store_port = std::stoi(service.value("KELVO_PROXY_SERVER_PORT"));
    store = std::make_unique<rewriting_relay>(store_port, 0, 0);
    identity =
        std::make_unique<rewriting_relay>(std::stoi(service.value("KELVO_IDENTITY_PORT")), store_port, store->port());
  }

  http_client::reply send(const std::string& method, const std::string& url, std::vector<Header> headers = {},
                          const std::string& body = {}) {
    headers.insert(headers.begin(), {"X-Auth-Token", token});
    return setup_send(method, url, headers, body);
  }

  std::string object_url(const std::string& name) const { return container_url + "/" + http_client::encode(name); }

  // Segments under "<name>/<i>" in the segment container, as the swift
  // command line puts them, then the manifest naming them.
  void make_dynamic(const std::string& name, const std::string& content) {
    ASSERT_EQ(send("PUT", segments_url).status / 100, 2);
    for (std::size_t at = 0, i = 0; at < content.size(); at += segment_size, ++i) {
      char index[16];
      std::snprintf(index, sizeof index, "%08zu", i);
      const auto r = send("PUT", segments_url + "/" + http_client::encode(name + "/" + index), {},
                          content.substr(at, segment_size));
      ASSERT_EQ(r.status, 201) << r.error << r.body;
    }
    put_manifest(name);
  }

  void put_manifest(const std::string& name) {
    const auto r =
        send("PUT", object_url(name), {{"X-Object-Manifest", segments + "/" + name + "/"}, {"Content-Length", "0"}});
    ASSERT_EQ(r.status, 201) << r.error << r.body;
  }

  // The application started over the data folder, signed in through the
  // relays, with a listener on the root.
  std::unique_ptr<desktop_model> start_app() {
    root = std::make_shared<transfer_listener>();
    auto app = std::make_unique<desktop_model>(service, dir, identity->through(service.tokens_url()));
    EXPECT_EQ(app->sign_in(user.email, user.password, true, root), "");
    EXPECT_TRUE(spin_until([&] { return root->listings() > 0; }));
    return app;
  }

  // Once nothing runs and the catalogue is written, the application quits,
  // as closing its window does.
  static void quit(std::unique_ptr<desktop_model>& app) {
    ASSERT_TRUE(app->settle());
    ASSERT_TRUE(spin_until([&] {
      return app->on_model(
          [](model& m) { return !m.saving && (!m.catalogue || m.saved_change_count == m.catalogue->change_count()); });
    }));
    app.reset();
  }

  // The objects asked with HEAD that reached the store since request
  // `from`, by name (the container's own HEAD asks about no file).
  std::vector<std::string> object_heads(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto lines = store->requests();
    for (std::size_t i = from; i < lines.size(); ++i) {
      // "HEAD /v1/<account>/<container>/<object> HTTP/1.1"
      const std::string& line = lines[i];
      if (line.rfind("HEAD /v1/", 0) != 0) continue;
      const std::string target = line.substr(9, line.rfind(' ') - 9);
      const auto account_end = target.find('/');
      const auto container_end = account_end == std::string::npos ? account_end : target.find('/', account_end + 1);
      if (container_end == std::string::npos) continue;
      out.push_back(percent_decode(target.substr(container_end + 1)));
    }
    return out;
  }

  // Whether a GET of the object reached the store since request `from`.
  bool fetched(const std::string& name, std::size_t from) const {
    const auto lines = store->requests();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("GET /v1/", 0) == 0 &&
          lines[i].find("/" + http_client::encode(name) + " ") != std::string::npos)
        return true;
    }
    return false;
  }

  std::string cached_copy(desktop_model& app, const std::string& name, const std::string& extension) {
    return dir + "/cache/content/" + app.files()[name].hash + "." + extension;
  }

  // Downloads the files; the report, when it comes, goes to `told`.
  void download(desktop_model& app, const std::vector<std::string>& names,
                std::shared_ptr<std::promise<action_report>> told = nullptr) {
    std::vector<std::int32_t> ids;
    for (const auto& name : names) ids.push_back(file_id(app, name));
    app.on_model([ids, told](model& m) {
      m.download_selection({}, ids, [told](const action_report& r) {
        if (told) told->set_value(r);
      });
      return true;
    });
  }

  local_service service;
  local_service::user user = service.create_user();
  std::string token = storage_token(service, user);
  std::string segments = user.container + "_segments";
  std::string segments_url = user.storage_url + "/" + http_client::encode(segments);
  std::string container_url = user.storage_url + "/" + http_client::encode(user.container);
  std::unique_ptr<rewriting_relay> store;
  std::unique_ptr<rewriting_relay> identity;
  std::string dir = fresh_data_dir();
  std::shared_ptr<transfer_listener> root;
  const std::string content = pattern(3 * segment_size + 12345, 11);
};

// Downloaded once, a dynamic large object is shown cached at every later
// start for as long as its copy is what the store serves, before its HEAD
// answers (if one is sent at all) and after, as a plain file is.
TEST_F(EmptyFilesE2e, ADownloadedDynamicObjectStaysCachedAtTheNextStartWhileItsCopyMatches) {
  struct between {
    const char* what;
    // What another client does between the two starts.
    std::function<void(EmptyFilesE2e&)> change;
    std::size_t heads;
    bool still_cached;
  };
  const std::vector<between> cases = {
      {"nothing", [](EmptyFilesE2e&) {}, 0, true},
      {"its manifest put again over the same segments", [](EmptyFilesE2e& t) { t.put_manifest("docs/big.bin"); }, 1,
       true},
      {"new segments under it",
       [](EmptyFilesE2e& t) {
         t.send("DELETE", t.segments_url + "/" + http_client::encode("docs/big.bin/00000003"));
         t.put_manifest("docs/big.bin");
       },
       1, false},
  };
  storage_client(service, user).put("notes.txt", "plain notes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir = fresh_data_dir() + "-" + std::to_string(&c - cases.data());
    make_dynamic("docs/big.bin", content);
    auto app = start_app();
    ASSERT_TRUE(spin_until([&] { return app->files()["docs/big.bin"].size == content.size(); }));
    download(*app, {"notes.txt", "docs/big.bin"});
    ASSERT_TRUE(spin_until([&] {
      auto now = app->files();
      return now["notes.txt"].state == FileState::cached && now["docs/big.bin"].state == FileState::cached;
    }));
    quit(app);

    c.change(*this);
    const std::size_t before = store->requests().size();
    store->hold_verb("HEAD", 0);
    app = start_app();
    auto shown = app->files();
    EXPECT_EQ(shown["notes.txt"].state, FileState::cached);
    EXPECT_EQ(shown["docs/big.bin"].state, FileState::cached) << "before any HEAD answers";
    EXPECT_EQ(shown["docs/big.bin"].size, content.size());
    store->hold_verb("", 0);
    ASSERT_TRUE(app->settle());
    EXPECT_EQ(object_heads(before).size(), c.heads);

    const auto served = send("GET", object_url("docs/big.bin"));
    ASSERT_EQ(served.status, 200);
    shown = app->files();
    EXPECT_EQ(shown["notes.txt"].state, FileState::cached);
    EXPECT_EQ(shown["docs/big.bin"].size, served.body.size());
    EXPECT_EQ(shown["docs/big.bin"].hash, served.etag_md5());
    if (c.still_cached) {
      EXPECT_EQ(shown["docs/big.bin"].state, FileState::cached);
      EXPECT_TRUE(text_of(cached_copy(*app, "docs/big.bin", "BIN")) == served.body) << "the copy is what is served";
    } else {
      EXPECT_EQ(shown["docs/big.bin"].state, FileState::remote) << "the copy is of the segments before";
    }
    quit(app);
  }
}

// A download asked for while the object's HEAD has not answered yet asks
// the store first, and then fetches the whole object, or tells why not.
TEST_F(EmptyFilesE2e, ADownloadRightAfterSignInWhileTheHeadIsHeldArrivesWholeOrIsToldWhyNot) {
  struct head_answer {
    const char* what;
    // The relay's own answer to every HEAD of the object; none: the store's.
    std::optional<rewriting_relay::own_answer> answer;
    std::vector<failure_reason> told;
  };
  const std::vector<head_answer> cases = {
      {"the store answers in the end", std::nullopt, {}},
      {"the store refuses", rewriting_relay::own_answer{503, "busy"}, {failure_reason::refused}},
      {"the connection breaks", rewriting_relay::own_answer{0, ""}, {failure_reason::no_answer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "big" + std::to_string(&c - cases.data()) + ".bin";
    make_dynamic(name, content);
    dir = fresh_data_dir() + "-" + std::to_string(&c - cases.data());
    if (c.answer) store->answer_itself("HEAD", "/" + name, *c.answer);
    const std::size_t before = store->requests().size();
    store->hold_verb("HEAD", 0);
    auto app = start_app();
    EXPECT_EQ(app->files()[name].size, 0u) << "not asked yet";
    auto told = std::make_shared<std::promise<action_report>>();
    auto report = told->get_future();
    download(*app, {name}, told);
    // The queue's HEAD and the download's own; the objects of the cases
    // before are asked too, as this sign-in's listing names them.
    ASSERT_TRUE(spin_until([&] {
      const auto heads = object_heads(before);
      return std::count(heads.begin(), heads.end(), name) == 2;
    }));
    store->hold_verb("", 0);
    const auto got = spin_for(report);
    ASSERT_TRUE(got);
    ASSERT_TRUE(app->settle());
    std::vector<failure_reason> reasons;
    for (const auto& f : got->failed) {
      EXPECT_EQ(f.name, name);
      reasons.push_back(f.reason);
    }
    EXPECT_EQ(reasons, c.told);
    const auto served = send("GET", object_url(name));
    ASSERT_EQ(served.status, 200);
    ASSERT_TRUE(served.body == content);
    const auto shown = app->files()[name];
    if (c.told.empty()) {
      EXPECT_EQ(shown.state, FileState::cached);
      EXPECT_EQ(shown.hash, served.etag_md5());
      EXPECT_TRUE(text_of(cached_copy(*app, name, "BIN")) == served.body) << "whole and exact";
    } else {
      EXPECT_EQ(shown.state, FileState::remote);
      EXPECT_FALSE(fetched(name, before));
    }
    quit(app);
  }
}

// Each empty file is asked once; a later start over the same account asks
// again only what has been put since.
TEST_F(EmptyFilesE2e, ASecondStartOverManyUnchangedEmptyFilesSendsNoHeadForThem) {
  constexpr int files = 1000;
  std::vector<std::pair<std::string, std::string>> objects;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "empty/%05d.txt", i);
    objects.emplace_back(name, "");
  }
  storage_client storage(service, user);
  storage.put_many(objects);
  ASSERT_EQ(store_reader(service, user).names().size(), static_cast<std::size_t>(files));

  auto app = start_app();
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(object_heads().size(), static_cast<std::size_t>(files));
  quit(app);

  std::size_t before = store->requests().size();
  app = start_app();
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(object_heads(before), std::vector<std::string>{});
  quit(app);

  storage.put("empty/00007.txt", "");
  before = store->requests().size();
  app = start_app();
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(object_heads(before), std::vector<std::string>{"empty/00007.txt"});
  const auto shown = app->files();
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(files));
  for (const auto& [path, file] : shown) {
    ASSERT_EQ(file.size, 0u) << path;
    ASSERT_EQ(file.state, FileState::remote) << path;
  }
  quit(app);
}

}  // namespace
}  // namespace ov::test
