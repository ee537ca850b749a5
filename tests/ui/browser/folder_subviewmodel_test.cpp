/*
 * Tests the folder screen's viewmodel against a real model, with recording views and forms in
 * place of widgets. The fixture signs in with a small tree and shows the root; tests then select
 * or activate rows, run numbered actions and call settle() before looking at the outcome. That
 * outcome is read from three sides: calls on the view and form, the viewmodel's own selection, and
 * requests that reached the OS layer. Replies arrive later, so several tests also drop a folder or
 * form while an answer is pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/browser_fixture.h"
#include "ui/dialogs/create_folder_viewmodel.h"
#include "ui/dialogs/rename_file_subviewmodel.h"
#include "ui/dialogs/rename_folder_viewmodel.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;
// The kinds that activate() and is_selected() take next to a position; folders and files are each
// numbered from 0.
constexpr std::int32_t folder_kind = 0;
constexpr std::int32_t file_kind = 1;

// The root holds the folders docs and music and the files a.txt (1234
// bytes), b.jpg (1.5 MB) and c.mp4 (999 bytes); docs holds d.txt.
class Browser : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // Rows come in name order, which fixes the positions used throughout: files a.txt 0, b.jpg 1,
    // c.mp4 2; folders docs 0, music 1.
    sign_in_with(
        {{"a.txt", 1234}, {"b.jpg", 1500000}, {"c.mp4", 999}, {"docs/", 0}, {"docs/d.txt", 10}, {"music/", 0}});
    root = show(0);
  }

  // Reads the names from the view, so it tells what was shown and not what the viewmodel holds.
  std::vector<std::string> names_of_files() const {
    std::vector<std::string> names;
    for (const auto& f : root.view->files) names.push_back(f.name);
    return names;
  }

  shown_folder root;
};

TEST_F(Browser, TheFirstListingGivesEveryRowUnselectedWithItsSizeAndTheRootsTitle) {
  auto fresh = make_vm(0);
  auto view = std::make_shared<recording_folder_view>();
  auto host = std::make_shared<recording_form_view>();
  // View, host and form are attached before the listing is asked for, so the calls made while it
  // arrives are recorded too.
  fresh->set_view(view);
  fresh->onload(host, std::make_shared<recording_form>());
  bool replied = false;
  fresh->request_listing([&replied] { replied = true; });
  settle();

  EXPECT_TRUE(replied);
  // The numbers are the counts of folders and files, 2 and 3, not ids.
  EXPECT_EQ(view->calls.back(), "set_contents 2 3");
  ASSERT_EQ(view->folders.size(), 2u);
  EXPECT_EQ(view->folders[0].name, "docs");
  EXPECT_EQ(view->folders[0].id, folder_id("docs"));
  ASSERT_EQ(view->files.size(), 3u);
  EXPECT_EQ(view->files[1].name, "b.jpg");
  EXPECT_EQ(view->files[1].id, file_id("b.jpg"));
  strings details;
  for (const auto& f : view->files) {
    EXPECT_FALSE(f.selected);
    details.push_back(f.detail);
  }
  // Sizes are shortened in steps of a thousand: 1234 reads 1.2 KB and 1500000 reads 1.5 MB, while
  // 999 stays a bare number.
  EXPECT_EQ(details, (strings{"1.2 KB", "1.5 MB", "999"}));
  EXPECT_EQ(host->titles, (strings{"Directory", "Directory"}));
}

// A sign-in whose listing fails is told on the explorer's message line with
// its cause; without a saved catalogue the top folder says the listing
// failed instead of looking empty.
class FailedListing : public BrowserTest {};

TEST_F(FailedListing, IsToldOnTheMessageLineAndInTheEmptyTopFolder) {
  os->route("identity.test", reply(200, token_reply()));
  // The token is granted and the listing alone fails, so the sign-in still answers with an empty
  // error below.
  os->route("?format=json", reply(500));
  auto answer = std::make_shared<std::promise<std::string>>();
  subject->post_sign_in(email, "secret", false, [answer](std::string error) { answer->set_value(error); });
  ASSERT_EQ(answer->get_future().get(), "");
  settle();
  auto root = show(0);
  settle();
  const std::string said =
      "show_message Listing the account failed (refused by the storage service, status 500): nothing of it can be "
      "shown.";
  // Exactly one such line is allowed: a missing message and a repeated one both fail.
  EXPECT_EQ(std::count(root.form->calls.begin(), root.form->calls.end(), said), 1) << ::testing::PrintToString(root.form->calls);
  // The view was told while the rows were still being asked for, and is
  // told again when it is set anew.
  auto view = std::make_shared<recording_folder_view>();
  root.vm->set_view(view);
  EXPECT_NE(std::find(view->calls.begin(), view->calls.end(), "show_listing_failed Listing failed"), view->calls.end())
      << ::testing::PrintToString(view->calls);
}

TEST_F(Browser, AListingThatCameSaysNothingOfAFailure) {
  for (const auto& call : root.form->calls) EXPECT_EQ(call.find("Listing the account failed"), std::string::npos);
}

TEST_F(Browser, AChildFolderIsTitledByItsName) {
  auto docs = show(folder_id("docs"));
  EXPECT_EQ(docs.host->titles.back(), "docs");
  ASSERT_EQ(docs.view->files.size(), 1u);
  EXPECT_EQ(docs.view->files[0].name, "d.txt");
}

TEST_F(Browser, AListingReplyAfterTheViewmodelWentIsDroppedAndReleasedOnTheUiThread) {
  auto gone = make_vm(0);
  bool replied = false;
  // The token is captured by the callback and serves as a probe: once the local reference is gone,
  // it expires when the callback itself is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  gone->request_listing([&replied, token] { replied = true; });
  token.reset();
  // Nothing has been drained yet, so the viewmodel goes while its reply is still to be delivered.
  gone.reset();
  settle();
  EXPECT_FALSE(replied);
  EXPECT_TRUE(watch.expired());
}

TEST_F(Browser, WithoutAViewNoRowsAreBuiltUntilOneIsSet) {
  auto vm = make_vm(0);
  // An empty callback is accepted; the listing is asked for all the same.
  vm->request_listing({});
  settle();
  auto view = std::make_shared<recording_folder_view>();
  vm->set_view(view);
  // The rows are handed over in one call when the view is set, without an earlier empty
  // set_contents.
  EXPECT_EQ(view->calls, (strings{"set_contents 2 3"}));
}

TEST_F(Browser, RowTextShowsRunningPercentsAndOtherwiseTheSize) {
  const std::int32_t a = file_id("a.txt");
  struct row_case {
    std::int32_t percent;
    std::string text;
  };
  // Percents 1 and 42 are shown as such, while 0 and 100 fall back to the size, 1.2 KB, even
  // though the state is still downloading.
  for (const row_case& c : {row_case{42, "42 %"}, row_case{1, "1 %"}, row_case{0, "1.2 KB"}, row_case{100, "1.2 KB"}}) {
    root.vm->on_file_updated(a, 0, 1234, c.percent, FileState::downloading, {});
    EXPECT_EQ(root.vm->row_text(0), c.text) << c.percent;
  }
  // Files have positions 0 to 2, so 3 and -1 lie just outside and give an empty text.
  EXPECT_EQ(root.vm->row_text(3), "");
  EXPECT_EQ(root.vm->row_text(-1), "");
}

TEST_F(Browser, ActivatingACachedFileWithNothingSelectedPreviewsItWithoutSelecting) {
  set_state(file_id("b.jpg"), FileState::cached);
  // Gives the viewmodel's row the cached state as well. This reaches the view as a call, which is
  // why the calls are cleared before the activation.
  root.vm->on_file_states({file_id("b.jpg")}, {FileState::cached});
  root.view->calls.clear();

  root.vm->activate(file_kind, 1, 0);
  settle();
  ASSERT_EQ(root.view->calls.size(), 1u);
  // The opened path is made of the file's id and its name, below /data/opened.
  EXPECT_EQ(root.view->calls[0], "open_image b.jpg /data/opened/" + std::to_string(file_id("b.jpg")) + "/b.jpg owner");
  EXPECT_EQ(root.vm->selected_file_count(), 0);
  root.view->owners.clear();
}

TEST_F(Browser, ActivatingSelectsWhereItDoesNotOpen) {
  set_state(file_id("b.jpg"), FileState::cached);
  root.vm->on_file_states({file_id("b.jpg")}, {FileState::cached});
  root.view->calls.clear();

  // The third argument is the mode. With 0 a row may open, and is selected where it does not; with
  // 1 the selection is switched.
  root.vm->activate(file_kind, 0, 0);  // remote: selected
  root.vm->activate(file_kind, 1, 0);  // cached, but a row is selected
  root.vm->activate(folder_kind, 1, 1);
  settle();
  EXPECT_EQ(root.view->calls,
            (strings{"set_file_selected 0 true", "set_file_selected 1 true", "set_folder_selected 1 true"}));
  EXPECT_TRUE(root.vm->is_selected(file_kind, 1));
  EXPECT_TRUE(root.vm->is_selected(folder_kind, 1));
  EXPECT_EQ(root.vm->selected_file_count(), 2);
  EXPECT_EQ(root.vm->selected_folder_count(), 1);

  // Mode 1 on a selected row takes it out of the selection again.
  root.vm->activate(file_kind, 0, 1);
  EXPECT_EQ(root.view->calls.back(), "set_file_selected 0 false");
  EXPECT_FALSE(root.vm->is_selected(file_kind, 0));
}

TEST_F(Browser, ActivatingAFolderWithNothingSelectedPushesItsChildWithItsRows) {
  root.vm->activate(folder_kind, 0, 0);
  ASSERT_EQ(root.view->pushed_folders.size(), 1u);
  auto child = root.view->pushed_folders[0];
  EXPECT_EQ(child.first->folder_id(), folder_id("docs"));
  auto child_view = std::make_shared<recording_folder_view>();
  child.first->set_view(child_view);
  settle();
  // The view is attached before the child's listing has come, so it first gets no rows and then
  // the one file of docs.
  EXPECT_EQ(child_view->calls, (strings{"set_contents 0 0", "set_contents 0 1"}));
  EXPECT_EQ(root.vm->selected_folder_count(), 0);
}

TEST_F(Browser, PositionsKindsAndModesOutsideTheRowsChangeNothing) {
  struct bad_case {
    std::int32_t kind, position, mode;
  };
  // Each case has a single value out of range: positions beyond either end, kind 2, and modes 2
  // and -1. The other values are valid, so each check is tried by itself.
  for (const bad_case& c : {bad_case{file_kind, 3, 1}, bad_case{file_kind, -1, 1}, bad_case{folder_kind, 2, 1},
                            bad_case{2, 0, 1}, bad_case{file_kind, 0, 2}, bad_case{folder_kind, 0, -1}}) {
    root.vm->activate(c.kind, c.position, c.mode);
    EXPECT_FALSE(root.vm->is_selected(c.kind, c.position));
  }
  settle();
  EXPECT_TRUE(root.view->calls.empty());
  EXPECT_TRUE(root.form->calls.empty());
  EXPECT_TRUE(root.view->pushed_folders.empty());
  EXPECT_EQ(root.vm->selected_file_count() + root.vm->selected_folder_count(), 0);
  EXPECT_TRUE(root.vm->thumbnail(3).empty());
}

TEST_F(Browser, TheFormFollowsTheSelectionCountBelowThree) {
  struct step {
    std::int32_t kind, position;
    strings form_calls;
  };
  // The steps build on each other and must keep their order. Control 4 is enabled on reaching one
  // row from either side, control 3 on going from one to two, and it is disabled at none. Between
  // two and three nothing is sent, so going down to two differs from going up to it.
  const std::vector<step> steps = {
      {file_kind, 0, {"set_enabled 4 true"}},   // 0 -> 1
      {file_kind, 1, {"set_enabled 3 true"}},   // 1 -> 2
      {folder_kind, 0, {}},                     // 2 -> 3
      {folder_kind, 0, {}},                     // 3 -> 2
      {file_kind, 1, {"set_enabled 4 true"}},   // 2 -> 1
      {file_kind, 0, {"set_enabled 3 false"}},  // 1 -> 0
  };
  for (const step& s : steps) {
    root.form->clear_calls();
    root.vm->activate(s.kind, s.position, 1);
    EXPECT_EQ(root.form->calls, s.form_calls) << s.kind << " " << s.position;
  }
}

TEST_F(Browser, SetSelectionIgnoresIdsTheFolderDoesNotList) {
  const std::int32_t b = file_id("b.jpg");
  const std::int32_t d = file_id("docs/d.txt");
  // docs/d.txt exists but belongs to another folder, and 9999 is no file of the root, so of three
  // ids only b.jpg counts.
  root.vm->set_selection(true, {}, {d, b, 9999});
  EXPECT_EQ(root.vm->selected_file_count(), 1);
  EXPECT_TRUE(root.vm->is_selected(file_kind, 1));
  root.vm->set_selection(true, {folder_id("music"), 9999, -1}, {});
  EXPECT_TRUE(root.vm->is_selected(folder_kind, 1));
  EXPECT_EQ(root.vm->selected_folder_count(), 1);
  root.vm->set_selection(false, {folder_id("music")}, {b});
  EXPECT_EQ(root.vm->selected_file_count() + root.vm->selected_folder_count(), 0);
  // set_selection changes the selection silently; neither the view nor the form is told, unlike
  // with activate().
  EXPECT_TRUE(root.view->calls.empty());
  EXPECT_TRUE(root.form->calls.empty());
}

TEST_F(Browser, DownloadSendsOneGetPerSelectedFileAndFilesBelowSelectedFolders) {
  // With nothing selected, the download action sends no request.
  root.vm->on_action(5);
  settle();
  EXPECT_TRUE(requests().empty());

  // A selected folder stands for the files below it, so docs becomes GET docs/d.txt next to the
  // file c.mp4.
  root.vm->set_selection(true, {folder_id("docs")}, {file_id("c.mp4")});
  root.form->clear_calls();
  root.vm->on_action(5);
  settle();
  auto sent = requests();
  // Sorted so that the test does not depend on the order in which the downloads are sent.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (strings{"GET c.mp4", "GET docs/d.txt"}));
  // Starting the action also ends the selection: the action's error is cleared and control 3 is
  // disabled.
  EXPECT_EQ(root.form->calls_starting("set_"), (strings{"set_error 5 ", "set_enabled 3 false"}));
  EXPECT_EQ(root.vm->selected_file_count() + root.vm->selected_folder_count(), 0);
  EXPECT_EQ(state_of(file_id("a.txt")), FileState::remote);
}

TEST_F(Browser, DeleteSendsOneDeletePerSelectedPathAndNothingElse) {
  root.vm->set_selection(true, {folder_id("music")}, {file_id("a.txt"), file_id("c.mp4")});
  root.vm->on_action(6);
  settle();
  // Not sorted, so the order counts here: the files first, then the folder, whose object is named
  // with a trailing slash.
  EXPECT_EQ(requests(), (strings{"DELETE a.txt", "DELETE c.mp4", "DELETE music/"}));
  EXPECT_EQ(state_of(file_id("b.jpg")), FileState::remote);
  EXPECT_EQ(names_of_files(), (strings{"b.jpg"}));
}

TEST_F(Browser, AListingThatShiftsRowsKeepsTheSelectionOnTheSameFiles) {
  // An upload puts its row first; the next listing puts it in name order,
  // so every row after it moves. The selection must stay on c.mp4.
  os->route(storage_url, reply(201));
  // Gives the file to upload a size of 5 bytes, as no real file stands behind the path.
  os->inner->set_outcome("file_size", [] {
    os_outcome o;
    o.number = 5;
    return o;
  }());
  root.vm->activate(file_kind, 2, 1);
  root.vm->upload_file("z.txt", "/home/ann/z.txt", {});
  settle();
  // z.txt took position 0, so c.mp4 moved from 2 to 3 and its selection had to move along.
  ASSERT_EQ(names_of_files(), (strings{"z.txt", "a.txt", "b.jpg", "c.mp4"}));
  EXPECT_TRUE(root.vm->is_selected(file_kind, 3));

  subject->cancel_all_tasks([](unsigned long long) {});
  settle();
  // z.txt has gone from first to last, which brings c.mp4 back to position 2; a selection kept by
  // position would now mark z.txt.
  ASSERT_EQ(names_of_files(), (strings{"a.txt", "b.jpg", "c.mp4", "z.txt"}));
  EXPECT_TRUE(root.vm->is_selected(file_kind, 2));
  EXPECT_TRUE(root.view->files[2].selected);
  EXPECT_EQ(root.vm->selected_file_count(), 1);

  // Forgets the upload's requests, so that the list below holds the delete alone.
  os->inner->clear_calls();
  root.vm->on_action(6);
  settle();
  EXPECT_EQ(requests(), (strings{"DELETE c.mp4"}));
}

TEST_F(Browser, ClearAndSelectAllReachTheViewAndTheForm) {
  root.vm->activate(file_kind, 2, 1);
  root.vm->activate(folder_kind, 1, 1);
  root.view->calls.clear();
  root.form->clear_calls();
  root.vm->on_action(1);
  // The brackets hold positions, folders first: music at 1, then c.mp4 at 2.
  EXPECT_EQ(root.view->calls, (strings{"deselect [1] [2]"}));
  EXPECT_EQ(root.form->calls, (strings{"set_error 1 ", "set_enabled 3 false"}));
  root.vm->on_action(1);
  // With nothing left selected, the second clear makes no further call on the view.
  EXPECT_EQ(root.view->calls.size(), 1u);

  root.vm->on_action(2);
  EXPECT_EQ(root.view->calls.back(), "select_all");
  EXPECT_EQ(root.form->calls.back(), "set_enabled 3 true");
  EXPECT_EQ(root.vm->selected_file_count(), 3);
  EXPECT_EQ(root.vm->selected_folder_count(), 2);
}

TEST_F(Browser, RenameOpensTheDialogOfTheOneSelectedRowAFileFirst) {
  root.vm->activate(file_kind, 0, 1);
  root.vm->activate(file_kind, 1, 1);
  // Two files are selected, so it is not clear which to rename and no dialog opens.
  root.vm->on_action(7);
  EXPECT_TRUE(root.host->pushed.empty());

  // Switches a.txt off again, leaving one file and one folder. That is accepted, and the file has
  // precedence.
  root.vm->activate(file_kind, 0, 1);
  root.vm->activate(folder_kind, 1, 1);
  root.view->calls.clear();
  root.vm->on_action(7);
  ASSERT_EQ(root.host->pushed.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<rename_file_subviewmodel>(root.host->pushed[0]), nullptr);
  // Opening the dialog deselects the file, here position 1. The next rename therefore finds only
  // the folder music.
  EXPECT_EQ(root.view->calls, (strings{"deselect [] [1]"}));
  EXPECT_FALSE(root.vm->is_selected(file_kind, 1));
  auto dialog = show_screen(*root.host->pushed[0]);
  EXPECT_EQ(dialog.form->get_value(3), "b.jpg");

  root.vm->on_action(7);
  ASSERT_EQ(root.host->pushed.size(), 2u);
  EXPECT_NE(std::dynamic_pointer_cast<rename_folder_viewmodel>(root.host->pushed[1]), nullptr);
  EXPECT_EQ(root.view->calls.back(), "deselect [1] []");
  EXPECT_EQ(show_screen(*root.host->pushed[1]).form->get_value(3), "music");
  EXPECT_EQ(root.vm->selected_folder_count(), 0);
}

TEST_F(Browser, CreateFolderOpensItsDialogForThisFolder) {
  root.vm->on_action(8);
  ASSERT_EQ(root.host->pushed.size(), 1u);
  auto dialog = std::dynamic_pointer_cast<create_folder_viewmodel>(root.host->pushed[0]);
  ASSERT_NE(dialog, nullptr);
  auto shown = show_screen(*dialog);
  // Value 1 of the dialog's form takes the new folder's name, and the dialog's action 3 creates
  // it.
  shown.form->values[1] = "new";
  dialog->on_action(3);
  settle();
  EXPECT_TRUE(shown.form->closed);
  EXPECT_EQ(root.view->calls, (strings{"insert_folder 0 new"}));
}

TEST_F(Browser, ActionsNeedBothAFormAndAView) {
  auto bare = make_vm(0);
  bare->request_listing({});
  settle();
  // The file is selected so that the delete would have something to send; what holds it back is
  // the lack of a view and a form.
  bare->set_selection(true, {}, {file_id("a.txt")});
  bare->on_action(6);
  bare->on_action(8);
  settle();
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(bare->selected_file_count(), 1);
}

TEST_F(Browser, OnloadWithBothHandlesEmptyKeepsTheOldOnes) {
  root.vm->onload(nullptr, nullptr);
  root.vm->activate(file_kind, 0, 1);
  // The form shown at the start still gets the call, so two null handles did not detach it.
  EXPECT_EQ(root.form->calls, (strings{"set_enabled 4 true"}));
  EXPECT_TRUE(root.vm->make_form().empty());
  EXPECT_FALSE(root.vm->is_progress_screen());
  EXPECT_FALSE(root.vm->is_top_level());
}

TEST_F(Browser, OpenFolderGivesAChildThatHasAskedForItsRows) {
  auto child = root.vm->open_folder(folder_id("docs"));
  ASSERT_NE(child, nullptr);
  settle();
  auto view = std::make_shared<recording_folder_view>();
  child->as_folder_viewmodel()->set_view(view);
  // open_folder() has asked for the rows itself and they have arrived, so a view set now gets them
  // in a single call, without the empty one first.
  EXPECT_EQ(view->calls, (strings{"set_contents 0 1"}));
  EXPECT_NE(child->as_form_viewmodel(), nullptr);
}

TEST_F(Browser, OpenFileLeavesFilesThatAreNotCachedAndLateReplies) {
  // Position 0 is a remote file and 7 is beyond the rows; neither may open anything.
  root.vm->open_file(0);
  root.vm->open_file(7);
  settle();
  EXPECT_TRUE(root.view->calls.empty());

  set_state(file_id("a.txt"), FileState::cached);
  root.vm->on_file_states({file_id("a.txt")}, {FileState::cached});
  root.vm->open_file(0);
  auto view = root.view;
  // Drops the folder before settle() has delivered the answer to open_file(). The view is kept
  // apart, so that a late call on it would be seen.
  root = shown_folder();
  view->calls.clear();
  settle();
  EXPECT_TRUE(view->calls.empty());
}

TEST_F(Browser, AThumbnailIsAskedOfTheModelEachTimeItIsMissing) {
  const std::int32_t b = file_id("b.jpg");
  set_state(b, FileState::cached);
  os->inner->clear_calls();
  EXPECT_TRUE(root.vm->thumbnail(1).empty());
  EXPECT_TRUE(root.vm->thumbnail(1).empty());
  settle();
  // Both lookups came back empty and each caused a read of its own; a miss is not remembered.
  EXPECT_EQ(os->calls("read_file").size(), 2u);

  root.vm->on_file_updated(b, 0, 1500000, 0, FileState::cached, {1, 2, 3});
  os->inner->clear_calls();
  // Once the update has brought the bytes they are returned at once, and the model is not asked.
  EXPECT_EQ(root.vm->thumbnail(1), (std::vector<std::uint8_t>{1, 2, 3}));
  settle();
  EXPECT_TRUE(os->calls("read_file").empty());
}

// After a save the explorer's message line tells what became of it: the
// files saved under another name because theirs was taken, and those that
// could not be saved at all.
TEST_F(Browser, ASaveTellsWhatWasRenamedAndWhatCouldNotBeSaved) {
  const std::int32_t a = file_id("a.txt");
  const std::int32_t b = file_id("b.jpg");
  set_state(a, FileState::cached);
  set_state(b, FileState::cached);
  os_outcome saved;
  // One path for each file, in the order asked: a.txt was saved under another name, and the empty
  // entry means b.jpg was not saved. Hence the message counts one file saved, one renamed and one
  // failure.
  saved.paths = {"a (1).txt", ""};
  os->inner->set_outcome("copy_files_into", saved);
  root.vm->download_to("/home/ann/out", {}, {a, b});
  settle();
  ASSERT_FALSE(root.form->calls.empty());
  EXPECT_EQ(root.form->calls.back(),
            "show_message Saved 1 file. 1 file was saved under another name, as the name was taken. "
            "Could not save: b.jpg.");
}

// What a delete or a download left as it was is told on the explorer's
// message line; one that did everything leaves the line as it is.
TEST_F(Browser, WhatADeleteOrADownloadLeftIsToldOnTheMessageLine) {
  struct told_case {
    const char* what;
    std::int32_t action;
    int status;  // a.txt's answer
    const char* message;
  };
  // The completed delete must come last, because it removes the a.txt that the earlier cases
  // select. Its null message means that nothing may be told.
  const told_case cases[] = {
      {"a download of an object not there", 5, 404, "Not downloaded: a.txt (not on the storage service)."},
      {"a download that fails its digest", 5, 0, "Not downloaded: a.txt (not received whole)."},
      {"a delete refused", 6, 503, "Not deleted: a.txt (refused by the storage service)."},
      {"a delete done", 6, 204, nullptr},
  };
  // The handler below reads the status through this shared pointer, so one route can answer each
  // case differently.
  auto status = std::make_shared<int>(0);
  os->route_with(std::string(storage_url) + "/" + email + "/a.txt",
                 [status](const std::string&) { return reply(*status); });
  for (const told_case& c : cases) {
    os_outcome answer;
    answer.status = c.status;
    // Downloads take their answer from this outcome and not from the route, so both are set for
    // each case.
    os->inner->set_outcome("http_download", answer);
    *status = c.status;
    root.vm->set_selection(true, {}, {file_id("a.txt")});
    root.form->clear_calls();
    root.vm->on_action(c.action);
    settle();
    const strings told = root.form->calls_starting("show_message");
    if (c.message) {
      EXPECT_EQ(told, (strings{std::string("show_message ") + c.message})) << c.what;
    } else {
      EXPECT_EQ(told, strings{}) << c.what;
    }
  }
}

// The message goes to the explorer's form, which stays when the folder
// that asked is closed; once the form has gone too, it is dropped, and
// nothing waiting for the store keeps the form.
TEST_F(Browser, TheMessageOutlivesTheFolderButNotTheForm) {
  os->route(storage_url, reply(500));
  auto docs = show(folder_id("docs"));
  docs.vm->set_selection(true, {}, {file_id("docs/d.txt")});
  // Holds back the store's answer, so that the delete is still open when the folder's viewmodel
  // goes.
  os->inner->hold_completions();
  docs.vm->on_action(6);
  docs.vm.reset();
  os->inner->release_completions();
  settle();
  EXPECT_EQ(docs.form->calls_starting("show_message"),
            (strings{"show_message Not deleted: d.txt (refused by the storage service)."}));

  root.vm->set_selection(true, {}, {file_id("a.txt")});
  // A weak reference, because the test must not itself keep the form alive.
  std::weak_ptr<recording_form> form = root.form;
  os->inner->hold_completions();
  root.vm->on_action(6);
  root = shown_folder();
  // The folder's news that the UI thread has still to run holds it, and the
  // form with it, until then.
  while (!subject->idle()) std::this_thread::yield();
  ui->drain();
  // Checked while the store's answer is still held, which shows that the waiting delete does not
  // own the form.
  EXPECT_TRUE(form.expired());
  os->inner->release_completions();
  settle();
  // The refusal is still handled after the screen has gone: a.txt is back to remote and not left
  // as being deleted.
  EXPECT_EQ(state_of(file_id("a.txt")), FileState::remote);
}

// The rename dialogs answer as before, and what the rename left is told on
// the explorer's message line as well.
TEST_F(Browser, WhatARenameLeftIsToldOnTheMessageLine) {
  os->route(storage_url, reply(400));
  struct rename_case {
    std::int32_t kind;
    std::int32_t position;
    const char* new_name;
    const char* dialog_error;
    const char* message;
  };
  // Renaming a folder works on the objects below it, so the message for docs names d.txt, the file
  // that could not be moved.
  const rename_case cases[] = {
      {file_kind, 0, "z.txt", "Failed to rename file", "Not renamed: a.txt (refused by the storage service)."},
      {folder_kind, 0, "papers", "Failed to rename folder", "Not renamed: d.txt (refused by the storage service)."},
  };
  for (const rename_case& c : cases) {
    // Opening a rename dialog clears the selection of its row, so the second case starts with
    // nothing else selected.
    root.vm->activate(c.kind, c.position, 1);
    root.host->pushed.clear();
    root.form->clear_calls();
    root.vm->on_action(7);
    ASSERT_EQ(root.host->pushed.size(), 1u) << c.new_name;
    auto dialog = show_screen(*root.host->pushed[0]);
    // Value 3 holds the name, filled in with the old one, and the dialog's action 1 submits it.
    dialog.form->values[3] = c.new_name;
    root.host->pushed[0]->on_action(1);
    settle();
    EXPECT_EQ(dialog.form->form_error, c.dialog_error);
    // The dialog stays open after a failure, so the name can be changed and tried again.
    EXPECT_FALSE(dialog.form->closed);
    EXPECT_EQ(root.form->calls_starting("show_message"), (strings{std::string("show_message ") + c.message}));
  }
}

TEST_F(Browser, UploadsAndSavesReachTheModelForThisFolder) {
  const std::int32_t a = file_id("a.txt");
  // The file is made cached first, so that saving it is a matter of copying and needs no download.
  set_state(a, FileState::cached);
  root.vm->download_to("/home/ann/out", {}, {a});
  settle();
  auto copies = os->calls("copy_files_into");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[0], "/home/ann/out");
  EXPECT_EQ(copies[0].lists[0], (strings{"a.txt"}));
  ASSERT_FALSE(root.form->calls.empty());
  EXPECT_EQ(root.form->calls.back(), "show_message Saved 1 file.");

  auto docs = show(folder_id("docs"));
  os->route(storage_url, reply(201));
  docs.vm->upload_files({"x.txt", "y.txt"}, {"/tmp/x.txt", "/tmp/y.txt"}, {});
  settle();
  // At least two calls, since later news of the uploads may follow; the first two are what counts.
  ASSERT_GE(docs.view->calls.size(), 2u);
  EXPECT_EQ(docs.view->calls[0], "insert_file 0 x.txt");
  // Each upload is put first, so y.txt also goes to position 0 and ends up above x.txt.
  EXPECT_EQ(docs.view->calls[1], "insert_file 0 y.txt");
}

}  // namespace
}  // namespace ov::test
