// Downloads against the local object store over the desktop OS layer: what
// ends in cache/content, under which name, after whole, resumed, changed and
// cancelled transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/model/cache_names.h"
#include "relay_proxy.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

// Drives downloads through a whole model and judges them by the files in cache/content, the
// catalogue's states and the requests a relay recorded. A test puts objects into the store, signs
// in so that the catalogue lists them, and looks up ids by path. Where a transfer has to break or
// pause, it then routes the session through a relay and arms the next reply before asking for the
// download. Tests wait for a state first and call settle before they look at what must no longer
// change. The entity tag returned by the store client names the expected cache file.
class DownloadsE2e : public ::testing::Test {
 protected:
  std::string cached(const std::string& etag, const std::string& extension) const {
    return dir + "/cache/content/" + etag + "." + extension;
  }

  // Returns once the selection is marked and its transfers asked for.
  void download(std::vector<std::int32_t> folders, std::vector<std::int32_t> files) {
    app->on_model([folders, files](model& m) {
      m.download_selection(folders, files);
      return true;
    });
  }

  // From now on the account's transfers go through the relay.
  void through(relay_proxy& relay) {
    // The session is changed in place, so this comes after sign-in, when there is one. Requests
    // made before it are not in the relay's list of heads.
    app->on_model([&relay](model& m) {
      m.storage_session->storage_url = relay.through(m.storage_session->storage_url);
      return true;
    });
  }

  int store_port() const {
    const std::string url = user.storage_url;
    const std::string host = "127.0.0.1:";
    return std::stoi(url.substr(url.find(host) + host.size()));
  }

  // Counts the heads that contain the text, not its occurrences: a head that has it twice counts
  // once.
  static std::size_t count_with(const std::vector<std::string>& heads, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        heads.begin(), heads.end(), [&](const std::string& h) { return h.find(part) != std::string::npos; }));
  }

  // True once the model has called back, false if no answer comes in time. The promise is shared
  // with the callback, so it is still there if the answer arrives after the wait has ended. The
  // number the model passes is dropped.
  bool cancel_all() {
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    app->subject->post([done](model& m) { m.cancel_all_tasks([done](unsigned long long) { done->set_value(true); }); });
    return spin_for(future).value_or(false);
  }

  // Initializers run in declaration order: the user comes from the service, and the client and the
  // model need what stands above them. Reordering these members would use some before they are
  // built.
  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  std::string dir = fresh_data_dir();
  std::unique_ptr<desktop_model> app = std::make_unique<desktop_model>(service, dir);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

TEST_F(DownloadsE2e, ASelectionOfFilesAndAFolderEndsCachedWithTheirBytes) {
  const std::string notes = "some notes";
  const std::string photo = pattern(300000, 1);
  const std::string deep = "deep inside";
  const std::string notes_tag = storage.put("notes.txt", notes);
  const std::string photo_tag = storage.put("trip 2020/beach #1.jpg", photo, "image/jpeg");
  const std::string deep_tag = storage.put("trip 2020/more/README", deep);
  const std::string left_tag = storage.put("left alone.txt", "not selected");
  sign_in_listed(*app, user, root);

  download({folder_id(*app, "trip 2020")}, {file_id(*app, "notes.txt")});
  ASSERT_TRUE(spin_until([&] {
    auto files = app->files();
    return files["notes.txt"].state == FileState::cached &&
           files["trip 2020/beach #1.jpg"].state == FileState::cached &&
           files["trip 2020/more/README"].state == FileState::cached;
  }));
  EXPECT_EQ(text_of(cached(notes_tag, "TXT")), notes);
  // The extension in a cache name is upper case: "beach #1.jpg" is kept as the tag followed by
  // ".JPG".
  EXPECT_EQ(text_of(cached(photo_tag, "JPG")), photo);
  // A name without an extension still gets the dot, so README is kept as the tag followed by "."
  // alone.
  EXPECT_EQ(text_of(cached(deep_tag, "")), deep);
  EXPECT_EQ(app->files()["left alone.txt"].state, FileState::remote);
  EXPECT_FALSE(fs::exists(cached(left_tag, "TXT")));
  ASSERT_TRUE(app->settle());

  // The next sign-in finds them cached in the saved catalogue.
  app = std::make_unique<desktop_model>(service, dir);
  auto again = std::make_shared<transfer_listener>();
  sign_in_listed(*app, user, again);
  // Nothing is downloaded in this second session, so the state has to come from the data directory
  // both models share.
  EXPECT_EQ(app->files()["notes.txt"].state, FileState::cached);
}

TEST_F(DownloadsE2e, AConnectionCutMidwayResumesWhereItStoppedAndEndsWithTheObject) {
  const std::string content = pattern(4 << 20, 2);
  const std::string tag = storage.put("big.bin", content, "application/octet-stream");
  sign_in_listed(*app, user, root);
  const std::int32_t big = file_id(*app, "big.bin");
  relay_proxy relay(store_port());
  through(relay);

  // 4194304 / 3 gives 1398101, so the second request has to ask for "bytes=1398101-". A length
  // that is no power of two does not fall on a usual buffer boundary.
  const std::size_t third = content.size() / 3;
  relay.next_reply(relay_proxy::mode::cut, third);
  download({}, {big});
  ASSERT_TRUE(spin_until([&] { return state_of(*app, big) == FileState::remote; }));
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(fs::file_size(cached(tag, "BIN")), third);

  download({}, {big});
  ASSERT_TRUE(spin_until([&] { return state_of(*app, big) == FileState::cached; }));
  EXPECT_TRUE(text_of(cached(tag, "BIN")) == content) << "the exact bytes, none twice";
  const auto heads = relay.request_heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(count_with({heads[0]}, "Range:"), 0u);
  // The line end in the searched text pins the range as open-ended and the offset as complete; a
  // longer number or an end position would not match.
  EXPECT_EQ(count_with({heads[1]}, "Range: bytes=" + std::to_string(third) + "-\r\n"), 1u) << heads[1];
  // On the tag the first reply gave, as the store wrote it: bare, or quoted.
  const auto at = heads[1].find("If-Match: ");
  ASSERT_NE(at, std::string::npos) << heads[1];
  // "If-Match: " is 10 characters long, so the value starts at at + 10 and runs up to the end of
  // that header line.
  const std::string condition = heads[1].substr(at + 10, heads[1].find("\r\n", at) - at - 10);
  EXPECT_EQ(etag_digits(condition), tag) << heads[1];
}

TEST_F(DownloadsE2e, CancelAllMidwayThenDownloadingAgainEndsWithTheExactBytes) {
  const std::string content = pattern(4 << 20, 3);
  const std::string tag = storage.put("video.mov", content, "video/quicktime");
  sign_in_listed(*app, user, root);
  const std::int32_t video = file_id(*app, "video.mov");
  relay_proxy relay(store_port());
  through(relay);

  const std::size_t part = 1 << 20;
  relay.next_reply(relay_proxy::mode::hold, part);
  download({}, {video});
  const std::string path = cached(tag, "MOV");
  // Both conditions matter: the relay may hold before the client has written all it received.
  // Cancelling only at the full 1048576 bytes makes the offset of the later resume predictable.
  ASSERT_TRUE(spin_until([&] { return relay.holding() && fs::exists(path) && fs::file_size(path) == part; }));
  EXPECT_EQ(state_of(*app, video), FileState::downloading);
  ASSERT_TRUE(cancel_all());
  EXPECT_EQ(state_of(*app, video), FileState::remote) << "at once, not only when the transfer reports";
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(state_of(*app, video), FileState::remote);
  // Cancelling keeps the part on disk; its length is where the next request starts.
  EXPECT_EQ(fs::file_size(path), part);

  download({}, {video});
  ASSERT_TRUE(spin_until([&] { return state_of(*app, video) == FileState::cached; }));
  EXPECT_TRUE(text_of(path) == content);
  // The list holds the heads of both downloads, so a count of one means that the first asked for
  // no such range and the second did.
  EXPECT_EQ(count_with(relay.request_heads(), "Range: bytes=" + std::to_string(part) + "-\r\n"), 1u);
}

TEST_F(DownloadsE2e, AnObjectChangedSinceTheListingEndsUnderItsNewHash) {
  const std::string old_tag = storage.put("report.pdf", "first version");
  const std::string partial_old = storage.put("draft.txt", "first draft of it");
  sign_in_listed(*app, user, root);
  const std::int32_t report = file_id(*app, "report.pdf");
  const std::int32_t draft = file_id(*app, "draft.txt");

  const std::string newer = "the second, longer version";
  const std::string new_tag = storage.put("report.pdf", newer);
  const std::string new_draft = "second draft, quite different";
  const std::string draft_tag = storage.put("draft.txt", new_draft);
  // If both versions had the same tag, the checks on the old and the new cache path would look at
  // one file.
  ASSERT_NE(new_tag, old_tag);
  // Half of the old draft was fetched before: the resume is refused, and
  // the new draft taken whole in its place.
  fs::create_directories(dir + "/cache/content");
  // These are 7 of the old draft's 17 bytes, under the name the catalogue still expects. The
  // temporary stream closes at the end of the statement, so the part is on disk before the
  // download starts.
  std::ofstream(cached(partial_old, "TXT")) << "first d";

  download({}, {report, draft});
  // Waits for the end of both transfers, whichever way they go, so that a failed one shows in the
  // checks below and not as a timeout. The wait cannot pass too early, since download returns with
  // both files already marked.
  ASSERT_TRUE(spin_until([&] {
    return state_of(*app, report) != FileState::downloading && state_of(*app, draft) != FileState::downloading;
  }));
  ASSERT_TRUE(app->settle());
  auto files = app->files();
  EXPECT_EQ(files["report.pdf"].state, FileState::cached);
  EXPECT_EQ(files["report.pdf"].hash, new_tag);
  EXPECT_EQ(files["report.pdf"].size, newer.size());
  EXPECT_EQ(text_of(cached(new_tag, "PDF")), newer);
  EXPECT_FALSE(fs::exists(cached(old_tag, "PDF"))) << "nothing left under the old name";

  EXPECT_EQ(files["draft.txt"].state, FileState::cached);
  EXPECT_EQ(files["draft.txt"].hash, draft_tag);
  EXPECT_EQ(text_of(cached(draft_tag, "TXT")), new_draft);
  EXPECT_FALSE(fs::exists(cached(partial_old, "TXT"))) << "the refused part is gone";
}

TEST_F(DownloadsE2e, CancelAllReturnsTheFilesToRemoteAndTheQueuedOneNeverStarts) {
  // Equal content and extension: one cache file, so the second download
  // waits behind the first.
  const std::string content = pattern(4 << 20, 4);
  const std::string tag = storage.put("one.bin", content);
  // The test depends on the two objects sharing a tag; with different ones they would have two
  // cache files and no reason to queue.
  ASSERT_EQ(storage.put("two.bin", content), tag);
  sign_in_listed(*app, user, root);
  const std::int32_t one = file_id(*app, "one.bin");
  const std::int32_t two = file_id(*app, "two.bin");
  relay_proxy relay(store_port());
  through(relay);

  relay.next_reply(relay_proxy::mode::hold, 1 << 20);
  download({}, {one, two});
  ASSERT_TRUE(spin_until([&] { return relay.holding(); }));
  ASSERT_TRUE(cancel_all());
  ASSERT_TRUE(app->settle());
  EXPECT_EQ(state_of(*app, one), FileState::remote);
  EXPECT_EQ(state_of(*app, two), FileState::remote);
  EXPECT_EQ(relay.request_heads().size(), 1u) << "the queued download made no request";
  // The part of the first download may stay, but it must be shorter than the object, as the relay
  // held the reply after 1 MiB of 4.
  EXPECT_LT(fs::file_size(cached(tag, "BIN")), content.size());
  // No transfer, running or queued, is still registered after the cancel.
  EXPECT_EQ(app->subject->registry->size(), 0u);
}

TEST_F(DownloadsE2e, ADownloadedImageGetsItsThumbnailFromTheCachedCopy) {
  // A 1x1 grey PNG.
  const std::string png = {
      '\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0,   0,   0,      '\x0d', 'I',    'H',    'D', 'R', 0,   0,
      0,      1,   0,   0,   0,    1,    8,      4,    0,   0,   0,      '\xb5', '\x1c', '\x0c', 2,   0,   0,   0,
      '\x0b', 'I', 'D', 'A', 'T',  'x',  '\xda', 'c',  'd', '`', 0,      0,      0,      6,      0,   2,   '0', '\x81',
      '\xd0', '/', 0,   0,   0,    0,    'I',    'E',  'N', 'D', '\xae', 'B',    '`',    '\x82'};
  storage.put("scan.png", png, "image/png");
  storage.put("scan.txt", "not an image");
  sign_in_listed(*app, user, root);
  const std::int32_t image = file_id(*app, "scan.png");
  const std::int32_t text = file_id(*app, "scan.txt");
  download({}, {image, text});
  // Waits for the thumbnail itself and not for the cached state, which says nothing about whether
  // the thumbnail has been made.
  ASSERT_TRUE(spin_until([&] {
    return app->on_model([image](model& m) { return !m.catalogue->describe_file(image).thumbnail.empty(); });
  }));
  const auto thumbnail = app->on_model([image](model& m) { return m.catalogue->describe_file(image).thumbnail; });
  // The checks below read up to byte 23. A PNG starts with 8 signature bytes, then 4 of chunk
  // length and 4 of chunk type, so the width is at 16 to 19 and the height at 20 to 23.
  ASSERT_GT(thumbnail.size(), 24u);
  EXPECT_EQ(std::string(thumbnail.begin() + 1, thumbnail.begin() + 4), "PNG");
  // PNG numbers are big-endian: the bytes 0, 0, 0, 24 give 24.
  const auto side = [&](std::size_t at) {
    return (thumbnail[at] << 24) | (thumbnail[at + 1] << 16) | (thumbnail[at + 2] << 8) | thumbnail[at + 3];
  };
  // The 1x1 source comes out as a square of 24 pixels a side.
  EXPECT_EQ(side(16), 24);
  EXPECT_EQ(side(20), 24);
  ASSERT_TRUE(spin_until([&] { return state_of(*app, text) == FileState::cached; }));
  ASSERT_TRUE(app->settle());
  // Checked after the text file is cached and the model has settled, so an empty thumbnail does
  // not just mean one that is still to come.
  EXPECT_TRUE(app->on_model([text](model& m) { return m.catalogue->describe_file(text).thumbnail.empty(); }));
}

}  // namespace
}  // namespace ov::test
