/*
 * Checks how a download runs from selection to cached file, and how its progress reaches the
 * listeners. Two plain tests cover the progress arithmetic and record; the rest run a model over a
 * catalogue of seven listed files. A test starts a download, gets its transfer back still
 * unanswered, and then plays the store by reporting progress or finishing it with a status,
 * headers and a byte count. What the disk says (file size, rename result, file bytes) is set on
 * the platform layer before the answer goes in, because the completion is judged by it. Results
 * are read from the catalogue, the listeners' events, the request registry and the reports.
 */
#include <gtest/gtest.h>
#include "services/openstack/etag.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/model/transfer_progress.h"
#include "support/report_catcher.h"
#include "transfer_fixture.h"

namespace ov::test {
namespace {

// Reads four bytes, highest first, as PNG stores its numbers. The caller must make sure that at +
// 3 is inside the data. Each byte is widened before the shift, since a byte of 128 or more shifted
// by 24 would not fit a signed int.
std::uint32_t png_side(const std::vector<std::uint8_t>& png, std::size_t at) {
  return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
         png[at + 3];
}

// Percents are cut, not rounded: 999 of 1000 is 99, so 100 means that everything announced has
// come. More than announced is held at 100.
TEST(TransferProgress, PercentsOfTheReportedPairs) {
  struct percent_case {
    std::int64_t done, total;
    std::optional<std::int32_t> percent;
  };
  // The last pair guards the arithmetic: 2^62 times 100 does not fit in 64 bits, so a plain done *
  // 100 / total would overflow instead of giving 99.
  for (const auto& c : std::initializer_list<percent_case>{
           {1, 3, 33},
           {3, 3, 100},
           {0, 0, std::nullopt},    // an empty or unknown length is no percent
           {5, -1, std::nullopt},   // unknown total
           {-1, -1, std::nullopt},  // nothing new
           {7, 5, 100},             // more than announced
           {0, 5, 0},
           {999, 1000, 99},
           {std::int64_t{1} << 62, (std::int64_t{1} << 62) + 1, 99},
       }) {
    EXPECT_EQ(progress_percent(progress_of(c.done, c.total)), c.percent) << c.done << "/" << c.total;
  }
}

// The record keeps the newest pair and whether a poll has been asked for. A true result tells the
// caller to post one; later reports only replace the pair until take_progress clears the way for
// the next. A pair of -1 and -1 does not overwrite what is held, so the poll still finds 2 of 10.
TEST(TransferProgress, OnlyTheFirstReportSinceThePollAsksForOne) {
  transfer_progress record;
  EXPECT_TRUE(store_progress(record, progress_of(1, 10)));
  EXPECT_FALSE(store_progress(record, progress_of(2, 10)));
  EXPECT_FALSE(store_progress(record, progress_of(-1, -1)));
  const Progress taken = take_progress(record);
  EXPECT_EQ(taken.done, 2);
  EXPECT_EQ(taken.total, 10);
  EXPECT_FALSE(store_progress(record, progress_of(-1, -1))) << "an empty report posts nothing";
  EXPECT_TRUE(store_progress(record, progress_of(3, 10)));
}

// File ids follow the order of the listing, from 0 for photos/a.jpg to 6 for top.txt, and the
// tests use these numbers directly. Reordering the list would change what they mean.
class Downloads : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // photos (folder 1): a.jpg remote, b.jpg to be cached, c.txt empty,
    // d.txt without hash, e.jpg to be uploading; photos/old (2): f.jpg.
    list({{"photos/a.jpg", 1000, hash_of(1)},
          {"photos/b.jpg", 20, hash_of(2)},
          {"photos/c.txt", 0, hash_of(3)},
          {"photos/d.txt", 30, {0, 0}},
          {"photos/e.jpg", 40, hash_of(5)},
          {"photos/old/f.jpg", 50, hash_of(6)},
          {"top.txt", 60, hash_of(7)}});
    // The states can be set only after the listing, which is what gives the files their ids.
    on_model([](model& m) {
      m.catalogue->set_state(1, FileState::cached);
      m.catalogue->set_state(4, FileState::uploading);
    });
  }

  // Downloads the one file and returns its held transfer.
  held_transfer download(std::int32_t file, report_catcher* report = nullptr) {
    // Counted before the post: the model thread may start the transfer at once, and a later count
    // would then wait for the one after it. The file must be one that does start a transfer, or
    // there is nothing to wait for.
    const std::size_t index = os->count();
    subject->post_download_selection({}, {file}, report ? report->reply() : model::report_reply());
    return os->wait_for(index);
  }
};

TEST_F(Downloads, AFolderDownloadsEveryRemoteFileBelowItThatHasASizeAndAHash) {
  auto photos = listen(1);
  const auto saves_before = saves();
  subject->post([](model& m) { m.download_selection({1}, {}); });
  settle();
  const auto transfers = os->all();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].url, std::string(storage_url) + "/a@b.c/photos/a.jpg");
  // The cache file is named by the object's hash, with the extension in capitals. The same hash
  // goes along as the expected etag.
  EXPECT_EQ(transfers[0].path, std::string(cache) + "/abc00000000000010000000000001001.JPG");
  EXPECT_EQ(transfers[0].expected_size, 1000u);
  EXPECT_EQ(transfers[0].expected_etag, "abc00000000000010000000000001001");
  ASSERT_EQ(transfers[0].headers.size(), 1u);
  EXPECT_EQ(transfers[0].headers[0].name, "X-Auth-Token");
  EXPECT_EQ(transfers[0].headers[0].value, "tok");
  EXPECT_EQ(transfers[1].url, std::string(storage_url) + "/a@b.c/photos/old/f.jpg");

  // One entry per file id. Files 0 and 5 start, the second from the sub-folder; 1 and 4 are not
  // remote, 2 has no bytes, 3 has no hash, and 6 lies outside the chosen folder.
  const std::vector<FileState> expected = {FileState::downloading, FileState::cached,    FileState::remote,
                                           FileState::remote,      FileState::uploading, FileState::downloading,
                                           FileState::remote};
  for (std::int32_t g = 0; g < 7; ++g) EXPECT_EQ(file(g).state, expected[g]) << g;
  // File 5 started too, but it is in the sub-folder, so the listener on photos hears only of file
  // 0.
  EXPECT_EQ(photos->events(), (std::vector<std::string>{"states 0:1"}));
  EXPECT_GT(saves(), saves_before);
  EXPECT_EQ(subject->registry->size(), 2u);

  // Selected again while running: nothing more starts.
  subject->post([](model& m) { m.download_selection({1}, {0, 5}); });
  // This time files 0 and 5 are chosen both through their folder and by id, and neither way may
  // start a second transfer.
  settle();
  EXPECT_EQ(os->count(), 2u);
}

TEST_F(Downloads, TenReportsBeforeThePollGiveOnePercentFromTheLastPair) {
  auto photos = listen(1);
  const auto t = download(0);
  settle();
  // With the model thread blocked, all ten reports land before the poll can run. Otherwise it
  // could pass on an earlier pair, such as 10 percent for 100 of 1000.
  auto gate = block_model();
  for (int i = 1; i < 10; ++i) t.result->progress(progress_of(i * 100, 1000));
  t.result->progress(progress_of(1, 3));
  gate->set_value();
  settle();
  EXPECT_EQ(photos->events(), (std::vector<std::string>{"states 0:1", "progress 0 33"}));
  EXPECT_EQ(file(0).percent, 33);

  // Reports without a usable total leave the percent alone.
  t.result->progress(progress_of(500, 0));
  // Each report is settled by itself; without this the next one could replace it before the poll
  // had looked at it.
  settle();
  t.result->progress(progress_of(500, -1));
  settle();
  EXPECT_EQ(file(0).percent, 33);
  t.result->progress(progress_of(1000, 1000));
  settle();
  EXPECT_EQ(photos->events().back(), "progress 0 100");
}

// The fields from status to rename_ok are what the store and the disk answer; state, hash, size
// and told are what must come of it. The count is what this transfer brought, which for a resumed
// download is less than the size on disk.
struct outcome_case {
  const char* what;
  int status;
  bool etag_header;
  content_hash etag;
  long long count;
  unsigned long long size_on_disk;
  bool rename_ok;
  FileState state;
  content_hash hash;
  std::uint64_t size;
  told_files told;
};

// GoogleTest finds this by argument type and prints the case's name where a failure would
// otherwise show raw bytes.
void PrintTo(const outcome_case& c, std::ostream* out) { *out << c.what; }

class DownloadOutcomes : public Downloads, public ::testing::WithParamInterface<outcome_case> {};

// The hash top.txt is listed with, so a reply carrying it is for the object the catalogue knows.
// new_hash stands for another object that has taken the same name.
const content_hash old_hash = hash_of(7);
const content_hash new_hash = hash_of(70);

// Runs one download of top.txt, answers it as the case says, and checks the row, the report and
// what was done to the cache file. The expected renames and truncations are worked out from the
// case's inputs.
TEST_P(DownloadOutcomes, TheFileEndsCachedOnlyWhenItHoldsTheObject) {
  const auto& c = GetParam();
  os_outcome size;
  size.number = c.size_on_disk;
  base->inner->set_outcome("file_size", size);
  os_outcome rename;
  rename.ok = c.rename_ok;
  base->inner->set_outcome("rename_file", rename);
  auto root = listen(0);
  report_catcher report;
  const auto t = download(6, &report);
  std::vector<Header> headers;
  if (c.etag_header) headers.push_back(etag_of(c.etag));
  answer(t, c.status, headers, c.count);
  EXPECT_EQ(report.told(), c.told);

  const auto r = file(6);
  EXPECT_EQ(r.state, c.state);
  EXPECT_EQ(r.hash, c.hash);
  EXPECT_EQ(r.size, c.size);
  EXPECT_EQ(r.percent, 0);
  EXPECT_EQ(subject->registry->size(), 0u) << "the request is forgotten";
  EXPECT_EQ(root->events().back(),
            "updated 6 " + std::to_string(c.size) + " 0 " + std::to_string(static_cast<int>(c.state)));

  // The transfer writes under the old hash's name, because a changed object shows itself only in
  // the reply's etag.
  const std::string old_path = std::string(cache) + "/" + openstack::format_md5(old_hash) + ".TXT";
  const std::string new_path = std::string(cache) + "/" + openstack::format_md5(new_hash) + ".TXT";
  const bool changed = c.etag_header && c.etag != old_hash && c.status >= 200 && c.status <= 299;
  const auto renames = base->calls("rename_file");
  // A changed object gets its new name only when one full reply brought all of it, as with 75
  // bytes counted and 75 on disk. A 206 reply adds to bytes fetched earlier, which belong to the
  // old object, so "changed, ranged" is not renamed. The rename is attempted even where the case
  // makes it fail.
  if (changed && c.status == 200 && c.size_on_disk == static_cast<unsigned long long>(c.count)) {
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].args, (std::vector<std::string>{old_path, new_path}));
  } else {
    EXPECT_TRUE(renames.empty());
  }
  // The old name never keeps bytes of another object.
  const auto truncations = base->calls("write_file");
  // Discarding means writing the file empty under its old name. It applies only to a changed
  // object: "short on disk" leaves its 59 bytes alone, as they are still part of the object that
  // name stands for.
  const bool discarded = changed && c.state != FileState::cached;
  ASSERT_EQ(truncations.size(), discarded ? 1u : 0u);
  if (discarded) {
    EXPECT_EQ(truncations[0].args[0], old_path);
    EXPECT_TRUE(truncations[0].bytes.empty());
  }
}

const told_files not_whole = {{"top.txt", failure_reason::not_whole}};
const told_files not_there = {{"top.txt", failure_reason::not_on_store}};
const told_files refused = {{"top.txt", failure_reason::refused}};

// An unchanged object is measured on disk against the catalogue's 60 bytes, so "resumed" is whole
// with a count of 20, while 59 on disk is not. A changed one is measured against the reply's count
// of 75. Where a changed download fails, the row keeps the old hash and size.
INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadOutcomes,
    ::testing::Values(
        outcome_case{"whole", 200, true, old_hash, 60, 60, true, FileState::cached, old_hash, 60, {}},
        outcome_case{"resumed", 206, true, old_hash, 20, 60, true, FileState::cached, old_hash, 60, {}},
        outcome_case{"no etag", 200, false, {0, 0}, 60, 60, true, FileState::cached, old_hash, 60, {}},
        outcome_case{"not modified", 304, false, {0, 0}, 0, 60, true, FileState::cached, old_hash, 60, {}},
        outcome_case{"missing", 404, false, {0, 0}, 0, 60, true, FileState::remote, old_hash, 60, not_there},
        outcome_case{"refused", 403, false, {0, 0}, 0, 60, true, FileState::remote, old_hash, 60, refused},
        outcome_case{"session ended", 401, false, {0, 0}, 0, 60, true, FileState::remote, old_hash, 60,
                     {{"top.txt", failure_reason::session_ended}}},
        // What the reader answers for bytes that do not match their digest.
        outcome_case{"failed", 0, false, {0, 0}, 0, 60, true, FileState::remote, old_hash, 60, not_whole},
        outcome_case{"short on disk", 200, true, old_hash, 60, 59, true, FileState::remote, old_hash, 60, not_whole},
        outcome_case{"changed", 200, true, new_hash, 75, 75, true, FileState::cached, new_hash, 75, {}},
        outcome_case{"changed, short", 200, true, new_hash, 75, 74, true, FileState::remote, old_hash, 60, not_whole},
        outcome_case{"changed, name taken", 200, true, new_hash, 75, 75, false, FileState::remote, old_hash, 60,
                     not_whole},
        outcome_case{"changed, ranged", 206, true, new_hash, 15, 60, true, FileState::remote, old_hash, 60, not_whole}),
    case_name<outcome_case>);

TEST_F(Downloads, CancelAllWinsOverALateCompletion) {
  os_outcome size;
  size.number = 60;
  base->inner->set_outcome("file_size", size);
  // Waits for the model's answer, so the cancel has taken effect before the next step, and returns
  // how many tasks it ended.
  auto cancel_all = [this] {
    std::promise<unsigned long long> cancelled;
    subject->post(
        [&cancelled](model& m) { m.cancel_all_tasks([&cancelled](unsigned long long n) { cancelled.set_value(n); }); });
    return cancelled.get_future().get();
  };

  report_catcher first_report;
  const auto first = download(6, &first_report);
  EXPECT_EQ(cancel_all(), 1u);
  EXPECT_TRUE(os->cancelled(0));
  EXPECT_EQ(file(6).state, FileState::remote);
  // The transfer had finished before the cancel reached it.
  answer(first, 200, {etag_of(old_hash)}, 60);
  EXPECT_EQ(file(6).state, FileState::remote);
  // The late success is dropped before the disk is even asked for the file's size, and the report
  // still says cancelled.
  EXPECT_TRUE(base->calls("file_size").empty());
  EXPECT_EQ(first_report.told(), (told_files{{"top.txt", failure_reason::cancelled}}));

  // Cancelled, downloaded again at once: the cancelled one, queued behind
  // nothing or behind the new one, reports last and must leave it alone.
  report_catcher second_report;
  report_catcher third_report;
  const auto second = download(6, &second_report);
  cancel_all();
  const auto third = download(6, &third_report);
  // The file is downloading again when this old answer arrives. It has to be matched to its own
  // request, not to the file id, or it would set the third download's file back to remote.
  answer(second, 0, {}, 0);
  EXPECT_EQ(file(6).state, FileState::downloading);
  EXPECT_EQ(second_report.told(), (told_files{{"top.txt", failure_reason::cancelled}}));
  answer(third, 200, {etag_of(old_hash)}, 60);
  EXPECT_EQ(file(6).state, FileState::cached);
  EXPECT_EQ(third_report.told(), told_files{});
  // Cancelled requests leave the registry too, once their transfers have reported.
  EXPECT_EQ(subject->registry->size(), 0u);
}

// A changed object's file that turns out short is discarded only while the
// download is still the file's own: once Cancel All and a new download have
// the path, the cache file is the new download's.
TEST_F(Downloads, AChangedDownloadSupersededMeanwhileLeavesTheCacheFileAlone) {
  os_outcome size;
  size.number = 74;
  base->inner->set_outcome("file_size", size);
  const auto first = download(6);
  // Holds back the answer to the size check, so the cancel and the new download can come between
  // the question and its answer.
  base->inner->hold_completions();
  first.result->done(200, {etag_of(new_hash)}, 75);
  // Gives the size check up to 20 seconds, 4000 waits of 5 ms, to be asked.
  for (int i = 0; i < 4000 && base->calls("file_size").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(base->calls("file_size").size(), 1u);
  // Both calls run in one task on the model thread, so nothing else can run there between the
  // cancel and the new download.
  on_model([](model& m) {
    m.cancel_all_tasks([](unsigned long long) {});
    m.download_selection({}, {6});
  });
  base->inner->release_completions();
  settle();
  // With 74 bytes on disk against 75 counted, this changed download would have emptied the file,
  // as "changed, short" does, had it still owned the path.
  EXPECT_TRUE(base->calls("write_file").empty());
  EXPECT_EQ(file(6).state, FileState::downloading);
}

TEST_F(Downloads, ACompletionAfterSignOutOnlyForgetsItsRequest) {
  const auto t = download(6);
  // The id just before the next one belongs to the download just started; the assertion below
  // confirms it.
  const auto id = on_model([](model& m) { return m.next_request_id() - 1; });
  ASSERT_TRUE(subject->registry->holds(id));
  on_model([](model& m) { m.reset_account(); });
  answer(t, 200, {etag_of(old_hash)}, 60);
  EXPECT_FALSE(subject->registry->holds(id));
  EXPECT_TRUE(base->calls("file_size").empty());
}

// The file is marked although no request can go out, so its state alone records that the download
// is still wanted.
TEST_F(Downloads, WithoutAStorageSessionTheFileWaitsDownloading) {
  on_model([](model& m) { m.storage_session.reset(); });
  subject->post([](model& m) { m.download_selection({}, {6}); });
  settle();
  EXPECT_EQ(os->count(), 0u);
  EXPECT_EQ(file(6).state, FileState::downloading);
}

TEST_F(Downloads, AnImageGetsItsThumbnailAndItsRowIsUpdatedOnceMore) {
  list({{"scan.png", 68, hash_of(9)}, {"README", 10, hash_of(10)}});
  const std::int32_t scan = id_of("scan.png");
  const std::int32_t readme = id_of("README");
  os_outcome bytes;
  bytes.bytes = tiny_png;
  base->inner->set_outcome("read_file", bytes);
  auto root = listen(0);

  os_outcome size;
  size.number = 68;
  base->inner->set_outcome("file_size", size);
  const auto t = download(scan);
  answer(t, 200, {etag_of(hash_of(9))}, 68);
  const auto png = file(scan).thumbnail;
  // Checked first because the width and height read below take up bytes 16 to 23 of a PNG.
  ASSERT_GT(png.size(), 24u);
  EXPECT_LE(png_side(png, 16), 24u);
  EXPECT_LE(png_side(png, 20), 24u);
  const auto events = root->events();
  ASSERT_GE(events.size(), 2u);
  // The same line comes twice: once when the file becomes cached, and again when its thumbnail is
  // ready. The numbers are size, percent and state.
  EXPECT_EQ(events[events.size() - 2], "updated " + std::to_string(scan) + " 68 0 4");
  EXPECT_EQ(events.back(), "updated " + std::to_string(scan) + " 68 0 4");
  const auto reads = base->calls("read_file");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].args[0], std::string(cache) + "/" + openstack::format_md5(hash_of(9)) + ".PNG");

  size.number = 10;
  base->inner->set_outcome("file_size", size);
  const auto r = download(readme);
  // A name without an extension still gets the dot.
  EXPECT_EQ(r.path, std::string(cache) + "/" + openstack::format_md5(hash_of(10)) + ".");
  answer(r, 200, {etag_of(hash_of(10))}, 10);
  EXPECT_EQ(file(readme).state, FileState::cached);
  EXPECT_TRUE(file(readme).thumbnail.empty());
  EXPECT_EQ(base->calls("read_file").size(), 1u) << "no thumbnail is tried for a file that is no image";
}

TEST_F(Downloads, AThumbnailForACopyThatIsGoneMeanwhileIsDropped) {
  list({{"scan.png", 68, hash_of(9)}});
  const std::int32_t scan = id_of("scan.png");
  os_outcome bytes;
  bytes.bytes = tiny_png;
  base->inner->set_outcome("read_file", bytes);
  base->inner->hold_completions();
  // The file must be cached for the thumbnail to be asked for, and its state changes in the same
  // task, so the picture arrives for a copy that no longer counts.
  on_model([scan](model& m) {
    m.catalogue->set_state(scan, FileState::cached);
    m.refresh_thumbnail(scan);
    // Before the thumbnail arrives the file is uploaded anew.
    m.catalogue->set_state(scan, FileState::uploading);
  });
  base->inner->release_completions();
  settle();
  EXPECT_TRUE(file(scan).thumbnail.empty());
}

}  // namespace
}  // namespace ov::test
