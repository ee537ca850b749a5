#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "edits_fixture.h"
#include "services/openstack/etag.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;

class Delete : public EditsTest {
 protected:
  // The completions held so far come back, while what they set off (the
  // questions to the store) is held in turn.
  void answer_held_then_hold() {
    {
      auto release = block_model_thread();
      os->inner->release_completions();
      os->inner->wait_idle();
      os->inner->hold_completions();
      release->set_value();
    }
    while (!subject->idle()) std::this_thread::yield();
    ui->wait_idle();
  }
};

TEST_F(Delete, AFolderSendsOneDeletePerFileAndMarkerAndLeavesTransfersAlone) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t y = add_file("a/b/y.txt", 4, FileState::cached);
  const std::int32_t z = add_file("a/z.txt", 5, FileState::downloading);
  const std::int32_t w = add_file("a/b/w.txt", 0, FileState::uploading);
  const std::int32_t a = folder("a");
  const std::int32_t b = folder("a/b");
  auto in_a = listen(a);
  auto in_b = listen(b);
  os->route(storage_url, reply(204));

  os->inner->hold_completions();
  on_model([a](model& m) { m.delete_selection({a}, {}); });
  EXPECT_EQ(state_of(x), FileState::deleting);
  EXPECT_EQ(state_of(y), FileState::deleting);
  EXPECT_EQ(state_of(z), FileState::downloading);
  EXPECT_EQ(state_of(w), FileState::uploading);
  EXPECT_EQ(requests(), (strings{"DELETE a/x.txt", "DELETE a/b/y.txt", "DELETE a/", "DELETE a/b/"}));
  for (const auto& c : os->calls("http_request")) EXPECT_EQ(header(c, "X-Auth-Token"), "tok");
  os->inner->release_completions();
  settle();

  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_EQ(state_of(y), FileState::removed);
  // The markers are gone, yet the folders still hold a download and an
  // upload, so they stay.
  EXPECT_FALSE(folder_gone(a));
  EXPECT_FALSE(folder_gone(b));
  EXPECT_EQ(in_a->events(), (strings{"states " + std::to_string(x) + ":5", "file removed " + std::to_string(x)}));
  EXPECT_EQ(in_b->events(), (strings{"states " + std::to_string(y) + ":5", "file removed " + std::to_string(y)}));
}

TEST_F(Delete, TheLastFileOfAFolderTakesTheMarkersOfEveryFolderItEmptied) {
  const std::int32_t x = add_file("a/b/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t b = folder("a/b");
  auto root = listen(0);
  auto in_a = listen(a);
  os->route(storage_url, reply(204));

  subject->post_delete_selection({}, {x});
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE a/b/x.txt", "DELETE a/b/", "DELETE a/"}));
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_TRUE(folder_gone(a));
  EXPECT_TRUE(folder_gone(b));
  EXPECT_EQ(root->events(), (strings{"folder removed " + std::to_string(a)}));
  EXPECT_EQ(in_a->events(), (strings{"folder removed " + std::to_string(b)}));
}

struct status_case {
  int status;
  bool removed;
};

class DeleteStatus : public Delete, public ::testing::WithParamInterface<status_case> {};

TEST_P(DeleteStatus, OnlySuccessOrNotFoundRemovesTheFile) {
  const std::int32_t g = add_file("notes.txt", 3, FileState::cached);
  auto root = listen(0);
  os->route(object("notes.txt"), reply(GetParam().status));
  subject->post_delete_selection({}, {g});
  settle();
  const std::string id = std::to_string(g);
  if (GetParam().removed) {
    EXPECT_EQ(state_of(g), FileState::removed);
    EXPECT_EQ(root->events(), (strings{"states " + id + ":5", "file removed " + id}));
  } else {
    // Shown again as it was, cached, with its size.
    EXPECT_EQ(state_of(g), FileState::cached);
    EXPECT_EQ(root->events(), (strings{"states " + id + ":5", "updated " + id + " 3 0 4"}));
  }
  // Either way the change is saved.
  EXPECT_FALSE(os->calls("write_protected_file").empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, DeleteStatus,
                         ::testing::Values(status_case{200, true}, status_case{204, true}, status_case{299, true},
                                           status_case{404, true}, status_case{0, false}, status_case{304, false},
                                           status_case{401, false}, status_case{403, false}, status_case{409, false},
                                           status_case{500, false}, status_case{503, false}));

// What the store did with each file decides the report, which comes once
// every delete has settled, its questions included, in the files' order.
struct delete_report_case {
  const char* what;
  // The answers to the requests of a.txt, b.txt and c.txt, in turn: the
  // delete's, then the question's.
  std::vector<std::vector<int>> answers;
  told_files told;
  std::size_t questions;
};

void PrintTo(const delete_report_case& c, std::ostream* out) { *out << c.what; }

class DeleteReport : public Delete, public ::testing::WithParamInterface<delete_report_case> {};

TEST_P(DeleteReport, NamesTheFilesStillOnTheStoreAndWhy) {
  const auto& c = GetParam();
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  std::vector<std::int32_t> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    files.push_back(add_file(names[i], 3, FileState::cached));
    answer_in_turn(names[i], c.answers[i]);
  }
  report_catcher report;
  subject->post_delete_selection({}, files, report.reply());
  settle();
  EXPECT_EQ(report.told(), c.told);
  EXPECT_EQ(report.answers(), 1);
  EXPECT_EQ(requests_of("HEAD").size(), c.questions);
  // The rows left are exactly the files told, shown as they were.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool told = std::any_of(c.told.begin(), c.told.end(), [&](const auto& t) { return t.first == names[i]; });
    EXPECT_EQ(state_of(files[i]), told ? FileState::cached : FileState::removed) << names[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteReport,
    ::testing::Values(
        delete_report_case{"all deleted", {{204}, {200}, {404}}, {}, 0},
        delete_report_case{"refused",
                           {{500, 200}, {204}, {403}},
                           {{"a.txt", failure_reason::refused}, {"c.txt", failure_reason::refused}},
                           1},
        // The store's front failed, and the object server had deleted them
        // all the same, or not.
        delete_report_case{"failed at the front, then gone", {{503, 404}, {500, 404}, {204}}, {}, 2},
        delete_report_case{"failed at the front, then unanswered",
                           {{503, 0}, {502, 503}, {204}},
                           {{"a.txt", failure_reason::refused}, {"b.txt", failure_reason::refused}},
                           2},
        delete_report_case{"session ended",
                           {{401}, {204}, {204}},
                           {{"a.txt", failure_reason::session_ended}},
                           0},
        delete_report_case{"cut off, then gone", {{0, 404}, {204}, {204}}, {}, 1},
        delete_report_case{"cut off, then there", {{0, 200}, {204}, {204}}, {{"a.txt", failure_reason::no_answer}}, 1},
        delete_report_case{
            "cut off, then unanswered", {{204}, {0, 0}, {204}}, {{"b.txt", failure_reason::no_answer}}, 1},
        delete_report_case{"mixed",
                           {{0, 200}, {503, 200}, {0, 404}},
                           {{"a.txt", failure_reason::no_answer}, {"b.txt", failure_reason::refused}},
                           3}),
    case_name<delete_report_case>);

// In a container that keeps versions, each delete the store took is asked
// again: where the store serves an older version under the name, the row
// shows that one, as the store holds it, and the report says so.
TEST_F(Delete, AVersionedContainerShowsTheOlderVersionThatCameBack) {
  const std::int32_t back = add_file("a.txt", 3, FileState::cached);
  const std::int32_t gone = add_file("b.txt", 4, FileState::remote);
  const std::int32_t refused = add_file("c.txt", 5, FileState::remote);
  on_model([](model& m) {
    m.store_facts.versioned = true;
    m.store_facts_epoch = m.account_epoch;
  });
  const std::string older = "0123456789abcdef0123456789abcdef";
  auto asked = std::make_shared<int>(0);
  os->route_with(object("a.txt"), [asked, older](const std::string&) {
    os_outcome o = reply(++*asked == 1 ? 204 : 200);
    if (*asked > 1) o.headers = {{"Content-Length", "1234"}, {"Etag", older}};
    return o;
  });
  answer_in_turn("b.txt", {204, 404});
  answer_in_turn("c.txt", {403});
  auto root = listen(0);
  report_catcher report;
  subject->post_delete_selection({}, {back, gone, refused}, report.reply());
  settle();
  EXPECT_EQ(report.told(), (told_files{{"a.txt", failure_reason::older_version_back},
                                       {"c.txt", failure_reason::refused}}));
  EXPECT_EQ(requests_of("HEAD"), (strings{"HEAD a.txt", "HEAD b.txt"}));
  const file_record r = on_model([back](model& m) { return m.catalogue->describe_file(back); });
  EXPECT_EQ(r.state, FileState::remote) << "the cached copy is of the version deleted";
  EXPECT_EQ(r.size, 1234u);
  EXPECT_EQ(openstack::format_md5(r.hash), older);
  EXPECT_EQ(state_of(gone), FileState::removed);
  EXPECT_EQ(state_of(refused), FileState::remote);
}

// In a container that keeps versions, a delete cut off or failed at the
// store's front is asked with HEAD too: the version it was to delete, still
// served, says it was not done; an older one says it was.
struct uncertain_versioned_case {
  const char* what;
  int delete_status;
  int head_status;
  bool same_version;  // the HEAD serves the version that was to go
  bool removed;
  told_files told;
};

void PrintTo(const uncertain_versioned_case& c, std::ostream* out) { *out << c.what; }

class UncertainVersionedDelete : public Delete, public ::testing::WithParamInterface<uncertain_versioned_case> {};

TEST_P(UncertainVersionedDelete, TheRowFollowsWhatTheStoreServes) {
  const auto& c = GetParam();
  const std::string deleted = "fedcba9876543210fedcba9876543210";
  const std::string older = "0123456789abcdef0123456789abcdef";
  const std::int32_t g = add_file("a.txt", 3, FileState::cached, openstack::parse_md5(deleted));
  on_model([](model& m) {
    m.store_facts.versioned = true;
    m.store_facts_epoch = m.account_epoch;
  });
  auto asked = std::make_shared<int>(0);
  os->route_with(object("a.txt"), [asked, c, deleted, older](const std::string&) {
    if (++*asked == 1) return reply(c.delete_status);
    os_outcome o = reply(c.head_status);
    if (c.head_status == 200) o.headers = {{"Content-Length", "1234"}, {"Etag", c.same_version ? deleted : older}};
    return o;
  });
  report_catcher report;
  subject->post_delete_selection({}, {g}, report.reply());
  settle();
  EXPECT_EQ(requests_of("HEAD"), (strings{"HEAD a.txt"}));
  EXPECT_EQ(report.told(), c.told);
  if (c.removed) {
    EXPECT_EQ(state_of(g), FileState::removed);
    return;
  }
  const file_record r = on_model([g](model& m) { return m.catalogue->describe_file(g); });
  const bool back = c.head_status == 200 && !c.same_version;
  EXPECT_EQ(r.state, back ? FileState::remote : FileState::cached);
  EXPECT_EQ(r.size, back ? 1234u : 3u);
  EXPECT_EQ(openstack::format_md5(r.hash), back ? older : deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UncertainVersionedDelete,
    ::testing::Values(
        uncertain_versioned_case{"failed at the front, nothing served", 503, 404, false, true, {}},
        uncertain_versioned_case{"failed at the front, an older version served", 503, 200, false, false,
                                 {{"a.txt", failure_reason::older_version_back}}},
        uncertain_versioned_case{"failed at the front, still served", 503, 200, true, false,
                                 {{"a.txt", failure_reason::refused}}},
        uncertain_versioned_case{"cut off, an older version served", 0, 200, false, false,
                                 {{"a.txt", failure_reason::older_version_back}}},
        uncertain_versioned_case{"cut off, no answer", 0, 0, false, false, {{"a.txt", failure_reason::no_answer}}}),
    case_name<uncertain_versioned_case>);

// Without versioning nothing is asked after a delete the store took.
TEST_F(Delete, AnUnversionedContainerIsNotAskedAgain) {
  const std::int32_t g = add_file("a.txt", 3, FileState::cached);
  os->route(object("a.txt"), reply(204));
  subject->post_delete_selection({}, {g});
  settle();
  EXPECT_TRUE(requests_of("HEAD").empty());
  EXPECT_EQ(state_of(g), FileState::removed);
}

// A delete the transport dropped before sending it changed nothing on the
// store: nothing is asked about it, and its object is as the catalogue had it.
struct never_sent_case {
  const char* queued;  // the object whose delete waits unsent when "Cancel All" comes
  const char* unless;  // a longer name that is not queued
  FileState file_after;
  strings sent;
  told_files told;
};

class NeverSentDelete : public Delete, public ::testing::WithParamInterface<never_sent_case> {};

TEST_P(NeverSentDelete, AsksNothingAndLeavesTheObjectAsItWas) {
  const auto& c = GetParam();
  const std::int32_t x = add_file("a/x.txt", 3, FileState::cached);
  const std::int32_t a = folder("a");
  os->route(storage_url, reply(204));
  os->queue(object(c.queued), c.unless);
  report_catcher report;
  subject->post_delete_selection({}, {x}, report.reply());
  settle();
  cancel_all();
  settle();
  os->release(object(c.queued));
  settle();
  EXPECT_EQ(requests(), c.sent);
  EXPECT_EQ(state_of(x), c.file_after);
  // The folder's marker is still on the store: the folder is shown.
  EXPECT_FALSE(folder_gone(a));
  EXPECT_EQ(report.told(), c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, NeverSentDelete,
    ::testing::Values(never_sent_case{"a/x.txt", "", FileState::cached, {}, {{"x.txt", failure_reason::cancelled}}},
                      // The folder's marker goes once its last file has.
                      never_sent_case{"a/", "x.txt", FileState::removed, {"DELETE a/x.txt"}, {}}));

TEST_F(Delete, AChosenFolderWhoseMarkerTheStoreKeepsIsTold) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t e = folder("a/e");
  os->route(object("a/x.txt"), reply(204));
  os->route(object("a/e/"), reply(204));
  os->route(object("a/"), reply(500));
  report_catcher report;
  subject->post_delete_selection({a}, {}, report.reply());
  settle();
  EXPECT_EQ(report.told(), (told_files{{"a", failure_reason::refused}}));
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_TRUE(folder_gone(e));
  EXPECT_FALSE(folder_gone(a));
}

// A sign-out while deletes and their questions are under way drops the
// report, and nothing keeps its reply.
TEST_F(Delete, ASignOutDropsTheReportAndItsReply) {
  std::vector<std::int32_t> files;
  for (int i = 0; i < 6; ++i) files.push_back(add_file("f" + std::to_string(i) + ".txt", 3, FileState::remote));
  os->route(storage_url, reply(0));
  report_catcher report;
  os->inner->hold_completions();
  on_model([&](model& m) { m.delete_selection({}, files, report.reply()); });
  // The cut-off deletes come back: a few questions go out, the rest wait.
  answer_held_then_hold();
  ASSERT_EQ(requests_of("HEAD").size(), 4u);
  on_model([](model& m) { m.sign_out([] {}); });
  os->inner->release_completions();
  settle();
  EXPECT_EQ(report.answers(), 0);
  EXPECT_FALSE(report.reply_held());
}

TEST_F(Delete, ARepeatedDeleteThatFailsLeavesTheFileRemote) {
  // Left deleting by the last run: its earlier state is not known.
  const std::int32_t g = add_file("old.txt", 3, FileState::deleting);
  os->route(object("old.txt"), reply(500));
  on_model([g](model& m) { m.delete_pending_files({g}); });
  settle();
  EXPECT_EQ(state_of(g), FileState::remote);
}

// A cancelled delete may have reached the store before it was cut off:
// each one's object is asked about, and the answer decides its row.
TEST_F(Delete, CancelAllAsksTheStoreAboutEveryDeleteItCutOff) {
  const std::int32_t kept = add_file("kept.jpg", 3, FileState::cached);
  const std::int32_t gone = add_file("gone.jpg", 3, FileState::remote);
  const std::int32_t unsure = add_file("a/unsure.txt", 3, FileState::remote);
  auto root = listen(0);
  // Whatever the deletes would have been answered, they are cancelled; the
  // routes answer the questions.
  os->route(object("kept.jpg"), reply(200));
  os->route(object("gone.jpg"), reply(404));
  os->route(object("a/unsure.txt"), reply(503));
  os->route(object("a/"), reply(200));
  // Still in the transport's queue when "Cancel All" comes: never sent.
  const std::int32_t later = add_file("later.txt", 3, FileState::remote);
  os->queue(object("later.txt"));
  report_catcher report;
  os->inner->hold_completions();
  on_model([&](model& m) { m.delete_selection({}, {kept, gone, unsure, later}, report.reply()); });
  EXPECT_EQ(cancel_all(), 4u);
  os->inner->release_completions();
  settle();

  EXPECT_EQ(requests_of("HEAD"), (strings{"HEAD a/unsure.txt", "HEAD gone.jpg", "HEAD kept.jpg"}));
  EXPECT_EQ(state_of(kept), FileState::cached);
  EXPECT_EQ(state_of(gone), FileState::removed);
  // No answer that says either way: shown as it was.
  EXPECT_EQ(state_of(unsure), FileState::remote);
  EXPECT_EQ(state_of(later), FileState::remote);
  EXPECT_EQ(report.told(), (told_files{{"kept.jpg", failure_reason::cancelled},
                                       {"unsure.txt", failure_reason::cancelled},
                                       {"later.txt", failure_reason::cancelled}}));
  const auto events = root->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "file removed " + std::to_string(gone)), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "updated " + std::to_string(kept) + " 3 0 4"), events.end());
}

// Thousands of deletes cancelled at once must not become thousands of
// questions at once; a second "Cancel All" ends the questions too, and what
// they were to learn keeps its earlier state.
TEST_F(Delete, TheQuestionsGoAFewAtATimeAndASecondCancelAllEndsThem) {
  std::vector<std::int32_t> files;
  for (int i = 0; i < 10; ++i) files.push_back(add_file("f" + std::to_string(i) + ".txt", 3, FileState::remote));
  os->route(storage_url, reply(404));
  os->inner->hold_completions();
  on_model([files](model& m) { m.delete_selection({}, files); });
  EXPECT_EQ(cancel_all(), 10u);
  // The cut-off deletes come back while the questions are held.
  answer_held_then_hold();
  EXPECT_EQ(requests_of("HEAD").size(), 4u);
  EXPECT_EQ(cancel_all(), 4u) << "the questions under way";
  os->inner->release_completions();
  settle();
  EXPECT_EQ(requests_of("HEAD").size(), 4u);
  for (const std::int32_t g : files) EXPECT_EQ(state_of(g), FileState::remote);
}

// A folder delete cut off by "Cancel All": its marker is asked about too.
// The store holds one file still but no marker: the folder stays for that
// file, and goes with it.
TEST_F(Delete, AFolderDeleteCutOffFollowsTheStore) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t y = add_file("a/y.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  os->route(object("a/x.txt"), reply(200));
  os->route(object("a/y.txt"), reply(404));
  os->route(object("a/"), reply(404));
  os->inner->hold_completions();
  on_model([a](model& m) { m.delete_selection({a}, {}); });
  EXPECT_EQ(cancel_all(), 3u);
  os->inner->release_completions();
  settle();
  EXPECT_EQ(requests_of("HEAD"), (strings{"HEAD a/", "HEAD a/x.txt", "HEAD a/y.txt"}));
  EXPECT_EQ(state_of(x), FileState::remote);
  EXPECT_EQ(state_of(y), FileState::removed);
  EXPECT_FALSE(folder_gone(a));

  os->route(object("a/x.txt"), reply(204));
  subject->post_delete_selection({}, {x});
  settle();
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_TRUE(folder_gone(a));
}

// The marker's delete after the folder's last file: refused, or failed at
// the store's front, which may have deleted it all the same. The folder is
// shown while the store holds its marker.
struct marker_delete_case {
  std::vector<int> answers;  // the delete's, then the question's
  bool shown;
  strings sent;
};

class MarkerDelete : public Delete, public ::testing::WithParamInterface<marker_delete_case> {};

TEST_P(MarkerDelete, ShowsTheFolderWhileTheStoreHoldsItsMarker) {
  const auto& c = GetParam();
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  auto root = listen(0);
  // The marker's name begins the file's: only the marker is answered in turn.
  auto next = std::make_shared<std::size_t>(0);
  os->route_with(object("a/"), [c, next](const std::string& url) {
    if (url != object("a/")) return reply(204);
    return reply(c.answers[std::min((*next)++, c.answers.size() - 1)]);
  });
  subject->post_delete_selection({}, {x});
  settle();
  EXPECT_EQ(requests(), c.sent);
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_EQ(folder_gone(a), !c.shown);
  EXPECT_EQ(root->events(), (strings{"folder " + std::string(c.shown ? "added " : "removed ") + std::to_string(a) +
                                     (c.shown ? " a before -1" : "")}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MarkerDelete,
    ::testing::Values(marker_delete_case{{403}, true, {"DELETE a/x.txt", "DELETE a/"}},
                      marker_delete_case{{500, 500}, true, {"DELETE a/x.txt", "DELETE a/", "HEAD a/"}},
                      marker_delete_case{{503, 200}, true, {"DELETE a/x.txt", "DELETE a/", "HEAD a/"}},
                      marker_delete_case{{503, 404}, false, {"DELETE a/x.txt", "DELETE a/", "HEAD a/"}}));

// The folder's marker went while a refused file kept the folder; the
// folder is then made again, and its marker with it: the last file's delete
// takes that marker too.
TEST_F(Delete, AFolderMadeAgainAfterItsMarkerWentTakesItsNewMarkerAlong) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  answer_in_turn("a/x.txt", {403, 204});
  os->route(object("a/"), reply(204));
  subject->post_delete_selection({a}, {});
  settle();
  ASSERT_EQ(state_of(x), FileState::remote);
  ASSERT_FALSE(folder_gone(a));
  on_model([](model& m) { m.create_folder(0, "a", [](folder_create_result) {}); });
  settle();
  subject->post_delete_selection({}, {x});
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE a/x.txt", "DELETE a/", "PUT a/", "DELETE a/x.txt", "DELETE a/"}));
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_TRUE(folder_gone(a));
}

TEST_F(Delete, AnEmptyFolderGoesWithItsMarker) {
  const std::int32_t a = folder("a");
  auto root = listen(0);
  os->route(storage_url, reply(204));
  subject->post_delete_selection({a}, {});
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE a/"}));
  EXPECT_TRUE(folder_gone(a));
  EXPECT_EQ(root->events(), (strings{"folder removed " + std::to_string(a)}));
}

TEST_F(Delete, AFolderWhoseMarkerWentFirstGoesWhenItsLastSubFolderDoes) {
  // The folder's own marker is answered first, while its empty sub-folder
  // is still there: the folder is empty only once the sub-folder's answer
  // is in, and goes then.
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t e = folder("a/e");
  os->route(storage_url, reply(204));
  subject->post_delete_selection({}, {x});
  settle();
  ASSERT_FALSE(folder_gone(a)) << "a still holds e";
  auto root = listen(0);
  auto in_a = listen(a);
  subject->post_delete_selection({a}, {});
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE a/x.txt", "DELETE a/", "DELETE a/e/"}));
  EXPECT_TRUE(folder_gone(e));
  EXPECT_TRUE(folder_gone(a));
  EXPECT_EQ(root->events(), (strings{"folder removed " + std::to_string(a)}));
  EXPECT_EQ(in_a->events(), (strings{"folder removed " + std::to_string(e)}));
}

TEST_F(Delete, WithoutAStorageSessionTheFilesStayDeletingAndNothingIsSent) {
  const std::int32_t g = add_file("a/x.txt", 3, FileState::remote);
  on_model([](model& m) { m.storage_session.reset(); });
  subject->post_delete_selection({folder("a")}, {g});
  settle();
  EXPECT_EQ(state_of(g), FileState::deleting);
  EXPECT_TRUE(requests().empty());
}

TEST_F(Delete, ACompletionForAnAccountThatSignedOutChangesNothing) {
  const std::int32_t g = add_file("x.txt", 3, FileState::remote);
  os->route(storage_url, reply(204));
  os->inner->hold_completions();
  on_model([g](model& m) { m.delete_selection({}, {g}); });
  // Another account with a file under the same id.
  on_model([](model& m) {
    m.reset_account();
    m.user_name = "d@e.f";
    m.install_catalogue(std::make_unique<content_index>());
    install_session(m);
  });
  const std::int32_t same = add_file("y.txt", 3, FileState::remote);
  ASSERT_EQ(same, g);
  os->inner->release_completions();
  settle();
  EXPECT_EQ(state_of(same), FileState::remote);
}

}  // namespace
}  // namespace ov::test
