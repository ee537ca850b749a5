// Transfers damaged on the way, through the model and the desktop OS layer
// against the local object store: a relay flips one byte of a body and
// passes the head as it is, with the store's entity tags as it sends them
// (bare, or quoted by a store that follows RFC 7232) or made weak, left out
// or no digest at all. Nothing damaged is ever cached or shown uploaded, and
// the same transfer over a sound link afterwards ends with the exact bytes;
// both are checked in the store itself.

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/corrupting_relay.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

std::string md5_of(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Bytes that repeat nowhere, so that a byte out of place shows.
std::string unrepeating_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (char& c : bytes) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

using tag_form = corrupting_relay::tag_form;

struct tag_case {
  const char* what;
  tag_form form;
};

const std::vector<tag_case> every_tag = {{"the store's own tags", tag_form::as_sent},
                                         {"weak tags", tag_form::weak},
                                         {"no tags", tag_form::missing},
                                         {"tags that are no digits", tag_form::not_hex}};

class DamagedTransfersE2e : public ::testing::Test {
 protected:
  // Signs in once the test's objects are in the store, and sends the
  // account's transfers through the relay from then on.
  void sign_in() {
    sign_in_listed(*app, user, root);
    app->on_model([this](model& m) {
      m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
      return true;
    });
  }

  int store_port() const {
    const std::string url = user.storage_url;
    const std::string host = "127.0.0.1:";
    return std::stoi(url.substr(url.find(host) + host.size()));
  }

  std::string cached(const std::string& md5, const std::string& extension) const {
    return dir + "/cache/content/" + md5 + "." + extension;
  }

  // Files cached now, whatever their names.
  std::size_t cache_files() const {
    const std::string folder = dir + "/cache/content";
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  // Returns once the transfer has ended one way or the other.
  FileState upload(const std::string& name, const std::string& path) {
    app->on_model([name, path](model& m) {
      m.upload_files(0, {name}, {path}, {});
      return true;
    });
    EXPECT_TRUE(spin_until(
        [&] {
          const auto files = app->files();
          const auto found = files.find(name);
          return found == files.end() || found->second.state != FileState::uploading;
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(app->settle());
    const auto files = app->files();
    const auto found = files.find(name);
    return found == files.end() ? FileState::removed : found->second.state;
  }

  FileState download(const std::string& name) {
    const std::int32_t file = file_id(*app, name);
    app->on_model([file](model& m) {
      m.download_selection({}, {file});
      return true;
    });
    EXPECT_TRUE(spin_until([&] { return state_of(*app, file) != FileState::downloading; }, std::chrono::seconds(120)));
    EXPECT_TRUE(app->settle());
    return state_of(*app, file);
  }

  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  store_reader store{service, user};
  std::string dir = fresh_data_dir();
  std::string local = dir + "-local";
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
  corrupting_relay relay{store_port()};
};

// The runs against both kinds of store are what they say they are.
TEST_F(DamagedTransfersE2e, TheStoreTagsItsObjectsAsTheServiceSays) {
  const auto put = setup_send("PUT", user.storage_url + "/" + http_client::encode(user.container) + "/tagged.txt",
                              {{"X-Auth-Token", storage_token(service, user)}}, "tagged");
  ASSERT_EQ(put.status, 201);
  const std::string digits = md5_of("tagged");
  EXPECT_EQ(put.header("ETag"), service.value("KELVO_QUOTED_ETAGS") == "1" ? "\"" + digits + "\"" : digits);
}

TEST_F(DamagedTransfersE2e, AnUploadDamagedOnTheWayIsNeverShownUploadedAndASoundOneIsExact) {
  storage.put("seed.txt", "seed");
  sign_in();
  for (const tag_case& c : every_tag) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("sent ") + std::to_string(static_cast<int>(c.form)) + ".bin";
    const std::string path = local + "/" + name;
    const std::string content = unrepeating_bytes(300000, static_cast<std::uint64_t>(c.form) + 7);
    write_local(path, content);
    relay.rewrite_tags(c.form);
    const std::size_t flipped = relay.flipped();
    relay.flip_request_byte("PUT", 123456);
    EXPECT_EQ(upload(name, path), FileState::removed) << "not shown as uploaded";
    EXPECT_GT(relay.flipped(), flipped);
    EXPECT_TRUE(spin_until([&] { return store.get(name).status == 404; }, std::chrono::seconds(30)))
        << "the damaged object does not stay in the store";
    EXPECT_EQ(cache_files(), 0u) << "nothing damaged is cached";

    relay.flip_request_byte("", 0);
    ASSERT_EQ(upload(name, path), FileState::cached);
    const auto r = store.get(name);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.body == content) << "the store holds the file";
    const auto entry = app->files().at(name);
    EXPECT_EQ(entry.hash, md5_of(content));
    EXPECT_EQ(entry.size, content.size());
    EXPECT_TRUE(text_of(cached(md5_of(content), "BIN")) == content) << "the cache copy is the file";
    fs::remove(cached(md5_of(content), "BIN"));
  }
}

TEST_F(DamagedTransfersE2e, ADownloadDamagedOnTheWayIsNeverCachedAndASoundOneIsExact) {
  struct download_case {
    const char* what;
    std::size_t size;
    tag_form form;
  };
  const std::vector<download_case> cases = {
      {"100 KiB, the store's own tags", 100 << 10, tag_form::as_sent},
      {"100 KiB, weak tags", 100 << 10, tag_form::weak},
      {"100 KiB, no tags", 100 << 10, tag_form::missing},
      {"100 KiB, tags that are no digits", 100 << 10, tag_form::not_hex},
      {"40 MiB, the store's own tags", 40 << 20, tag_form::as_sent},
      {"40 MiB, no tags", 40 << 20, tag_form::missing},
  };
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    contents.push_back(unrepeating_bytes(cases[i].size, 100 + i));
    storage.put("got " + std::to_string(i) + ".bin", contents.back(), "application/octet-stream");
  }
  sign_in();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const download_case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "got " + std::to_string(i) + ".bin";
    const std::string path = cached(md5_of(contents[i]), "BIN");
    relay.rewrite_tags(c.form);
    const std::size_t flipped = relay.flipped();
    relay.flip_reply_byte("GET", c.size / 2 + 3);
    EXPECT_EQ(download(name), FileState::remote);
    EXPECT_GT(relay.flipped(), flipped);
    EXPECT_FALSE(fs::exists(path)) << "no damaged file is kept, nor left to be resumed";

    // Asked again over the same link: refused again, never taken from what
    // the first attempt left.
    EXPECT_EQ(download(name), FileState::remote);
    EXPECT_FALSE(fs::exists(path));

    relay.flip_reply_byte("", 0);
    ASSERT_EQ(download(name), FileState::cached);
    EXPECT_TRUE(text_of(path) == contents[i]) << "the exact bytes";
  }
}

// A part on disk that is not the object's first bytes: resumed over a sound
// link, the file that results is refused and removed, and the download after
// that starts afresh and ends with the object.
TEST_F(DamagedTransfersE2e, AResumeOverAWrongPartIsNeverCachedAndTheNextDownloadIsExact) {
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < every_tag.size(); ++i) {
    contents.push_back(unrepeating_bytes(3 << 20, 200 + i));
    storage.put("part " + std::to_string(i) + ".bin", contents.back(), "application/octet-stream");
  }
  sign_in();
  for (std::size_t i = 0; i < every_tag.size(); ++i) {
    SCOPED_TRACE(every_tag[i].what);
    const std::string name = "part " + std::to_string(i) + ".bin";
    const std::string path = cached(md5_of(contents[i]), "BIN");
    std::string part = contents[i].substr(0, 1 << 20);
    part[400000] ^= 1;
    write_local(path, part);
    relay.rewrite_tags(every_tag[i].form);
    EXPECT_EQ(download(name), FileState::remote);
    EXPECT_FALSE(fs::exists(path)) << "the wrong file is removed";
    ASSERT_EQ(download(name), FileState::cached);
    EXPECT_TRUE(text_of(path) == contents[i]) << "the exact bytes";
  }
}

}  // namespace
}  // namespace ov::test
