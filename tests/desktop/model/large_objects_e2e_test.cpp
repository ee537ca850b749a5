// Large objects as other clients make them (segments, then a manifest),
// against the local object store over the desktop OS layer: the size shown,
// downloads whole and resumed, deletes and renames, each checked on the
// store itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "relay_proxy.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

// A static or dynamic object made from the fixture's content of 1212345 bytes therefore has four
// segments: three of 400000 bytes and a last one of 12345.
constexpr std::size_t segment_size = 400000;

// The helpers talk to the store directly with the user's token, while the client under test runs
// in app, so what the client shows can be held against what the store has. Objects are made before
// sign_in, whose listing then finds them. The members depend on their order: service comes before
// the user, the token and the URLs built from it, and dir before app, which also means that app is
// destroyed before the service it talks to.
class LargeObjectsE2e : public ::testing::Test {
 protected:
  local_service service;
  local_service::user user = service.create_user();
  std::string token = storage_token(service, user);
  std::string segments = user.container + "_segments";
  std::string segments_url = user.storage_url + "/" + http_client::encode(segments);
  std::string container_url = user.storage_url + "/" + http_client::encode(user.container);

  http_client::reply send(const std::string& method, const std::string& url, std::vector<Header> headers = {},
                          const std::string& body = {}) {
    headers.insert(headers.begin(), {"X-Auth-Token", token});
    return setup_send(method, url, headers, body);
  }

  // Segments under "<name>/<i>" in the segment container, as the swift
  // command line puts them; their paths and MD5s.
  std::vector<std::pair<std::string, std::string>> put_segments(const std::string& name, const std::string& content,
                                                                std::size_t each = segment_size) {
    // Swift answers this PUT with 201 for a new container and 202 for one that exists, so the
    // check is on the class of the status, and a test may call this once per object.
    EXPECT_EQ(send("PUT", segments_url).status / 100, 2);
    std::vector<std::pair<std::string, std::string>> out;
    // The last piece may be shorter, as substr stops at the end of the content; empty content puts
    // no segment at all.
    for (std::size_t at = 0, i = 0; at < content.size(); at += each, ++i) {
      char index[16];
      // The store joins a dynamic object's segments in the order of their names. The zero padding
      // makes that the numeric order: without it "10" would sort before "2".
      std::snprintf(index, sizeof index, "%08zu", i);
      const std::string object = name + "/" + index;
      const auto r = send("PUT", segments_url + "/" + http_client::encode(object), {}, content.substr(at, each));
      EXPECT_EQ(r.status, 201) << r.error << r.body;
      out.emplace_back(object, r.etag_md5());
    }
    return out;
  }

  // Puts the segments first, because the store checks the path, MD5 and size of each manifest
  // entry against what it holds and refuses a manifest that does not match.
  void make_static(const std::string& name, const std::string& content) {
    std::string manifest = "[";
    std::size_t at = 0;
    for (const auto& [object, md5] : put_segments(name, content)) {
      // A length of 1 is the opening bracket alone, so the first entry gets no comma before it.
      if (manifest.size() > 1) manifest += ",";
      // Recomputes the piece sizes that put_segments cut with its default size. For the fourth
      // segment, at is 1200000 and 12345 bytes are left, so the minimum is 12345.
      const std::size_t size = std::min(segment_size, content.size() - at);
      at += size;
      manifest += R"({"path":"/)" + segments + "/" + object + R"(","etag":")" + md5 + R"(","size_bytes":)" +
                  std::to_string(size) + "}";
    }
    manifest += "]";
    // The query is appended after the name is encoded, or its question mark would become part of
    // the name. Without it the store would keep the JSON as an ordinary object's content.
    const auto r = send("PUT", container_url + "/" + http_client::encode(name) + "?multipart-manifest=put", {},
                        manifest);
    ASSERT_EQ(r.status, 201) << r.error << r.body;
  }

  // The object itself is empty and its header names the container and prefix to join. The closing
  // slash of the prefix keeps out segments of a longer name, such as "dlo.bin2/00000000" for
  // "dlo.bin".
  void make_dynamic(const std::string& name, const std::string& content, std::size_t each = segment_size) {
    put_segments(name, content, each);
    const auto r = send("PUT", container_url + "/" + http_client::encode(name),
                        {{"X-Object-Manifest", segments + "/" + name + "/"}, {"Content-Length", "0"}});
    ASSERT_EQ(r.status, 201) << r.error << r.body;
  }

  // A plain listing ends each name with a newline, so the newlines count the segments, and an
  // empty listing gives 0.
  std::size_t segments_left(const std::string& name) {
    const auto r = send("GET", segments_url + "?format=plain&prefix=" + http_client::encode(name + "/"));
    std::size_t lines = 0;
    for (const char c : r.body) lines += c == '\n';
    return lines;
  }

  std::string cached(const std::string& name, const std::string& extension) {
    return dir + "/cache/content/" + app->files()[name].hash + "." + extension;
  }

  // Waits for the model's answer; none in time counts as failed. The callback shares ownership of
  // the promise, so an answer that comes after the wait has given up still has a valid place to
  // go.
  file_rename_result rename(const std::string& from, const std::string& to) {
    auto result = std::make_shared<std::promise<file_rename_result>>();
    auto future = result->get_future();
    app->on_model([from, to, result](model& m) {
      m.rename_file(m.catalogue->find_listed_file(from), to, [result](file_rename_result r) { result->set_value(r); });
      return true;
    });
    return spin_for(future).value_or(file_rename_result::failed);
  }

  // Returns once the model has taken the request, not when the bytes are there: callers wait for
  // the file's state themselves.
  void download(std::vector<std::int32_t> files) {
    app->on_model([files](model& m) {
      m.download_selection({}, files);
      return true;
    });
  }

  int store_port() const {
    const std::string host = "127.0.0.1:";
    // stoi stops at the first character that is not a digit, so the path after the port does no
    // harm.
    return std::stoi(user.storage_url.substr(user.storage_url.find(host) + host.size()));
  }

  // Signs in and waits until the HEADs have told the dynamic one's size.
  void sign_in(const std::string& dynamic_name = {}, std::uint64_t size = 0) {
    sign_in_listed(*app, user, root);
    // A listing gives a dynamic object the length of its empty manifest, 0. Waiting for the real
    // size makes sure that its HEAD has been answered before a test acts on the row.
    if (!dynamic_name.empty()) {
      ASSERT_TRUE(spin_until([&] { return app->files()[dynamic_name].size == size; }));
    }
    ASSERT_TRUE(app->settle());
  }

  std::string dir = fresh_data_dir();
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
  const std::string content = pattern(3 * segment_size + 12345, 7);
};

// Checks the helpers and the local store with no client signed in, so that a failure in the tests
// below can be told from a fault in their setup.
TEST_F(LargeObjectsE2e, TheLocalServiceServesBothKinds) {
  make_static("big.iso", content);
  make_dynamic("dlo.bin", content);
  for (const char* name : {"big.iso", "dlo.bin"}) {
    const auto r = send("GET", container_url + "/" + name);
    EXPECT_EQ(r.status, 200) << name;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over a megabyte
    // each, on a mismatch.
    EXPECT_TRUE(r.body == content) << name;
  }
}

TEST_F(LargeObjectsE2e, BothKindsShowTheirSizeAndDownloadWholeAndExact) {
  make_static("big.iso", content);
  make_dynamic("dlo.bin", content);
  // A truly empty file is listed with size 0 just like a dynamic manifest, so it shows that the
  // client tells the two apart.
  storage_client(service, user).put("empty.txt", "");
  sign_in("dlo.bin", content.size());
  auto files = app->files();
  EXPECT_EQ(files["big.iso"].size, content.size());
  EXPECT_EQ(files["dlo.bin"].size, content.size());
  EXPECT_EQ(files["empty.txt"].size, 0u);

  download({file_id(*app, "big.iso"), file_id(*app, "dlo.bin"), file_id(*app, "empty.txt")});
  ASSERT_TRUE(spin_until([&] {
    auto now = app->files();
    return now["big.iso"].state == FileState::cached && now["dlo.bin"].state == FileState::cached;
  }));
  EXPECT_TRUE(text_of(cached("big.iso", "ISO")) == content);
  EXPECT_TRUE(text_of(cached("dlo.bin", "BIN")) == content);
  EXPECT_EQ(app->files()["empty.txt"].state, FileState::remote) << "nothing to fetch";
  EXPECT_FALSE(fs::exists(cached("big.iso", "ISO") + ".etag"));
}

TEST_F(LargeObjectsE2e, AStaticOnesDownloadCutMidwayResumesToItsEnd) {
  make_static("big.iso", content);
  sign_in();
  const std::int32_t big = file_id(*app, "big.iso");
  relay_proxy relay(store_port());
  // The relay comes in after sign-in, so the listing does not pass through it and the request
  // heads counted below belong to the downloads.
  app->on_model([&relay](model& m) {
    m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
    return true;
  });
  // This is 404115 bytes, so the cut falls 4115 bytes into the second segment: the resume has to
  // start inside a segment, not at the edge of one.
  const std::size_t part = content.size() / 3;
  relay.next_reply(relay_proxy::mode::cut, part);
  download({big});
  ASSERT_TRUE(spin_until([&] { return state_of(*app, big) == FileState::remote; }));
  ASSERT_TRUE(app->settle());
  // The part received stays under the final cache name, and its length is where the next request
  // starts.
  EXPECT_EQ(fs::file_size(cached("big.iso", "ISO")), part);

  download({big});
  ASSERT_TRUE(spin_until([&] { return state_of(*app, big) == FileState::cached; }));
  EXPECT_TRUE(text_of(cached("big.iso", "ISO")) == content) << "the exact bytes, none twice";
  const auto heads = relay.request_heads();
  // One request was cut and one fetched the rest; a third would mean a retry or a fresh start.
  ASSERT_EQ(heads.size(), 2u);
  // Taken from the store as sent, since a static object's tag is not the MD5 of its content.
  // If-Match makes the store refuse the rest if the object has changed, so parts of two versions
  // are never joined.
  const std::string tag = send("HEAD", container_url + "/big.iso").header("Etag");
  EXPECT_NE(heads[1].find("Range: bytes=" + std::to_string(part) + "-\r\n"), std::string::npos) << heads[1];
  EXPECT_NE(heads[1].find("If-Match: " + tag + "\r\n"), std::string::npos) << heads[1];
}

TEST_F(LargeObjectsE2e, ADeleteOfEitherKindLeavesNoSegment) {
  make_static("big.iso", content);
  make_dynamic("docs/dlo.bin", content);
  sign_in("docs/dlo.bin", content.size());
  // Without these counts, the zeros after the deletes could also come from segments that were
  // never there.
  ASSERT_EQ(segments_left("big.iso"), 4u);
  ASSERT_EQ(segments_left("docs/dlo.bin"), 4u);
  app->on_model([](model& m) {
    m.delete_selection({}, {m.catalogue->find_listed_file("big.iso")});
    return true;
  });
  const std::int32_t docs = folder_id(*app, "docs");
  // The dynamic object goes through its folder and the static one as a chosen file, so both ways
  // into delete_selection are covered. One settle waits for both.
  app->on_model([docs](model& m) {
    m.delete_selection({docs}, {});
    return true;
  });
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(send("HEAD", container_url + "/big.iso").status, 404);
  EXPECT_EQ(send("HEAD", container_url + "/docs/dlo.bin").status, 404);
  EXPECT_EQ(segments_left("big.iso"), 0u);
  EXPECT_EQ(segments_left("docs/dlo.bin"), 0u);
}

TEST_F(LargeObjectsE2e, ARenameKeepsEitherKindWholeWithoutCopyingItsBytes) {
  make_static("big.iso", content);
  make_dynamic("dlo.bin", content);
  sign_in("dlo.bin", content.size());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"big.iso", "renamed.iso"},
                                 std::pair<std::string, std::string>{"dlo.bin", "renamed.bin"}}) {
    auto result = std::make_shared<std::promise<file_rename_result>>();
    auto future = result->get_future();
    // The init-captures copy the two names, as C++17 does not let a lambda capture structured
    // bindings directly.
    app->on_model([from = from, to = to, result](model& m) {
      m.rename_file(m.catalogue->find_listed_file(from), to, [result](file_rename_result r) { result->set_value(r); });
      return true;
    });
    EXPECT_EQ(spin_for(future), file_rename_result::ok) << from;
  }
  ASSERT_TRUE(app->settle());
  // With this query the store returns the manifest rather than the joined bytes. It still names
  // segments under the old name, which shows that the rename moved the manifest alone.
  const auto slo = send("GET", container_url + "/renamed.iso?multipart-manifest=get");
  EXPECT_NE(slo.body.find(segments + "/big.iso/00000000"), std::string::npos) << "still the manifest: " << slo.body;
  const auto dlo = send("HEAD", container_url + "/renamed.bin");
  EXPECT_EQ(dlo.header("X-Object-Manifest"), segments + "/dlo.bin/");
  for (const char* name : {"renamed.iso", "renamed.bin"}) {
    const auto r = send("GET", container_url + "/" + name);
    EXPECT_TRUE(r.status == 200 && r.body == content) << name;
  }
  EXPECT_EQ(send("HEAD", container_url + "/big.iso").status, 404);
  EXPECT_EQ(send("HEAD", container_url + "/dlo.bin").status, 404);
  EXPECT_EQ(segments_left("big.iso"), 4u);
  EXPECT_EQ(segments_left("dlo.bin"), 4u);
  auto files = app->files();
  EXPECT_EQ(files["renamed.iso"].size, content.size());
  EXPECT_EQ(files["renamed.bin"].size, content.size());
  EXPECT_EQ(files.count("big.iso"), 0u);
}

// Dynamic large objects exist for files past the store's object limit, and
// so past the client's in-memory reply bound (64 MiB): the HEAD's length of
// one of two 40 MiB segments is a fact about it, not a body.
TEST_F(LargeObjectsE2e, ADynamicOnePastTheReplyBoundShowsItsSizeDownloadsRenamesAndDeletesWhole) {
  // Two of these make 83886080 bytes, past the bound of 67108864, while a single segment stays
  // under it.
  constexpr std::size_t each = 40u << 20;
  const std::string whole = pattern(2 * each, 11);
  make_dynamic("huge.bin", whole, each);
  sign_in("huge.bin", whole.size());

  download({file_id(*app, "huge.bin")});
  // 80 MiB may take longer than the default wait allows.
  ASSERT_TRUE(
      spin_until([&] { return app->files()["huge.bin"].state == FileState::cached; }, std::chrono::seconds(300)));
  EXPECT_TRUE(text_of(cached("huge.bin", "BIN")) == whole) << "the exact bytes";

  ASSERT_EQ(rename("huge.bin", "moved.bin"), file_rename_result::ok);
  ASSERT_TRUE(app->settle());
  const auto moved = send("HEAD", container_url + "/moved.bin");
  EXPECT_EQ(moved.header("X-Object-Manifest"), segments + "/huge.bin/") << "moved as its manifest";
  EXPECT_EQ(moved.header("Content-Length"), std::to_string(whole.size()));
  EXPECT_EQ(send("HEAD", container_url + "/huge.bin").status, 404);
  EXPECT_EQ(segments_left("huge.bin"), 2u);
  EXPECT_EQ(app->files()["moved.bin"].size, whole.size());

  app->on_model([](model& m) {
    m.delete_selection({}, {m.catalogue->find_listed_file("moved.bin")});
    return true;
  });
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(send("HEAD", container_url + "/moved.bin").status, 404);
  // Counted under the old name, where the segments stayed after the rename: the delete has to
  // follow the manifest's prefix, not the name of the row.
  EXPECT_EQ(segments_left("huge.bin"), 0u);
  EXPECT_EQ(app->files().count("moved.bin"), 0u);
}

}  // namespace
}  // namespace ov::test
