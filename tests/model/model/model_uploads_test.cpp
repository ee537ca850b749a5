/*
 * Follows uploads from the model's call to the state their catalogue entries end in. The transfer
 * layer holds each transfer until the test answers it with a status, headers and a byte count, so
 * the entry can be looked at both while it uploads and after the reply. Other operations, such as
 * copying into the cache, reading file sizes and deleting objects, go through base, whose outcomes
 * are set before the upload starts. Two tables run the replies through the same steps, one for the
 * resulting entry and one for the reason reported to the caller. The remaining tests take cases
 * with their own course: size limits, cancelling, torn uploads, thumbnails and whole folders.
 */
#include "services/openstack/etag.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/report_catcher.h"
#include "transfer_fixture.h"

namespace ov::test {
namespace {

// Returns the first header with exactly this name, upper and lower case included. A missing header
// gives a text no test expects, so the failure message shows that it was absent and not empty.
std::string header_value(const std::vector<Header>& headers, const std::string& name) {
  for (const auto& h : headers)
    if (h.name == name) return h.value;
  return "(none)";
}

// Starts each test from the same three entries. File ids follow the order of the list, so a.txt is
// 0, b.jpg is 1 and c.txt is 2; folder 0 is the root. Tests use these numbers directly, so a
// change to the list has to be carried through to them.
class Uploads : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // docs (folder 1): a.txt, b.jpg; c.txt at the root.
    list({{"docs/a.txt", 10, hash_of(1)}, {"docs/b.jpg", 20, hash_of(2)}, {"c.txt", 30, hash_of(3)}});
  }

  // Uploads one file and returns its held transfer, or nothing when none was made.
  std::optional<held_transfer> upload(std::int32_t folder, const std::string& name, const std::string& path,
                                      std::vector<std::uint8_t> thumbnail = {}) {
    // The count before the call is also the index of the transfer it may create. If the count has
    // not moved once on_model returns, the model made no transfer and there is nothing to wait
    // for.
    const std::size_t before = os->count();
    on_model([folder, name, path, thumbnail](model& m) { m.upload_file(folder, name, path, thumbnail); });
    if (os->count() == before) return std::nullopt;
    return os->wait_for(before);
  }
};

TEST_F(Uploads, AFileGoesUpUnderItsEncodedPathWithTheTypeOfItsExtension) {
  auto docs = listen(1);
  const auto t = upload(1, "a b#?%.jpg", "/home/u/pics.d/a b#?%.jpg");
  ASSERT_TRUE(t);
  // The name is percent-encoded: the space becomes %20, # becomes %23, ? becomes %3F and % becomes
  // %25. The slash between folder and name stays, while the local path checked next is passed on
  // as it is.
  EXPECT_EQ(t->url, std::string(storage_url) + "/a@b.c/docs/a%20b%23%3F%25.jpg");
  EXPECT_EQ(t->path, "/home/u/pics.d/a b#?%.jpg");
  EXPECT_EQ(header_value(t->headers, "X-Auth-Token"), "tok");
  EXPECT_EQ(header_value(t->headers, "Content-Type"), "image/jpeg");
  // The uploader leaves the cache copy where a download of it would go.
  EXPECT_EQ(t->copy.prefix + openstack::format_md5(hash_of(7)) + t->copy.suffix,
            cache_file_path(cache, hash_of(7), "a b#?%.jpg"));
  // The cache uses the extension in capitals, so a name ending in .jpg gives .JPG.
  EXPECT_EQ(t->copy.suffix, ".JPG");
  const std::int32_t id = id_of("docs/a b#?%.jpg");
  ASSERT_GE(id, 0);
  EXPECT_EQ(file(id).state, FileState::uploading);
  // The listener's events are compared only after ui has gone idle, since they may otherwise still
  // be on their way.
  ui->wait_idle();
  EXPECT_EQ(docs->events(),
            (std::vector<std::string>{"file added " + std::to_string(id) + " a b#?%.jpg 0 0 2 before -1"}));

  // A dot in a folder of the local path is no extension of the file.
  const auto plain = upload(1, "notes", "/home/u/pics.jpg/notes");
  ASSERT_TRUE(plain);
  EXPECT_EQ(header_value(plain->headers, "Content-Type"), "application/octet-stream");
}

TEST_F(Uploads, ABusyFileOfThatNameIsLeftAloneAndACachedOneGoesUpAgainUnderItsId) {
  // A file in one of these states already has work running on it. No transfer is made and the
  // state stays as it was, so the running work still finds the entry it left.
  for (const FileState busy : {FileState::downloading, FileState::uploading, FileState::deleting}) {
    on_model([busy](model& m) { m.catalogue->set_state(0, busy); });
    EXPECT_FALSE(upload(1, "a.txt", "/l/a.txt")) << static_cast<int>(busy);
    EXPECT_EQ(file(0).state, busy);
  }
  on_model([](model& m) { m.catalogue->set_state(0, FileState::cached); });
  const auto t = upload(1, "a.txt", "/l/a.txt");
  ASSERT_TRUE(t);
  EXPECT_EQ(file(0).state, FileState::uploading);
  // The upload takes over the existing entry: the id is still 0 and the count still 3, so no
  // second a.txt appears.
  EXPECT_EQ(id_of("docs/a.txt"), 0);
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_count(); }), 3);
}

TEST_F(Uploads, ProgressIsShownWhileUploading) {
  auto root = listen(0);
  const auto t = upload(0, "new.txt", "/l/new.txt");
  ASSERT_TRUE(t);
  const std::int32_t id = id_of("new.txt");
  // 50 of 200 bytes gives 25 percent, both in the event and in the entry.
  t->result->progress(progress_of(50, 200));
  settle();
  EXPECT_EQ(root->events().back(), "progress " + std::to_string(id) + " 25");
  EXPECT_EQ(file(id).percent, 25);
}

// One reply and the entry expected from it. The fields up to copy_ok are what the test sets up,
// the rest what it checks.
struct upload_case {
  const char* what;
  bool existing;  // c.txt, cached, with a thumbnail; else a new file
  // 0 stands for an upload that ended with no HTTP answer.
  int status;
  bool etag;
  // Whether copy_verified_file succeeds, if it is asked at all; copied_to_cache says whether it
  // should be.
  bool copy_ok;
  FileState state;       // once everything has settled
  bool new_values;       // size and hash are the upload's, else the old ones
  bool copied_to_cache;  // a copy into the cache was asked for
};

// GoogleTest finds this by its name and shows the case's text in a failure instead of the raw
// bytes of the struct.
void PrintTo(const upload_case& c, std::ostream* out) { *out << c.what; }

class UploadOutcomes : public Uploads, public ::testing::WithParamInterface<upload_case> {};

const content_hash sent_hash = hash_of(40);

// The sizes tell the sources apart: 44 comes from this upload, 30 from the listing. In the same
// way the upload brings the thumbnail {9, 9} while the existing entry has {1, 2, 3}, so a failed
// replacement that kept the new one would be noticed.
TEST_P(UploadOutcomes, TheEntryEndsAsTheReplySays) {
  const auto& c = GetParam();
  os_outcome copy;
  copy.ok = c.copy_ok;
  base->inner->set_outcome("copy_verified_file", copy);
  const std::vector<std::uint8_t> old_thumbnail = {1, 2, 3};
  if (c.existing) {
    on_model([old_thumbnail](model& m) {
      m.catalogue->set_state(2, FileState::cached);
      m.catalogue->set_thumbnail(2, old_thumbnail);
    });
  }
  const std::string name = c.existing ? "c.txt" : "d.txt";
  const auto t = upload(0, name, "/l/" + name, {9, 9});
  ASSERT_TRUE(t);
  const std::int32_t id = id_of(name);
  std::vector<Header> headers;
  if (c.etag) headers.push_back(etag_of(sent_hash));
  answer(*t, c.status, headers, 44);

  const auto r = file(id);
  EXPECT_EQ(r.state, c.state);
  EXPECT_EQ(r.percent, 0);
  if (c.new_values) {
    EXPECT_EQ(r.size, 44u);
    // Without an ETag the store has named no hash, so the entry gets the zero hash and not the one
    // it had before.
    EXPECT_EQ(r.hash, c.etag ? sent_hash : content_hash(0, 0));
  } else if (c.existing) {
    EXPECT_EQ(r.size, 30u);
    EXPECT_EQ(r.hash, hash_of(3));
    EXPECT_EQ(r.thumbnail, old_thumbnail);
  } else {
    EXPECT_EQ(r.size, 44u) << "a new entry that failed keeps the local file's size";
    EXPECT_EQ(r.hash, content_hash(0, 0));
  }
  // The cache copy is asked to hold exactly the bytes the store reported.
  const auto copies = base->calls("copy_verified_file");
  // For the case "created" the one copy goes from /l/d.txt to the hash of the ETag plus .TXT in
  // the cache folder, with 44 bytes and that hash to be verified.
  ASSERT_EQ(copies.size(), c.copied_to_cache ? 1u : 0u);
  if (c.copied_to_cache) {
    EXPECT_EQ(copies[0].args,
              (std::vector<std::string>{"/l/" + name, std::string(cache) + "/" + openstack::format_md5(sent_hash) + ".TXT",
                                        "44", openstack::format_md5(sent_hash)}));
  }
  EXPECT_TRUE(base->calls("copy_file").empty()) << "no unchecked copy";
  EXPECT_EQ(subject->registry->size(), 0u);
}

// In "created, copy failed" the entry still takes the new size and hash, because the store has the
// object; it merely ends as remote. "created without etag" asks for no copy, as there is no hash
// to name or check it by. After a failure a new name is removed and an existing one returns to
// cached. 299 ends as cached with no copy asked for, provided a hash came along, while 298 ends as
// remote even with one.
INSTANTIATE_TEST_SUITE_P(
    Replies, UploadOutcomes,
    ::testing::Values(upload_case{"created", false, 201, true, true, FileState::cached, true, true},
                      upload_case{"created, copy failed", false, 201, true, false, FileState::remote, true, true},
                      upload_case{"created without etag", false, 201, false, true, FileState::remote, true, false},
                      upload_case{"replaced", true, 201, true, true, FileState::cached, true, true},
                      upload_case{"refused new", false, 500, true, true, FileState::removed, false, false},
                      upload_case{"refused again", true, 500, false, true, FileState::cached, false, false},
                      upload_case{"cut off again", true, 0, false, true, FileState::cached, false, false},
                      upload_case{"cut off new", false, 0, false, true, FileState::removed, false, false},
                      upload_case{"kept remote", false, 298, true, true, FileState::remote, true, false},
                      upload_case{"placed in cache", false, 299, true, true, FileState::cached, true, false},
                      upload_case{"placed without etag", false, 299, false, true, FileState::remote, true, false}),
    case_name<upload_case>);

// Each upload the store did not take is named with the store's reason, and
// its row keeps what the store holds: a new name's goes, one over an
// existing object shows that object again.
struct refused_case {
  const char* what;
  bool existing;
  int status;
  unsigned long long max_file_size;  // what the store's /info said; 0: nothing
  // Decides how a 413 is read: with a quota on the container it is reported as over_quota, without
  // one as too_large.
  bool quota;
  failure_reason why;
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.what; }

class RefusedUploads : public Uploads, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedUploads, AreToldWithTheStoresReasonAndTheRowKeepsWhatTheStoreHolds) {
  const auto& c = GetParam();
  // The facts are set by hand, together with the epoch of the current account, in place of what a
  // sign-in would have fetched.
  on_model([c](model& m) {
    m.catalogue->set_state(2, FileState::cached);
    m.store_facts.max_file_size = c.max_file_size;
    m.store_facts.quota = c.quota;
    m.store_facts_epoch = m.account_epoch;
  });
  os_outcome size;
  // 44 lies under the limit of 100 that one case sets, so the file passes the check made before
  // sending and the refusal comes from the store's reply.
  size.number = 44;
  base->inner->set_outcome("file_size", size);
  const std::string name = c.existing ? "c.txt" : "d.txt";
  report_catcher report;
  const std::size_t before = os->count();
  on_model([name, reply = report.reply()](model& m) { m.upload_files(0, {name}, {"/l/" + name}, {}, reply); });
  // The transfer may start only after the file's size has come back, so it need not exist yet when
  // on_model returns. The id is looked up after this wait.
  const auto t = os->wait_for(before);
  const std::int32_t id = id_of(name);
  answer(t, c.status, {}, 44);
  EXPECT_EQ(report.told(), (told_files{{name, c.why}}));
  const auto r = file(id);
  if (c.existing) {
    EXPECT_EQ(r.state, FileState::cached);
    EXPECT_EQ(r.size, 30u);
    EXPECT_EQ(r.hash, hash_of(3));
  } else {
    EXPECT_EQ(r.state, FileState::removed);
  }
  EXPECT_EQ(subject->registry->size(), 0u);
}

// In "over quota, new" the limit is 100 and the file has 44 bytes, so its size cannot explain the
// 413 and the quota does. A 413 with neither limit nor quota known counts as too_large.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedUploads,
    ::testing::Values(refused_case{"too large, new", false, 413, 0, false, failure_reason::too_large},
                      refused_case{"too large, over an object", true, 413, 0, false, failure_reason::too_large},
                      refused_case{"over quota, new", false, 413, 100, true, failure_reason::over_quota},
                      refused_case{"over quota, over an object", true, 413, 0, true, failure_reason::over_quota},
                      refused_case{"forbidden", false, 403, 0, false, failure_reason::refused},
                      refused_case{"session ended", true, 401, 0, false, failure_reason::session_ended},
                      refused_case{"not reached", false, 0, 0, false, failure_reason::no_answer}),
    case_name<refused_case>);

// A file larger than the store takes is refused before any of it is sent,
// in the same words; one within the limit goes, and the report, once it is
// in, names only the one refused.
TEST_F(Uploads, AFileLargerThanTheStoreTakesIsRefusedBeforeItIsSent) {
  on_model([](model& m) {
    m.catalogue->set_state(2, FileState::cached);
    m.store_facts.max_file_size = 100;
    m.store_facts_epoch = m.account_epoch;
  });
  // The two sizes sit on either side of the limit: 100 bytes are still accepted at a limit of 100,
  // and 101 are not.
  os_outcome large;
  large.number = 101;
  os_outcome small;
  small.number = 100;
  base->inner->set_outcome_for("file_size", "/l/big.bin", large);
  // c.txt already exists in the store and is cached, so its refusal shows that an early refusal
  // also puts the old entry back.
  base->inner->set_outcome_for("file_size", "/l/c.txt", large);
  base->inner->set_outcome_for("file_size", "/l/fits.bin", small);
  report_catcher report;
  on_model([reply = report.reply()](model& m) {
    m.upload_files(0, {"big.bin", "c.txt", "fits.bin"}, {"/l/big.bin", "/l/c.txt", "/l/fits.bin"}, {}, reply);
  });
  // Index 0 is the first transfer of the test. That it is fits.bin, third in the list, shows the
  // two large files never reached the uploader.
  const auto t = os->wait_for(0);
  EXPECT_EQ(t.path, "/l/fits.bin");
  settle();
  EXPECT_EQ(os->count(), 1u) << "only the file within the limit is sent";
  EXPECT_EQ(file(id_of("big.bin")).state, FileState::removed);
  EXPECT_EQ(file(2).state, FileState::cached);
  EXPECT_EQ(file(2).size, 30u);
  answer(t, 201, {etag_of(sent_hash)}, 100);
  // The report is checked after the last upload is answered, since it covers the whole batch and
  // comes once.
  EXPECT_EQ(report.told(), (told_files{{"big.bin", failure_reason::too_large}, {"c.txt", failure_reason::too_large}}));
}

// While its size is looked at the upload is already a running request:
// "Cancel All" then stops it before anything is sent.
TEST_F(Uploads, AnUploadCancelledWhileItsSizeIsLookedAtIsNeverSent) {
  on_model([](model& m) {
    m.store_facts.max_file_size = 100;
    m.store_facts_epoch = m.account_epoch;
  });
  // Keeps the size lookup open, so the cancel below falls between asking for the size and sending
  // the file.
  base->inner->hold_completions();
  report_catcher report;
  on_model([reply = report.reply()](model& m) { m.upload_files(0, {"d.txt"}, {"/l/d.txt"}, {}, reply); });
  EXPECT_EQ(subject->registry->size(), 1u);
  on_model([](model& m) { return m.cancel_requests(); });
  base->inner->release_completions();
  // The caller is still told, with a reason of its own, so a cancelled file does not simply go
  // missing from the report.
  EXPECT_EQ(report.told(), (told_files{{"d.txt", failure_reason::cancelled}}));
  settle();
  EXPECT_EQ(os->count(), 0u);
  EXPECT_EQ(file(id_of("d.txt")).state, FileState::removed);
  EXPECT_EQ(subject->registry->size(), 0u);
}

// The store took bytes that were no state of the file: the object goes
// again, and the entry is removed, also one that was there before (what the
// store held under that name has been overwritten).
TEST_F(Uploads, ATornUploadIsDeletedAgainAndTheEntryIsNotMarkedUploaded) {
  on_model([](model& m) { m.catalogue->set_state(2, FileState::cached); });
  for (const std::string name : {"d.txt", "c.txt"}) {
    // Clears the log for each name, so the single DELETE expected below belongs to this pass.
    base->inner->clear_calls();
    const auto t = upload(0, name, "/l/" + name);
    ASSERT_TRUE(t) << name;
    const std::int32_t id = id_of(name);
    // The status is 0, as for an upload that was cut off; the byte count torn_upload_count is what
    // marks it as torn. With an ordinary count, as in "cut off again" above, an existing entry
    // would keep its old size and hash.
    answer(*t, 0, {}, torn_upload_count);
    const auto r = file(id);
    EXPECT_EQ(r.state, FileState::removed) << name;
    EXPECT_EQ(r.size, 0u) << name;
    EXPECT_EQ(r.hash, content_hash(0, 0)) << name;
    const auto requests = base->calls("http_request");
    ASSERT_EQ(requests.size(), 1u) << name;
    EXPECT_EQ(requests[0].args.at(0), "4") << "a DELETE";
    EXPECT_EQ(requests[0].args.at(1), std::string(storage_url) + "/a@b.c/" + name);
    // The bytes sent match no state of the local file, so nothing of it may enter the cache
    // either.
    EXPECT_TRUE(base->calls("copy_verified_file").empty()) << name;
    EXPECT_EQ(subject->registry->size(), 0u) << name;
  }
}

TEST_F(Uploads, AnImageWithoutThumbnailGetsOneFromItsCachedCopy) {
  os_outcome bytes;
  bytes.bytes = tiny_png;
  // Every read_file returns this small picture, so a thumbnail can be made whichever cache file is
  // read. The path checks below show which one was.
  base->inner->set_outcome("read_file", bytes);
  auto root = listen(0);
  const auto t = upload(0, "shot.png", "/l/shot.png");
  ASSERT_TRUE(t);
  const std::int32_t id = id_of("shot.png");
  answer(*t, 201, {etag_of(sent_hash)}, 68);
  EXPECT_EQ(file(id).state, FileState::cached);
  EXPECT_FALSE(file(id).thumbnail.empty());
  const auto reads = base->calls("read_file");
  // The picture is read from the cache under the hash the store reported, not from /l/shot.png, so
  // the thumbnail belongs to the bytes that were uploaded.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].args[0], std::string(cache) + "/" + openstack::format_md5(sent_hash) + ".PNG");

  // One that came with its thumbnail keeps it.
  const auto given = upload(0, "given.png", "/l/given.png", {7});
  answer(*given, 201, {etag_of(hash_of(41))}, 68);
  EXPECT_EQ(file(id_of("given.png")).thumbnail, (std::vector<std::uint8_t>{7}));
  // Still one read: with a thumbnail given, the cached copy is not opened.
  EXPECT_EQ(base->calls("read_file").size(), 1u);

  // One whose copy the uploader left has it made from that copy, with no
  // copy of the local file.
  const std::size_t copies = base->calls("copy_verified_file").size();
  const auto placed = upload(0, "placed.png", "/l/placed.png");
  // This status says that the uploader has already put the copy in the cache. The entry is cached
  // right away, and the thumbnail is read from where that copy must lie, the hash plus .PNG.
  answer(*placed, upload_copied_status, {etag_of(hash_of(42))}, 68);
  EXPECT_EQ(file(id_of("placed.png")).state, FileState::cached);
  EXPECT_FALSE(file(id_of("placed.png")).thumbnail.empty());
  const auto later_reads = base->calls("read_file");
  ASSERT_EQ(later_reads.size(), 2u);
  EXPECT_EQ(later_reads[1].args[0], std::string(cache) + "/" + openstack::format_md5(hash_of(42)) + ".PNG");
  EXPECT_EQ(base->calls("copy_verified_file").size(), copies);
}

TEST_F(Uploads, SeveralFilesWithFewerThumbnailsThanNames) {
  // Three names, two paths and one thumbnail. x.png has all three, y.png goes up without a
  // thumbnail, and z.png, having no path, gets neither a transfer nor an entry.
  on_model([](model& m) { m.upload_files(1, {"x.png", "y.png", "z.png"}, {"/l/x.png", "/l/y.png"}, {{5}}); });
  EXPECT_EQ(os->count(), 2u) << "only names with a path";
  EXPECT_EQ(file(id_of("docs/x.png")).thumbnail, (std::vector<std::uint8_t>{5}));
  EXPECT_TRUE(file(id_of("docs/y.png")).thumbnail.empty());
  EXPECT_EQ(id_of("docs/z.png"), -1);
}

TEST_F(Uploads, WithoutAStorageSessionTheEntryStaysUploading) {
  on_model([](model& m) { m.storage_session.reset(); });
  // The entry is made before the session is needed, so it exists although no transfer was started.
  EXPECT_FALSE(upload(0, "n.txt", "/l/n.txt"));
  EXPECT_EQ(file(id_of("n.txt")).state, FileState::uploading);
}

TEST_F(Uploads, ALocalFolderBringsItsFoldersWithMarkersAndItsFilesIntoThem) {
  // What the walk returns is not taken as it stands. Of these five paths the first two lie under
  // /home/u and are uploaded; the one with .. in it, the one from another folder and the chosen
  // folder itself are left out.
  os_outcome walked;
  walked.paths = {"/home/u/photos/2020/x.jpg", "/home/u/photos/loose.txt", "/home/u/photos/../escape.txt",
                  "/elsewhere/y.txt", "/home/u"};
  base->inner->set_outcome("expand_local_paths", walked);
  auto root = listen(0);
  // The files and folders are given relative to /home/u. gone/sub has no file in the walk's
  // result, and the checks below expect neither a marker nor a folder for it.
  on_model([](model& m) {
    m.upload_folder(0, "/home/u", {"photos/2020/x.jpg", "photos/loose.txt"}, {"photos", "photos/2020", "gone/sub"});
  });
  settle();

  const auto walks = base->calls("expand_local_paths");
  ASSERT_EQ(walks.size(), 1u);
  EXPECT_EQ(walks[0].lists[0], (std::vector<std::string>{"/home/u/photos/2020/x.jpg", "/home/u/photos/loose.txt"}));

  std::vector<std::string> markers;
  // Markers are told from other requests by their content type. Their addresses end in a slash,
  // and photos comes before photos/2020, parent first; docs was there already and gets none.
  for (const auto& call : base->calls("http_request")) {
    if (header_value(call.headers, "Content-Type") == "application/pseudo-folder") markers.push_back(call.args[1]);
  }
  EXPECT_EQ(markers, (std::vector<std::string>{std::string(storage_url) + "/a@b.c/photos/",
                                               std::string(storage_url) + "/a@b.c/photos/2020/"}));
  std::vector<std::string> urls;
  for (const auto& t : os->all()) urls.push_back(t.url);
  EXPECT_EQ(urls, (std::vector<std::string>{std::string(storage_url) + "/a@b.c/photos/2020/x.jpg",
                                            std::string(storage_url) + "/a@b.c/photos/loose.txt"}));
  EXPECT_EQ(os->all()[0].path, "/home/u/photos/2020/x.jpg");
  EXPECT_EQ(id_of("photos/2020/x.jpg") >= 0, true);
  EXPECT_EQ(id_of("escape.txt"), -1);
  EXPECT_EQ(id_of("photos/../escape.txt"), -1);
  // Counts from 1 because folder 0 is the root. The joined text checks number, order and paths of
  // the folders at once.
  EXPECT_EQ(on_model([](model& m) {
              std::string names;
              for (std::int32_t f = 1; f < m.catalogue->folder_count(); ++f) names += m.catalogue->folder_path(f) + ";";
              return names;
            }),
            "docs;photos;photos/2020;");
  const auto events = root->events();
  // docs is folder 1, so photos becomes folder 2. The event is searched for, not expected at a
  // fixed place, as the root's listener may hear other events too.
  EXPECT_NE(std::find(events.begin(), events.end(), "folder added 2 photos before -1"), events.end());
}

}  // namespace
}  // namespace ov::test
